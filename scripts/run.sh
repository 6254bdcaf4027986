#!/usr/bin/env bash
# Installs what is needed, builds the release program and starts the bridge. It serves booths until
# Ctrl-C or SIGTERM; logs go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target tavrinprint-assistant
exec ./build-release/src/tavrinprint-assistant "$@"
