#!/usr/bin/env bash
# Photo uploads against the bridge's HTTP server, against nginx doing the least a server can
# (taking the body into a file and answering 200), and against bare SQLite storing the same photos.
#
# Builds the helper (Release) into build-bench (or $BUILD_DIR), makes a 6 MB JPEG, starts our
# server (file database in a temporary folder, a print routine that answers success at once) and
# nginx (its own prefix and configuration in the same folder), each on a free loopback port, and
# runs the same loads against both, each client uploading over one kept-alive connection:
# - closed loop: $CLIENTS clients uploading the photo $UPLOADS times each as fast as answers come.
#   Uploads/s against bare SQLite inserting the same photo as many times in one process through
#   the C API with the store's schema, page size and pragmas (target: at least 0.9 of its rate,
#   every upload stored). The p50 ratio to nginx is printed for information: nginx stores nothing
#   durably, so it sets no target here.
# - paced: $CLIENTS stations sharing one gigabit link, each sending its body at an eighth of
#   125 MB/s, $UPLOADS uploads each: p50 and p99 to the 200 answer, each within 1.1x of nginx's.
# Each figure is printed as `<what>: <value> (target ...)`; at the end every upload the bridge
# answered must be in its queue.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
clients=${CLIENTS:-8}
uploads=${UPLOADS:-50}
work=$(mktemp -d "${TMPDIR:-/tmp}/upload-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON -DTAVRIN_TESTS=OFF >/dev/null
ninja -j4 -C "$build" upload_tool >/dev/null
tool=$build/bench/upload_tool

# Debian's Python carries python3-pil; a python3 earlier on PATH may not.
python=/usr/bin/python3
"$python" - "$work/photo.jpg" <<'PY'
import io, os, sys
from PIL import Image, ImageFilter
# Fine detail keeps the JPEG large; the quality is raised until the file reaches 6 MB.
w, h = 3300, 2200
noise = Image.frombytes("RGB", (w, h), os.urandom(w * h * 3)).filter(ImageFilter.SMOOTH)
for quality in range(80, 100):
    out = io.BytesIO()
    noise.save(out, "JPEG", quality=quality)
    if out.tell() >= 6_000_000:
        break
open(sys.argv[1], "wb").write(out.getvalue())
PY
photo_size=$(stat -c %s "$work/photo.jpg")

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Our server, which picks its own free port and prints it.
mkfifo "$work/port"
"$tool" serve "$work/queue.db" >"$work/port" 2>"$work/server.log" &
pids+=($!)
read -r our_port <"$work/port"

# nginx reads the whole body into a file before it passes the request on; the request it passes
# carries no body and is answered 200 by a second location.
nginx_port=$(free_port)
mkdir -p "$work/nginx/body" "$work/nginx/logs"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  client_max_body_size 60m;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /print {
      client_body_in_file_only clean;
      proxy_pass_request_body off;
      proxy_set_header Content-Length "";
      proxy_pass http://127.0.0.1:$nginx_port/stored;
    }
    location = /stored { return 200 '{"success":true,"status":"success"}'; }
  }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/logs/stderr.log" &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null --noproxy '*' "http://127.0.0.1:$nginx_port/stored" && break
  "$python" -c 'import time; time.sleep(0.05)'
done

echo "photo: $photo_size bytes; $clients clients x $uploads uploads each; $(nproc) cores"
field() { sed -E "s/.*$2=([0-9.]+).*/\1/" <<<"$1"; }
ratio() { "$python" -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }

# Closed loop.
"$tool" load "http://127.0.0.1:$our_port/print" "$work/photo.jpg" "$clients" 2 >/dev/null
"$tool" load "http://127.0.0.1:$nginx_port/print" "$work/photo.jpg" "$clients" 2 >/dev/null
ours=$("$tool" load "http://127.0.0.1:$our_port/print" "$work/photo.jpg" "$clients" "$uploads")
theirs=$("$tool" load "http://127.0.0.1:$nginx_port/print" "$work/photo.jpg" "$clients" "$uploads")
bare=$("$tool" sqlite "$work/bare.db" "$work/photo.jpg" $((clients * uploads)))
rm -f "$work"/bare.db*
echo "closed loop, bridge: $ours"
echo "closed loop, nginx:  $theirs"
echo "closed loop, bare SQLite: $bare"
echo "closed loop, bridge uploads/s over bare SQLite inserts/s: $(ratio "$(field "$ours" rps)" "$(field "$bare" rps)") (target >= 0.9)"
echo "closed loop, bridge p50 over nginx p50: $(ratio "$(field "$ours" p50_ms)" "$(field "$theirs" p50_ms)") (information, no target)"

# Paced: each station at an eighth of a gigabit link.
pace=$((125000000 / 8))
ours_paced=$("$tool" load "http://127.0.0.1:$our_port/print" "$work/photo.jpg" "$clients" "$uploads" "$pace")
theirs_paced=$("$tool" load "http://127.0.0.1:$nginx_port/print" "$work/photo.jpg" "$clients" "$uploads" "$pace")
echo "paced, bridge: $ours_paced"
echo "paced, nginx:  $theirs_paced"
echo "paced, bridge p50 over nginx p50: $(ratio "$(field "$ours_paced" p50_ms)" "$(field "$theirs_paced" p50_ms)") (target <= 1.1)"
echo "paced, bridge p99 over nginx p99: $(ratio "$(field "$ours_paced" p99_ms)" "$(field "$theirs_paced" p99_ms)") (target <= 1.1)"

stored=$(curl -s --noproxy '*' "http://127.0.0.1:$our_port/api/queue" | "$python" -c 'import json, sys; print(len(json.load(sys.stdin)))')
expected=$((clients * (2 * uploads + 2)))
echo "stored jobs: $stored of $expected uploads"
[ "$stored" -eq "$expected" ]
