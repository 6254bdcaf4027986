#!/bin/sh
# Runs a program on a virtual display (1280x1024, 24 bits) with a private session bus that starts
# no services (session-bus.conf). GTK's accessibility bridge is kept off as well.
export NO_AT_BRIDGE=1
exec dbus-run-session --config-file="$(dirname "$0")/session-bus.conf" -- \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
