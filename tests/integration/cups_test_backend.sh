#!/bin/sh
# A CUPS backend for the integration tests, installed as /usr/lib/cups/backend/tavrintest for the
# length of a test run. Its device URI names an output file (tavrintest:/path/to/file): every job's
# bytes are appended to that file untouched. When the file "<output>.reasons" exists, its text is
# reported as the printer's state reasons first ("media-empty-error", "+door-open-error",
# "none" ...), so tests can put the queue into any condition a real device reports. While the
# file "<output>.hold" exists the job waits before its bytes are written (for at most a minute),
# so that tests can see the queue in the middle of a job: some reasons (offline-report) last only
# as long as the job that reported them.

# Without arguments CUPS asks which devices the backend can find: none, they are made by tests.
[ "$#" -eq 0 ] && exit 0

output=${DEVICE_URI#tavrintest:}
if [ -z "$output" ] || [ "$output" = "$DEVICE_URI" ]; then
  echo "ERROR: device URI $DEVICE_URI names no output file" >&2
  exit 1
fi

if [ -f "$output.reasons" ]; then
  echo "STATE: $(cat "$output.reasons")" >&2
fi

waited=0
while [ -e "$output.hold" ] && [ "$waited" -lt 600 ]; do
  sleep 0.1
  waited=$((waited + 1))
done

# The sixth argument, when given, is the spooled file; otherwise the job arrives on standard input.
# When the folder "<output>.jobs" exists, each job is also kept there in a file named by its job id.
if [ -d "$output.jobs" ]; then
  if [ "$#" -ge 6 ]; then
    cat "$6" >"$output.jobs/$1" || exit 1
  else
    cat >"$output.jobs/$1" || exit 1
  fi
  cat "$output.jobs/$1" >>"$output" || exit 1
elif [ "$#" -ge 6 ]; then
  cat "$6" >>"$output" || exit 1
else
  cat >>"$output" || exit 1
fi
exit 0
