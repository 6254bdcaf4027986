#!/usr/bin/env bash
# RAW printing of prepared photos through our spooler backend against `lp -o raw`, on a private
# cupsd of the benchmark's own.
#
# Builds the helper (Release) into build-bench (or $BUILD_DIR), prepares $PHOTOS different 4x6
# JPEGs at print resolution, starts cupsd with its own configuration, spool and socket in a
# temporary folder (the system's scheduler is left alone) and one raw queue on a backend that
# discards what it receives, and sends the photos as one job each, $ROUNDS rounds, alternating
# which of the two goes first. Each side is timed from its first job to the last one the scheduler
# has taken; the queue is drained before every batch. Prints jobs/s of each side per round and the
# median of the ratio ours/lp (target: at least 0.9). Needs root (cupsd, and a backend run as root).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
photos=${PHOTOS:-100}
rounds=${ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/print-raw-bench.XXXXXX")
cupsd_pid=""
cleanup() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || { echo "print_raw.sh runs as root (it starts a cupsd of its own)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON -DTAVRIN_TESTS=OFF >/dev/null
ninja -C "$build" print_raw_tool >/dev/null
tool=$build/bench/print_raw_tool

"$tool" prepare "$work/photos" "$photos"
files=("$work"/photos/*.jpg)
echo "photos: ${#files[@]} prepared 4x6 JPEGs, $(( $(cat "${files[@]}" | wc -c) / ${#files[@]} / 1024 )) KiB each on average"

# The private scheduler: the system's programs and data, our own configuration, state and socket.
cups=$work/cups
mkdir -p "$cups/conf/ppd" "$cups/spool/tmp" "$cups/cache" "$cups/state/certs" "$cups/log" "$cups/bin/backend"
for part in daemon filter notifier driver; do ln -s "/usr/lib/cups/$part" "$cups/bin/$part"; done
cat >"$cups/bin/backend/discard" <<'SH'
#!/bin/sh
[ "$#" -eq 0 ] && exit 0
if [ "$#" -ge 6 ]; then cat "$6" >/dev/null; else cat >/dev/null; fi
SH
# Owner-only: cupsd runs the backend as root, which may read the spool of our root-owned folder.
chmod 0700 "$cups/bin/backend/discard"
cat >"$cups/conf/cups-files.conf" <<CONF
ServerRoot $cups/conf
ServerBin $cups/bin
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
CONF
cat >"$cups/conf/cupsd.conf" <<CONF
Listen $cups/socket
LogLevel warn
Browsing No
MaxJobs 0
PreserveJobHistory No
PreserveJobFiles No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
/usr/sbin/cupsd -f -c "$cups/conf/cupsd.conf" -s "$cups/conf/cups-files.conf" 2>"$cups/log/stderr" &
cupsd_pid=$!
export CUPS_SERVER=$cups/socket
for _ in $(seq 1 100); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
lpstat -r >/dev/null || { echo "the private cupsd does not answer" >&2; cat "$cups/log/stderr" "$cups/log/error_log" >&2 || true; exit 1; }
queue=bench-raw
lpadmin -p "$queue" -v discard:/ -E

drain() {
  for _ in $(seq 1 600); do
    [ -z "$(lpstat -o "$queue" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  echo "the queue did not drain" >&2
  exit 1
}

ours() { "$tool" send "$queue" "${files[@]}" 2>/dev/null; }
lp_side() {
  local start end
  start=$(date +%s.%N)
  for file in "${files[@]}"; do lp -d "$queue" -o raw -t "$file" "$file" >/dev/null; done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }' 
}

ratios=()
printf '%-6s %-6s %12s %12s %8s\n' round first "ours jobs/s" "lp jobs/s" ratio
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then order="ours lp"; else order="lp ours"; fi
  for side in $order; do
    drain
    if [ "$side" = ours ]; then ours_s=$(ours); else lp_s=$(lp_side); fi
  done
  ours_rate=$(awk -v n="${#files[@]}" -v s="$ours_s" 'BEGIN { print n / s }')
  lp_rate=$(awk -v n="${#files[@]}" -v s="$lp_s" 'BEGIN { print n / s }')
  ratio=$(awk -v a="$ours_rate" -v b="$lp_rate" 'BEGIN { print a / b }')
  ratios+=("$ratio")
  printf '%-6s %-6s %12.1f %12.1f %8.2f\n' "$round" "${order%% *}" "$ours_rate" "$lp_rate" "$ratio"
done
drain
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'median ratio ours/lp: %.2f (target: at least 0.90)\n' "$median"
