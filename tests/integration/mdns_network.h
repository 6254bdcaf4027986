#pragma once

// The LAN of the mDNS integration tests, made of network namespaces so that neither a daemon of the
// host nor a real network is touched: the bridge's namespace and the booth's, joined by a veth pair
// with private addresses; a D-Bus system bus of its own; and avahi-daemon in the bridge's namespace
// with its own configuration, host name and runtime folder (a private /run). Everything it started
// is stopped by its process id, and both namespaces are deleted, when the network is destroyed;
// namespaces that a crashed test process left behind are removed when the next network is made.
//
// Needs root.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "integration/child_process.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

// Keeps the calling thread in another network namespace while it lives. Threads started meanwhile
// stay in that namespace for good.
class NetworkNamespaceEntry {
 public:
  ~NetworkNamespaceEntry();
  NetworkNamespaceEntry(const NetworkNamespaceEntry&) = delete;
  NetworkNamespaceEntry& operator=(const NetworkNamespaceEntry&) = delete;

 private:
  friend class MdnsTestNetwork;
  explicit NetworkNamespaceEntry(int original) : original_(original) {}
  int original_;
};

class MdnsTestNetwork {
 public:
  static constexpr const char* BridgeAddress = "10.77.0.1";
  static constexpr const char* BoothAddress = "10.77.0.2";
  // The Avahi daemon's own host name, unlike any name the bridge is given in the tests.
  static constexpr const char* DaemonHostName = "tavrin-it-avahi";

  struct Failure {
    bool unsupported = false;  // namespaces cannot be made here: the test skips
    std::string text;
  };
  static Result<std::unique_ptr<MdnsTestNetwork>, Failure> create();
  ~MdnsTestNetwork();
  MdnsTestNetwork(const MdnsTestNetwork&) = delete;
  MdnsTestNetwork& operator=(const MdnsTestNetwork&) = delete;

  Status start_bus();
  // For DBUS_SYSTEM_BUS_ADDRESS. The same for every network of this process: the D-Bus library
  // reads the variable once per process.
  std::string bus_address() const;
  // Starts avahi-daemon, after stopping one that runs.
  Status start_avahi();
  ChildProcess& avahi() { return *avahi_; }

  Result<std::unique_ptr<NetworkNamespaceEntry>> enter_bridge_namespace() const;
  // Gives the bridge's end of the link another address ("10.77.0.3/24"), or takes one away.
  Status add_bridge_address(const std::string& address) const;
  Status remove_bridge_address(const std::string& address) const;
  // The booth's mDNS client (mdns_peer.py) with these arguments, in the booth's namespace.
  Result<std::unique_ptr<ChildProcess>> start_peer(const std::vector<std::string>& arguments);

  // What the daemons wrote, for a failure message.
  std::string daemon_logs() const;

 private:
  MdnsTestNetwork();
  Status run(const std::vector<std::string>& argv) const;
  Status link();
  Status configure();

  TempDir folder_;
  std::string bridge_namespace_;
  std::string booth_namespace_;
  std::string bridge_link_;
  std::string booth_link_;
  std::filesystem::path bus_socket_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> avahi_;
  int avahi_starts_ = 0;
  int peers_ = 0;
};

}  // namespace tavrin::testing
