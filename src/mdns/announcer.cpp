#include "mdns/announcer.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/logging.h"
#include "mdns/names.h"
#include "mdns/service_record.h"

namespace tavrin::mdns {
namespace {

using namespace std::chrono_literals;

const base::NamedLogger mdns_log{"app_lib::mdns"};

// The service name of our type ("tavrinprint-assistant", 21 characters) is longer than the 15 that
// DNS-SD service names are normally held to.
constexpr std::size_t ServiceNameLenMax = 30;
constexpr std::chrono::milliseconds UnregisterReplyWait = 150ms;
constexpr std::chrono::milliseconds ShutdownReplyWait = 300ms;

// Waits for a reply up to the limit; what it says (and whether it came) changes nothing.
void await_reply(platform::MdnsReply reply, std::chrono::milliseconds limit) {
  if (reply.valid()) static_cast<void>(reply.wait_for(limit));
}

}  // namespace

MdnsAnnouncer::MdnsAnnouncer(platform::MdnsDaemonStarter start_daemon) : start_daemon_(std::move(start_daemon)) {}

MdnsAnnouncer::~MdnsAnnouncer() { stop(); }

Status MdnsAnnouncer::start(const std::string& service_name, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  if (registration_) return Err{std::string("mDNS announcer is already running")};
  auto registration = register_primary(service_name, port);
  if (!registration) return Err{registration.error()};
  mdns_log->info("Registered primary mDNS service: {}", registration->registered.front());
  registration_ = std::move(*registration);
  return {};
}

// On every failure the daemon of this attempt is released with the result.
Result<MdnsAnnouncer::Registration> MdnsAnnouncer::register_primary(const std::string& service_name,
                                                                    std::uint16_t port) const {
  const auto instance_name = sanitize_instance_name(service_name);
  const auto host_name = local_host_name();

  auto started = start_daemon_();
  if (!started) return Err{fmt::format("Failed to create mDNS daemon: {}", started.error())};
  Registration registration{{}, std::move(*started)};
  auto& daemon = *registration.daemon;

  if (auto raised = daemon.set_service_name_len_max(ServiceNameLenMax); !raised) {
    return Err{fmt::format("Failed to set service name max length: {}", raised.error())};
  }
  const auto record = build_service_record(instance_name, host_name, port);
  if (auto valid = daemon.check_service(record); !valid) {
    return Err{fmt::format("Failed to create primary mDNS service record: {}", valid.error())};
  }
  auto full_name = record.full_name();
  if (auto registered = daemon.register_service(record); !registered) {
    return Err{fmt::format("Failed to register primary mDNS service: {}", registered.error())};
  }
  registration.registered.push_back(std::move(full_name));
  return registration;
}

void MdnsAnnouncer::stop() {
  std::lock_guard lock(mutex_);
  if (!registration_) return;
  auto registration = std::move(*registration_);
  registration_.reset();

  mdns_log->info("Stopping mDNS announcer and unregistering services...");
  for (const auto& full_name : registration.registered) {
    await_reply(registration.daemon->unregister(full_name), UnregisterReplyWait);
  }
  await_reply(registration.daemon->shutdown(), ShutdownReplyWait);
  mdns_log->info("mDNS announcer stopped");
  // The daemon is released here, still under the mutex; releasing it never waits.
}

bool MdnsAnnouncer::is_running() const {
  std::lock_guard lock(mutex_);
  return registration_.has_value();
}

}  // namespace tavrin::mdns
