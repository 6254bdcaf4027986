#!/usr/bin/env bash
# Photo uploads against the bridge's HTTP server and against nginx doing the least a server can:
# taking the body into a file and answering 200.
#
# Builds the helper (Release) into build-bench (or $BUILD_DIR), makes a 6 MB JPEG, starts our
# server (file database in a temporary folder, a print routine that answers success at once) and
# nginx (its own prefix and configuration in the same folder), each on a free loopback port, and
# runs the same load against both: $CLIENTS concurrent clients uploading the photo $UPLOADS times
# each over kept-alive connections. Prints requests/s and p50/p99 latency to the 200 answer for
# each and the ratio of the p50s (target: at most 1.5), and checks that every upload our server
# answered is stored.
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
ninja -C "$build" upload_tool >/dev/null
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

echo "photo: $photo_size bytes; $clients clients x $uploads uploads each"
"$tool" load "http://127.0.0.1:$our_port/print" "$work/photo.jpg" "$clients" 2 >/dev/null
"$tool" load "http://127.0.0.1:$nginx_port/print" "$work/photo.jpg" "$clients" 2 >/dev/null
ours=$("$tool" load "http://127.0.0.1:$our_port/print" "$work/photo.jpg" "$clients" "$uploads")
theirs=$("$tool" load "http://127.0.0.1:$nginx_port/print" "$work/photo.jpg" "$clients" "$uploads")
echo "bridge: $ours"
echo "nginx:  $theirs"

stored=$(curl -s --noproxy '*' "http://127.0.0.1:$our_port/api/queue" | "$python" -c 'import json, sys; print(len(json.load(sys.stdin)))')
expected=$((clients * (uploads + 2)))
echo "stored jobs: $stored of $expected uploads"

field() { sed -E "s/.*$2=([0-9.]+).*/\1/" <<<"$1"; }
"$python" - "$(field "$ours" p50_ms)" "$(field "$theirs" p50_ms)" "$(field "$ours" p99_ms)" "$(field "$theirs" p99_ms)" <<'PY'
import sys
ours50, theirs50, ours99, theirs99 = map(float, sys.argv[1:])
print(f"p50 ratio bridge/nginx: {ours50 / theirs50:.2f} (target <= 1.5); p99 ratio: {ours99 / theirs99:.2f}")
PY
[ "$stored" -eq "$expected" ]
