#pragma once

// Announces the bridge's HTTP port on the local network by mDNS/DNS-SD, so that booth stations find
// it by themselves, and withdraws the announcement again. The announcing itself is done by an mDNS
// daemon (platform/mdns_daemon.h) started for each run.
//
// One announcer per program. Its mutex serialises start, stop and is_running; stop holds it while
// it waits for the daemon (up to 150 ms per registered service and 300 ms for the shutdown), so a
// status request meanwhile waits that long.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/mdns_daemon.h"
#include "state/service_slots.h"

namespace tavrin::mdns {

class MdnsAnnouncer final : public state::MdnsRegistration {
 public:
  explicit MdnsAnnouncer(platform::MdnsDaemonStarter start_daemon);
  // Stops, with stop's limits.
  ~MdnsAnnouncer() override;
  MdnsAnnouncer(const MdnsAnnouncer&) = delete;
  MdnsAnnouncer& operator=(const MdnsAnnouncer&) = delete;

  // Registers the service instance named after `service_name` for `port`. Fails when already
  // running or when a step with the daemon fails; a failed start leaves the announcer stopped. The
  // caller logs a failure.
  Status start(const std::string& service_name, std::uint16_t port);
  // Withdraws every registered service and shuts the daemon down. Cannot fail: a request the daemon
  // refuses or leaves unanswered is given up after its wait.
  void stop();
  bool is_running() const override;

 private:
  struct Registration {
    std::vector<std::string> registered;  // full names, in the order registered
    std::unique_ptr<platform::MdnsDaemon> daemon;
  };

  Result<Registration> register_primary(const std::string& service_name, std::uint16_t port) const;

  const platform::MdnsDaemonStarter start_daemon_;
  mutable std::mutex mutex_;
  std::optional<Registration> registration_;
};

}  // namespace tavrin::mdns
