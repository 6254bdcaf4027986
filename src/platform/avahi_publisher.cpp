/*
 * Keeps a registry of services and host names and mirrors it into Avahi entry groups, one for a
 * service and one for a host name that is not the daemon's own. add and remove edit the registry,
 * and on_client_state publishes all of it again when the daemon reports that it is running. A name
 * collision picks an alternative name and republishes what depends on it. Interface changes pass
 * through a socket watch and a delay timer before the host groups are rebuilt. Avahi holds raw
 * pointers to the publisher and to map entries, so these must stay at their addresses while
 * registered.
 */
#include "platform/avahi_publisher.h"

#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/timeval.h>

#include "base/logging.h"

namespace tavrin::platform {
namespace {

const base::NamedLogger mdns_log{"app_lib::mdns"};

// Interface changes come in bursts (a link, then each of its addresses); the host records are
// rebuilt once, when the burst is over.
constexpr unsigned AddressSettleMs = 250;

// A family other than AF_INET is taken as IPv6. The bytes are copied unchanged, so they must
// already be in network order, as Avahi expects.
AvahiAddress to_avahi(const InterfaceAddress& address) {
  AvahiAddress converted{};
  if (address.family == AF_INET) {
    converted.proto = AVAHI_PROTO_INET;
    std::memcpy(&converted.data.ipv4.address, address.bytes.data(), sizeof converted.data.ipv4.address);
  } else {
    converted.proto = AVAHI_PROTO_INET6;
    std::memcpy(converted.data.ipv6.address, address.bytes.data(), sizeof converted.data.ipv6.address);
  }
  return converted;
}

// Takes over a string that Avahi allocated; nothing when it could not allocate one.
std::optional<std::string> take_avahi_string(char* text) {
  if (text == nullptr) return std::nullopt;
  std::string taken(text);
  // The buffer came from Avahi's allocator, so it goes back through avahi_free once the copy
  // exists.
  avahi_free(text);
  return taken;
}

// Avahi calls back from C; nothing may be thrown through it.
template <class Fn>
void guarded_callback(const char* what, Fn&& fn) noexcept {
  // An exception ends only the callback it came from; whatever the callback changed before the
  // throw stays changed.
  try {
    std::forward<Fn>(fn)();
  } catch (const std::exception& error) {
    mdns_log->error("mDNS daemon callback ({}) failed: {}", what, error.what());
  } catch (...) {
    mdns_log->error("mDNS daemon callback ({}) failed", what);
  }
}

}  // namespace

// The poll API is borrowed from the poll, so the poll has to outlive the publisher.
AvahiPublisher::AvahiPublisher(AvahiThreadedPoll* poll) : api_(avahi_threaded_poll_get(poll)) {}

Result<std::unique_ptr<AvahiPublisher>> AvahiPublisher::connect(AvahiThreadedPoll* poll) {
  // The object sits on the heap before anything is registered, because the watch, the timer and
  // the client keep its address as user data. Returning the pointer moves ownership, not the
  // object. On an early return the destructor releases whatever was created so far.
  std::unique_ptr<AvahiPublisher> self(new AvahiPublisher(poll));
  auto socket = InterfaceChangeSocket::open();
  if (!socket) return Err{socket.error()};
  self->change_socket_ = std::move(*socket);
  self->change_watch_ =
      self->api_->watch_new(self->api_, self->change_socket_->fd(), AVAHI_WATCH_IN, on_interface_change, self.get());
  // A null time creates the timer disarmed; on_interface_change arms it.
  self->refresh_timer_ = self->api_->timeout_new(self->api_, nullptr, on_refresh_due, self.get());
  if (self->change_watch_ == nullptr || self->refresh_timer_ == nullptr) {
    return Err{std::string(avahi_strerror(AVAHI_ERR_NO_MEMORY))};
  }
  // Read once the change socket is open, so that a change during the scan can still show up on the
  // socket.
  self->addresses_ = publishable_addresses();

  int error = AVAHI_OK;
  // With no flags set, a daemon that is not running makes this call fail instead of leaving the
  // client waiting for one.
  AvahiClient* client = avahi_client_new(self->api_, AvahiClientFlags{}, on_client_state, self.get(), &error);
  if (client == nullptr) {
    // The state callback may have stored the client during the failed creation. Avahi has already
    // freed it by now, so the pointer must be cleared or the destructor would free it again.
    self->client_ = nullptr;
    return Err{std::string(avahi_strerror(error))};
  }
  self->client_ = client;
  // From here on a client failure is logged as a lost connection; earlier ones reach the caller as
  // the error of connect.
  self->connected_ = true;
  return self;
}

AvahiPublisher::~AvahiPublisher() {
  // The timer and the watch belong to the poll and carry this object's address, so they are freed
  // explicitly. The entry groups are not: freeing the client frees them too.
  if (refresh_timer_ != nullptr) api_->timeout_free(refresh_timer_);
  if (change_watch_ != nullptr) api_->watch_free(change_watch_);
  // Closes the connection first; the daemon withdraws the records of a client that left.
  if (client_ != nullptr) avahi_client_free(client_);
}

Status AvahiPublisher::add(const MdnsService& record) {
  const auto full_name = record.full_name();
  if (services_.contains(full_name)) return Err{std::string(avahi_strerror(AVAHI_ERR_COLLISION))};
  // Splitting the type before the registry is touched means that a bad type leaves nothing to
  // undo.
  auto type = split_service_type(record.service_type);
  if (!type) return Err{type.error()};

  // Records with the same host name share one Host. std::map never moves its elements, which lets
  // &host serve as callback data while other entries come and go.
  auto [host_entry, new_host] = hosts_.try_emplace(record.host_name);
  Host& host = host_entry->second;
  if (new_host) {
    const auto fqdn = without_final_dot(record.host_name);
    const auto dot = fqdn.find('.');
    host.owner = this;
    host.key = record.host_name;
    // "box.local" splits into label "box" and domain "local"; a bare "box" has no dot, so the
    // whole text is the label and the domain defaults to "local".
    host.label = fqdn.substr(0, dot);
    host.domain = dot == std::string::npos ? std::string("local") : fqdn.substr(dot + 1);
  }
  // Counted before publishing, so that discard on failure can bring the count back down and drop a
  // host that was created just now.
  ++host.users;
  const auto service =
      services_.emplace(full_name, Service{this, record, std::move(*type), record.instance_name}).first;

  // Success here means registered, not yet announced: publish_all sends the record once the daemon
  // runs.
  if (!is_running()) return {};
  Status published = new_host ? publish_host(host) : Status{};
  if (published) published = publish_service(service->second);
  // The result of the clean-up is dropped so that the caller gets the error that caused it.
  if (!published) static_cast<void>(discard(service));
  return published;
}

Status AvahiPublisher::remove(const std::string& full_name) {
  const auto service = services_.find(full_name);
  if (service == services_.end()) return Err{std::string(avahi_strerror(AVAHI_ERR_NOT_FOUND))};
  return discard(service);
}

Status AvahiPublisher::discard(std::map<std::string, Service>::iterator service) {
  Status withdrawn;
  if (service->second.group != nullptr && avahi_entry_group_free(service->second.group) < 0) {
    // Taken at once, because freeing the host group below could replace the client's last error.
    // The record is forgotten even when this fails, so a later publish_all does not bring it back.
    withdrawn = client_error();
  }
  const auto host = hosts_.find(service->second.record.host_name);
  // With two services on one host, the first removal takes the count from 2 to 1 and keeps the
  // host; the second reaches 0 and drops it. This must precede erasing the service, whose record
  // supplies the host name.
  if (host != hosts_.end() && --host->second.users == 0) {
    if (host->second.group != nullptr) avahi_entry_group_free(host->second.group);
    hosts_.erase(host);
  }
  services_.erase(service);
  return withdrawn;
}

bool AvahiPublisher::is_running() const {
  return client_ != nullptr && avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING;
}

// Compares the name in use, not the registered one, so the answer can change after a collision or
// when the daemon renames itself. An unknown daemon name counts as different.
bool AvahiPublisher::is_daemon_host(const Host& host) const {
  const char* own = avahi_client_get_host_name_fqdn(client_);
  return own != nullptr && avahi_domain_equal(own, host.fqdn().c_str()) != 0;
}

// Reads the client's last error, so call it right after the Avahi call that failed, before another
// one can overwrite it.
Status AvahiPublisher::client_error() const {
  return Err{std::string(avahi_strerror(client_ == nullptr ? AVAHI_ERR_DISCONNECTED : avahi_client_errno(client_)))};
}

Status AvahiPublisher::publish_host(Host& host) {
  // Reset comes before the daemon check: if the daemon has since taken this name, the addresses
  // published earlier must go, and the function then ends with an empty group.
  if (host.group != nullptr && avahi_entry_group_reset(host.group) < 0) return client_error();
  if (is_daemon_host(host)) return {};
  if (host.group == nullptr) {
    host.group = avahi_entry_group_new(client_, on_host_group, &host);
    if (host.group == nullptr) return client_error();
  }
  const auto fqdn = host.fqdn();
  for (const auto& address : addresses_) {
    const auto converted = to_avahi(address);
    // No reverse (PTR) records: the daemon already publishes them for its own host name.
    if (avahi_entry_group_add_address(host.group, static_cast<AvahiIfIndex>(address.interface_index),
                                      AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_REVERSE, fqdn.c_str(), &converted) < 0) {
      return client_error();
    }
  }
  // An empty group cannot be committed; without a usable interface there is nobody to answer.
  if (!addresses_.empty() && avahi_entry_group_commit(host.group) < 0) return client_error();
  return {};
}

Status AvahiPublisher::publish_service(Service& service) {
  if (service.group == nullptr) {
    service.group = avahi_entry_group_new(client_, on_service_group, &service);
    if (service.group == nullptr) return client_error();
  } else if (avahi_entry_group_reset(service.group) < 0) {
    // Resetting empties the group but keeps it and its callback, so the records can be added
    // afresh under a changed name or target.
    return client_error();
  }
  // The lookup cannot miss: add creates the host before the service, and discard keeps it while a
  // service still uses it.
  const Host& host = hosts_.at(service.record.host_name);
  const auto fqdn = host.fqdn();
  // A null target makes Avahi point the service at the daemon's own host name.
  const char* target = is_daemon_host(host) ? nullptr : fqdn.c_str();

  // Null is Avahi's empty list, so a record without TXT pairs needs no special case. Values are
  // passed with their length and may contain zero bytes.
  AvahiStringList* txt = nullptr;
  for (const auto& [key, value] : service.record.txt) {
    txt = avahi_string_list_add_pair_arbitrary(txt, key.c_str(), reinterpret_cast<const std::uint8_t*>(value.data()),
                                               value.size());
  }
  const int added = avahi_entry_group_add_service_strlst(
      service.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{}, service.instance.c_str(),
      service.type.type.c_str(), service.type.domain.c_str(), target, service.record.port, txt);
  // Avahi has copied the list into its request, so it is freed here whether or not the call
  // succeeded.
  avahi_string_list_free(txt);
  // Commit only starts the announcement. A name conflict on the network is reported later, through
  // on_service_group.
  if (added < 0 || avahi_entry_group_commit(service.group) < 0) return client_error();
  return {};
}

// One failure does not stop the rest, and the failed entry stays registered for the next time the
// daemon runs.
void AvahiPublisher::publish_all() {
  for (auto& [key, host] : hosts_) {
    if (auto published = publish_host(host); !published) {
      mdns_log->warn("Failed to announce the mDNS host name {}: {}", host.fqdn(), published.error());
    }
  }
  for (auto& [full_name, service] : services_) {
    if (auto published = publish_service(service); !published) {
      mdns_log->warn("Failed to announce the mDNS service {}: {}", full_name, published.error());
    }
  }
}

// Groups are emptied rather than freed and the registry is untouched, so publish_all can fill them
// again.
void AvahiPublisher::withdraw_all() {
  for (auto& [key, host] : hosts_) {
    if (host.group != nullptr) avahi_entry_group_reset(host.group);
  }
  for (auto& [full_name, service] : services_) {
    if (service.group != nullptr) avahi_entry_group_reset(service.group);
  }
}

void AvahiPublisher::refresh_addresses() {
  auto current = publishable_addresses();
  if (current == addresses_) return;
  // Stored even when the daemon is not running, since publish_all will use the new list. Services
  // are not republished, because they refer to a host by name and not by address.
  addresses_ = std::move(current);
  if (!is_running()) return;
  for (auto& [key, host] : hosts_) {
    if (auto published = publish_host(host); !published) {
      mdns_log->warn("Failed to update the addresses of the mDNS host name {}: {}", host.fqdn(), published.error());
    }
  }
}

void AvahiPublisher::on_client_state(AvahiClient* client, AvahiClientState state, void* self_pointer) {
  guarded_callback("daemon state", [&] {
    auto& self = *static_cast<AvahiPublisher*>(self_pointer);
    // The first call comes from inside avahi_client_new, before it returned the client.
    self.client_ = client;
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING: self.publish_all(); break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon's own host name is not established: records pointing at it would mislead.
        self.withdraw_all();
        break;
      case AVAHI_CLIENT_FAILURE:
        if (self.connected_) {
          mdns_log->warn("Lost the connection to the mDNS daemon: {}", avahi_strerror(avahi_client_errno(client)));
        }
        break;
      case AVAHI_CLIENT_CONNECTING: break;
    }
  });
}

