#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the bridge needs.
# Idempotent: packages already present are left alone, and the package lists are
# refreshed at most once per run (only when something is missing).
set -euo pipefail

packages=(
  # toolchain and tests
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libboost1.81-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev nlohmann-json3-dev
  libspdlog-dev libfmt-dev uuid-dev
  # printing (the daemon and client tools serve the integration tests)
  libcups2-dev cups-daemon cups-client
  # mDNS: the Avahi client library; the daemon, a message bus, network namespaces and a mDNS client
  # of its own (no daemon needed) serve the integration test
  libavahi-client-dev avahi-daemon dbus-daemon iproute2 python3-zeroconf
  # images
  libturbojpeg0-dev libjpeg-dev libpng-dev
  # test clients
  curl
  # reference tools the benchmarks measure against
  python3-pil imagemagick libvips-tools nginx-light
  # drivers of CUPS (photo printers with a driver render the picture they are given); cups brings
  # the driver index that `lpinfo -m` reads (cups-driverd)
  cups-filters cups
  # TLS test certificates, signatures of updates
  openssl libsodium-dev minisign
  # the desktop shell: window, web view, tray, window placement, embedded assets
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev libxcb1-dev libbrotli-dev
  # display and session bus for the desktop tests, and the browser of the web UI's tests
  xvfb xauth dbus dbus-x11 chromium
  # the program's page driven over WebDriver, and a window manager that minimises and maximises
  webkit2gtk-driver openbox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node and npm for the web UI: Debian's packages, only where no npm is present already.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # Daemons among the packages (cupsd, nginx) serve only the tests, which start their own
  # instances: keep the package scripts from starting system services.
  added_policy=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
    added_policy=1
  fi
  "${sudo_cmd[@]}" apt-get update -q
  status=0
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  [ "$added_policy" -eq 0 ] || "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d
  exit "$status"
fi
