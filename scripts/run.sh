#!/usr/bin/env bash
# Installs what is needed, builds the release program and starts the bridge. It serves booths until
# Ctrl-C or SIGTERM; logs go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_EMBED_UI=ON >/dev/null
cmake --build build-release -j "$(nproc)" --target tavrinprint-assistant
program=./build-release/src/tavrinprint-assistant

# On a desktop session the window opens there. Without a display (a booth PC's service account, a
# server) the program runs on a virtual display, so that the bridge still serves the booths.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
exec "$program" "$@"