void AvahiPublisher::on_host_group(AvahiEntryGroup* /*group*/, AvahiEntryGroupState state, void* host_pointer) {
  guarded_callback("host records", [&] {
    auto& host = *static_cast<Host*>(host_pointer);
    auto& self = *host.owner;
    if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      mdns_log->warn("The mDNS daemon withdrew the host name {}: {}", host.fqdn(), self.client_error().error());
      return;
    }
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    // Kept for the log line, since fqdn() follows the label that is about to change.
    const auto taken = host.fqdn();
    auto alternative = take_avahi_string(avahi_alternative_host_name(host.label.c_str()));
    if (!alternative) throw std::bad_alloc();
    host.label = std::move(*alternative);
    mdns_log->info("The mDNS host name {} is taken on the network; announcing {} instead", taken, host.fqdn());
    if (auto published = self.publish_host(host); !published) {
      mdns_log->warn("Failed to announce the mDNS host name {}: {}", host.fqdn(), published.error());
    }
    // Services carry the host's full name as their target, so those on this host must be published
    // again. They are matched by the registered key, which stays the same when the label changes.
    for (auto& [full_name, service] : self.services_) {
      if (service.record.host_name != host.key) continue;
      if (auto published = self.publish_service(service); !published) {
        mdns_log->warn("Failed to announce the mDNS service {}: {}", full_name, published.error());
      }
    }
  });
}

