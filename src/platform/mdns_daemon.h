#pragma once

// The mDNS/DNS-SD service daemon as the announcer uses it: started once, a limit on the length of
// the service-type name it accepts, service records registered under their full names, and the
// withdrawal of a record and the daemon's shutdown answered later, so that the caller decides how
// long it waits. The daemon works on threads of its own. On Linux it is the Avahi daemon, reached
// through its client library; unit tests use a fake.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "base/result.h"

namespace tavrin::platform {

// One service instance. Addresses are automatic: the daemon publishes the host name with the
// addresses of the host's network interfaces, each on its own interface, and follows their changes.
// A loopback address is never published.
struct MdnsService {
  std::string service_type;   // "_name._tcp.local."
  std::string instance_name;  // one DNS label, UTF-8
  std::string host_name;      // "label.local."
  std::uint16_t port = 0;
  std::map<std::string, std::string> txt;

  // The name under which the service is registered and withdrawn: instance, a dot, the type.
  std::string full_name() const { return instance_name + "." + service_type; }
};

// An answer that the daemon gives on its own thread. The caller may stop waiting for it at any time;
// the daemon then finishes the request on its own.
using MdnsReply = std::future<Status>;

class MdnsDaemon {
 public:
  // Releasing a daemon never waits for an unanswered request: a daemon that hangs is left to finish
  // in the background. A daemon not yet shut down is shut down.
  virtual ~MdnsDaemon() = default;

  // The longest service-type name (the first label without its "_") that records may use.
  virtual Status set_service_name_len_max(std::size_t length) = 0;
  // Whether the daemon would take the record; the error is the daemon's reason.
  virtual Status check_service(const MdnsService& service) const = 0;
  // Publishes the record; a name that another host already uses is replaced by the daemon's
  // alternative (instance "Name #2", host "name-2.local.") and stays registered under its full name.
  virtual Status register_service(const MdnsService& service) = 0;
  // Withdraws a registered record (the network is told that it is gone).
  virtual MdnsReply unregister(const std::string& full_name) = 0;
  // Withdraws everything and ends the daemon's threads; later requests are refused.
  virtual MdnsReply shutdown() = 0;
};

using MdnsDaemonStarter = std::function<Result<std::unique_ptr<MdnsDaemon>>()>;

// The Avahi daemon on the D-Bus system bus ($DBUS_SYSTEM_BUS_ADDRESS when set). Fails with Avahi's
// reason when the bus or the daemon cannot be reached.
Result<std::unique_ptr<MdnsDaemon>> start_avahi_mdns_daemon();

}  // namespace tavrin::platform
