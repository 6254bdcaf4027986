#pragma once

// The records that one Avahi client keeps published: service records, and the host names they
// point at with the addresses of this host's interfaces. They stay published through name
// conflicts (Avahi's alternative names), the daemon re-establishing its own host name, and address
// changes.
//
// Thread: the client's threaded poll. Every member function is called with the poll's lock held,
// by the poll thread itself (the callbacks), or while the poll is not running.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/thread-watch.h>

#include "base/result.h"
#include "platform/mdns_daemon.h"
#include "platform/mdns_interface_addresses.h"
#include "platform/mdns_service_check.h"

namespace tavrin::platform {

class AvahiPublisher {
 public:
  // Connects to the daemon through the poll, which must not run yet. Fails with Avahi's reason.
  static Result<std::unique_ptr<AvahiPublisher>> connect(AvahiThreadedPoll* poll);
  // Disconnects; the daemon withdraws what this client published. The poll must not run.
  ~AvahiPublisher();
  AvahiPublisher(const AvahiPublisher&) = delete;
  AvahiPublisher& operator=(const AvahiPublisher&) = delete;

  // Publishes a checked record. While the daemon is (re-)establishing its own host name, the
  // record waits and is published when the daemon runs.
  Status add(const MdnsService& record);
  // Withdraws the record registered under that full name; answered once the daemon withdrew it.
  Status remove(const std::string& full_name);

 private:
  struct Host {
    AvahiPublisher* owner = nullptr;
    std::string key;    // the host name as registered
    std::string label;  // the label in use: the registered one, or Avahi's alternative after a conflict
    std::string domain;
    AvahiEntryGroup* group = nullptr;
    int users = 0;
    std::string fqdn() const { return label + "." + domain; }
  };
  struct Service {
    AvahiPublisher* owner = nullptr;
    MdnsService record;
    ServiceTypeParts type;
    std::string instance;  // the name in use: the registered one, or Avahi's alternative
    AvahiEntryGroup* group = nullptr;
  };

  explicit AvahiPublisher(AvahiThreadedPoll* poll);

  static void on_client_state(AvahiClient* client, AvahiClientState state, void* self);
  static void on_host_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* host);
  static void on_service_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* service);
  static void on_interface_change(AvahiWatch* watch, int fd, AvahiWatchEvent event, void* self);
  static void on_refresh_due(AvahiTimeout* timeout, void* self);

  bool is_running() const;
  // Whether the host name is the daemon's own, which the daemon publishes with its addresses.
  bool is_daemon_host(const Host& host) const;
  Status publish_host(Host& host);
  Status publish_service(Service& service);
  void publish_all();
  void withdraw_all();
  void refresh_addresses();
  // Forgets a record (and its host name when no other record uses it); the error is that of the
  // daemon withdrawing the record.
  Status discard(std::map<std::string, Service>::iterator service);
  Status client_error() const;

  const AvahiPoll* api_;
  AvahiClient* client_ = nullptr;
  bool connected_ = false;
  std::unique_ptr<InterfaceChangeSocket> change_socket_;
  AvahiWatch* change_watch_ = nullptr;
  AvahiTimeout* refresh_timer_ = nullptr;
  bool refresh_pending_ = false;
  std::vector<InterfaceAddress> addresses_;
  std::map<std::string, Host> hosts_;
  std::map<std::string, Service> services_;
};

}  // namespace tavrin::platform
