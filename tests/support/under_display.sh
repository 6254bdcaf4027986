#!/bin/sh
# Runs a program on a virtual display (1280x1024, 24 bits) with a private session bus that starts
# no services (session-bus.conf). GTK's accessibility bridge is kept off as well. Xvfb chooses a
# free display itself (-displayfd), so runs in parallel never race for a display number, and keeps
# its state when the last client leaves (-noreset): a reset would refuse the next test's connection.
export NO_AT_BRIDGE=1
if [ -z "${TAVRIN_UNDER_DISPLAY:-}" ]; then
  TAVRIN_UNDER_DISPLAY=1 exec dbus-run-session --config-file="$(dirname "$0")/session-bus.conf" -- "$0" "$@"
fi

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
# The number is written once the server accepts connections; wait for it, 30 s at most.
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -gt 600 ]; then
    echo "the virtual display did not start" >&2
    cat "$work/xvfb.log" >&2
    kill "$xvfb" 2>/dev/null
    rm -rf "$work"
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(cat "$work/display")" "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$work"
exit "$status"