void AvahiPublisher::on_service_group(AvahiEntryGroup* /*group*/, AvahiEntryGroupState state, void* service_pointer) {
  guarded_callback("service records", [&] {
    auto& service = *static_cast<Service*>(service_pointer);
    auto& self = *service.owner;
    if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      mdns_log->warn("The mDNS daemon withdrew the service \"{}\": {}", service.instance, self.client_error().error());
      return;
    }
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    const auto taken = service.instance;
    auto alternative = take_avahi_string(avahi_alternative_service_name(service.instance.c_str()));
    if (!alternative) throw std::bad_alloc();
    // Only the announced name changes. The map key and the record keep the registered name, so
    // remove still finds the service under it.
    service.instance = std::move(*alternative);
    mdns_log->info("The mDNS service name \"{}\" is taken on the network; announcing \"{}\" instead", taken,
                   service.instance);
    if (auto published = self.publish_service(service); !published) {
      mdns_log->warn("Failed to announce the mDNS service \"{}\": {}", service.instance, published.error());
    }
  });
}

void AvahiPublisher::on_interface_change(AvahiWatch* /*watch*/, int /*fd*/, AvahiWatchEvent /*event*/,
                                         void* self_pointer) {
  guarded_callback("interface change", [&] {
    auto& self = *static_cast<AvahiPublisher*>(self_pointer);
    // Drained even when a refresh is pending; unread data would make the watch fire again at once.
    self.change_socket_->drain();
    // The first change sets the deadline and later ones do not move it: changes at 0, 100 and 240
    // ms share the refresh due at 250 ms.
    if (self.refresh_pending_) return;
    self.refresh_pending_ = true;
    timeval due{};
    avahi_elapse_time(&due, AddressSettleMs, 0);
    self.api_->timeout_update(self.refresh_timer_, &due);
  });
}

void AvahiPublisher::on_refresh_due(AvahiTimeout* /*timeout*/, void* self_pointer) {
  guarded_callback("address refresh", [&] {
    auto& self = *static_cast<AvahiPublisher*>(self_pointer);
    // Cleared before the refresh, so that a refresh that throws does not keep later changes from
    // arming the timer.
    self.refresh_pending_ = false;
    self.api_->timeout_update(self.refresh_timer_, nullptr);
    self.refresh_addresses();
  });
}

}  // namespace tavrin::platform
