#!/usr/bin/env bash
# The bridge at rest: the headless program started with four enabled printers on the test backend
# of a real cupsd, as the integration tests run it, then left alone for $IDLE_SECONDS (60) seconds.
# Prints its resident memory at the end and the CPU time it used while idle, each with its target
# (under 50 MB, under 0.5 % of one core).
#
# Runs as root (it installs the test backend and adds queues to the system's cupsd, which it starts
# when none runs), holding the integration tests' lock so that neither disturbs the other. Builds
# the program (Release) into build-bench (or $BUILD_DIR).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
idle_seconds=${IDLE_SECONDS:-60}
work=$(mktemp -d "${TMPDIR:-/tmp}/idle-bench.XXXXXX")
chmod 0755 "$work"
python=/usr/bin/python3
backend=/usr/lib/cups/backend/tavrintest
lock=/tmp/tavrin-cups-integration.lock
queues=()
bridge_pid=""
cupsd_pid=""

cleanup() {
  if [ -n "$bridge_pid" ]; then kill "$bridge_pid" 2>/dev/null || true; wait "$bridge_pid" 2>/dev/null || true; fi
  for queue in "${queues[@]}"; do lpadmin -x "$queue" 2>/dev/null || true; done
  if [ -n "$cupsd_pid" ]; then kill "$cupsd_pid" 2>/dev/null || true; wait "$cupsd_pid" 2>/dev/null || true; fi
  rm -f "$backend"
  rm -rf "$work"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || { echo "idle.sh runs as root: it installs a CUPS backend and adds queues" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON -DTAVRIN_TESTS=OFF >/dev/null
ninja -j4 -C "$build" tavrin-headless >/dev/null
program=$(find "$build/src" -name tavrin-headless -type f -perm -u+x | head -n 1)

sleep_s() { "$python" -c 'import sys, time; time.sleep(float(sys.argv[1]))' "$1"; }
wait_until() {  # <tries of 0.1 s> <command...>
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep_s 0.1; done
  return 1
}

# The integration tests' cupsd and backend, under their lock.
exec 9>"$lock"
flock 9
install -m 0700 "$root/tests/integration/cups_test_backend.sh" "$backend"
scheduler_runs() { LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"; }
if ! scheduler_runs; then
  /usr/sbin/cupsd -f </dev/null >/dev/null 2>&1 &
  cupsd_pid=$!
  wait_until 300 scheduler_runs
fi
for n in 1 2 3 4; do
  queue="tavrin-idle-$$-$n"
  lpadmin -p "$queue" -v "tavrintest:$work/$queue.out" -E
  queues+=("$queue")
done

data="$work/data"
mkdir -p "$data"
start_bridge() {
  APPDATA="$data" TAVRIN_MDNS=off "$program" 2>"$work/bridge.log" &
  bridge_pid=$!
  wait_until 300 grep -q "server listening on" "$work/bridge.log" || { cat "$work/bridge.log" >&2; exit 1; }
}
stop_bridge() {
  kill -TERM "$bridge_pid"
  wait "$bridge_pid" || true
  bridge_pid=""
}

# A first start makes the store; its printers are then replaced by the four queues.
start_bridge
stop_bridge
"$python" - "$data/tavrinprint-assistant/queue.db" "${queues[@]}" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("DELETE FROM configured_printers")
stamp = "2026-01-01T00:00:00+00:00"
for position, queue in enumerate(sys.argv[2:]):
    db.execute(
        "INSERT INTO configured_printers (id, sort_order, system_name, alias, paper_size, cut_mode, enabled, "
        "is_default, total_printed_count, ticket_path, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, 'Auto', 'none', 1, ?, 0, NULL, ?, ?)",
        (f"printer-{position + 1}", position, queue, f"Booth {position + 1}", 1 if position == 0 else 0, stamp, stamp))
db.execute("INSERT OR REPLACE INTO app_meta (key, value) VALUES ('printers_initialized', '1')")
db.commit()
PY

start_bridge
# Let the start-up finish its work (pool refresh, first status polls) before idling begins.
sleep_s 5
ticks() { awk '{ print $14 + $15 }' "/proc/$bridge_pid/stat"; }
before=$(ticks)
sleep_s "$idle_seconds"
after=$(ticks)
rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$bridge_pid/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$bridge_pid/status")
hz=$(getconf CLK_TCK)
port=$(sed -nE 's/.*server listening on http:\/\/[^ ]*:([0-9]+).*/\1/p' "$work/bridge.log" | head -n 1)
printers=$(curl -s --noproxy '*' "http://127.0.0.1:$port/api/printers" | grep -o "tavrin-idle-$$-[0-9]" | sort -u | wc -l)

"$python" - "$rss_kb" "$before" "$after" "$hz" "$idle_seconds" "$threads" <<'PY'
import sys
rss_kb, before, after, hz, seconds, threads = (float(v) for v in sys.argv[1:])
cpu_seconds = (after - before) / hz
print(f"machine: {__import__('os').cpu_count()} cores; idle {seconds:.0f} s; {threads:.0f} threads")
print(f"idle, resident memory: {rss_kb / 1024:.1f} MB (target < 50)")
print(f"idle, CPU time: {cpu_seconds:.2f} s = {100 * cpu_seconds / seconds:.3f} % of one core (target < 0.5)")
PY
echo "the four printers in /api/printers: $printers of 4"
