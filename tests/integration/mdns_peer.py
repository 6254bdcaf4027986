"""The booth's side of the mDNS integration tests: a client that speaks mDNS itself, without a
daemon, on one interface.

  watch NAME             resolve the instance NAME, print it as one JSON line, then print "removed"
                         once it is withdrawn
  resolve NAME           resolve the instance NAME and print it as one JSON line
  hold NAME HOST PORT    publish an instance NAME of our own on the host name HOST (with the
                         interface's address), print "registered" and keep it until stopped

Each mode exits with 1 when what it waits for has not happened within --timeout seconds.
"""

import argparse
import asyncio
import json
import socket
import sys
import threading
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

SERVICE_TYPE = "_tavrinprint-assistant._tcp.local."


def describe(info):
    return {
        "name": info.name,
        "server": info.server,
        "port": info.port,
        "addresses": info.parsed_addresses(IPVersion.All),
        "txt": {
            key.decode(): None if value is None else value.decode()
            for key, value in info.properties.items()
        },
    }


def resolve(zeroconf, full_name, deadline):
    while time.monotonic() < deadline:
        info = zeroconf.get_service_info(SERVICE_TYPE, full_name, timeout=1000)
        if info is not None and info.parsed_addresses():
            return info
    return None


def hold(zeroconf, info):
    """Answers for the instance and its host from now on, and announces them. zeroconf's
    register_service would refuse the type: it holds service names to 15 characters."""

    async def add():
        zeroconf.registry.async_add(info)

    asyncio.run_coroutine_threadsafe(add(), zeroconf.loop).result(5)
    zeroconf.update_service(info)


def give_up(what):
    print(f"mdns_peer: {what}", file=sys.stderr, flush=True)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interface", required=True)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("mode", choices=["watch", "resolve", "hold"])
    parser.add_argument("name")
    parser.add_argument("host", nargs="?")
    parser.add_argument("port", nargs="?", type=int)
    args = parser.parse_args()

    deadline = time.monotonic() + args.timeout
    full_name = f"{args.name}.{SERVICE_TYPE}"
    zeroconf = Zeroconf(interfaces=[args.interface], ip_version=IPVersion.V4Only)
    try:
        if args.mode == "hold":
            hold(zeroconf, ServiceInfo(
                SERVICE_TYPE,
                full_name,
                addresses=[socket.inet_aton(args.interface)],
                port=args.port,
                server=args.host,
                properties={},
            ))
            print("registered", flush=True)
            threading.Event().wait(args.timeout)
            return

        removed = threading.Event()

        def on_change(zeroconf, service_type, name, state_change):
            if name == full_name and state_change is ServiceStateChange.Removed:
                removed.set()

        browser = ServiceBrowser(zeroconf, SERVICE_TYPE, handlers=[on_change])
        info = resolve(zeroconf, full_name, deadline)
        if info is None:
            give_up(f"{full_name} was not resolved")
        print(json.dumps(describe(info)), flush=True)
        if args.mode == "watch":
            if not removed.wait(max(0.0, deadline - time.monotonic())):
                give_up(f"{full_name} was not withdrawn")
            print("removed", flush=True)
        browser.cancel()
    finally:
        zeroconf.close()


if __name__ == "__main__":
    main()
