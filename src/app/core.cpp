/*
 * Builds the bridge's long-lived parts, starts its services on request and takes them down in a
 * fixed order. Core::create fills each gap in the configuration with the system implementation and
 * wires the parts together; nothing listens or prints until a start method is called. Those
 * methods and stop() share services_mutex_ and stopped_: a start either completes before shutdown
 * begins or is refused. stop() is final, because it moves the runtime, worker and monitor out of
 * the core.
 */
#include "app/core.h"

#include <cassert>

#include <boost/asio/post.hpp>

#include "app/print_execution.h"
#include "app/state_builder.h"
#include "base/logging.h"
#include "server/cert_provisioning.h"
#include "server/http_server.h"
#include "server/https_bridge.h"

namespace tavrin::app {

namespace {
const base::NamedLogger queue_log{"app_lib::queue"};
}  // namespace

Result<std::unique_ptr<Core>> Core::create(CoreConfig config) {
  std::unique_ptr<Core> core(new Core());
  // The host comes first because both opening the default store and building the state read from
  // it.
  core->host_ = config.host ? std::move(config.host) : platform::make_system_host_facts();
  if (config.store) {
    core->store_ = std::move(config.store);
  } else {
    auto store = open_queue_store(*core->host_);
    // Returning here destroys a half-built core, so its destructor runs stop() with no state,
    // announcer or runtime; stop() has to cope with those being null.
    if (!store) return Err{store.error()};
    core->store_ = std::move(*store);
  }
  core->state_ = build_app_state(*core->host_, std::move(config.clock));
  core->queue_ = std::make_unique<queue::QueueManager>(core->store_, *core->state_, std::move(config.job_clock));
  core->printer_manager_ =
      config.printer_manager ? std::move(config.printer_manager) : printer::make_system_printer_manager();
  core->announcer_ = std::make_shared<mdns::MdnsAnnouncer>(
      config.mdns_daemon ? std::move(config.mdns_daemon)
                         : platform::MdnsDaemonStarter(platform::start_avahi_mdns_daemon));
  core->state_->mdns.set(core->announcer_);
  core->http_fetch_ = config.http_fetch ? std::move(config.http_fetch) : platform::make_curl_http_fetch();
  core->uploads_ = std::make_shared<server::UploadBudget>(config.upload_budget);
  core->runtime_ = std::make_unique<server::Runtime>(config.io_threads, config.blocking_threads);
  return core;
}

Core::~Core() { stop(); }

// Must not be called after stop(), which leaves runtime_ null.
server::Executors Core::executors() {
  std::lock_guard lock(services_mutex_);
  assert(runtime_ && "the core has stopped");
  return runtime_->executors();
}

// False means the task was not taken and will not run. True means only that it was queued: stop()
// drops handlers that have not started. Posting under the lock keeps stop() from taking the
// runtime between the check and the post.
bool Core::spawn_blocking(std::function<void()> task) {
  std::lock_guard lock(services_mutex_);
  if (stopped_) return false;
  boost::asio::post(runtime_->executors().blocking, std::move(task));
  return true;
}

// A second call changes nothing: the first worker stays and the new routine is discarded.
void Core::start_print_worker(queue::PrintRoutine routine) {
  std::lock_guard lock(services_mutex_);
  if (stopped_ || worker_) return;
  worker_ = std::make_unique<queue::QueueWorker>(*queue_, std::move(routine));
  queue_log->info("QueueManager started background worker task");
}

void Core::start_print_worker() {
  start_print_worker(make_print_routine(std::make_shared<const PrintHost>(system_print_host()), printer_manager_));
}

void Core::start_status_monitor(std::chrono::seconds interval, std::shared_ptr<printer::PollClock> clock) {
  std::lock_guard lock(services_mutex_);
  if (stopped_ || monitor_) return;
  monitor_ = printer::start_status_monitor(*printer_manager_, *state_, interval, std::move(clock));
}

// The lock is held until the listener has been started, so stop() cannot close the servers halfway
// through. HTTP and HTTPS get the same uploads_ object and therefore draw on one budget.
Status Core::start_http_server(std::uint16_t port, const server::ServerOptions& options,
                               const boost::asio::ip::address_v4& bind_address) {
  std::lock_guard lock(services_mutex_);
  if (stopped_) return Err{"HTTP server cannot start: the bridge is shutting down"};
  const server::ServerContext context{runtime_->executors(), options, bind_address, uploads_};
  return server::start_http_server(api(), port, context);
}

Status Core::start_https_server(std::uint16_t port, server::tls::TlsServerConfig tls,
                                const server::ServerOptions& options, const boost::asio::ip::address_v4& bind_address) {
  std::lock_guard lock(services_mutex_);
  if (stopped_) return Err{"HTTPS server cannot start: the bridge is shutting down"};
  const server::ServerContext context{runtime_->executors(), options, bind_address, uploads_};
  return server::start_https_server(api(), port, std::move(tls), context);
}

// Leaves stopped_ alone, so servers can be started again afterwards, unlike after stop().
Status Core::stop_servers() { return server::stop_servers(state_->servers); }

// The task outlives this call, so it owns copies of the options and the address. It later calls
// start_https_server from a pool thread, which takes services_mutex_ itself and returns an error
// once the core has stopped.
void Core::start_https_bridge_task(std::uint16_t https_port, const server::ServerOptions& options,
                                   const boost::asio::ip::address_v4& bind_address) {
  std::lock_guard lock(services_mutex_);
  if (stopped_) return;
  // The runtime joins this task at stop, before anything it refers to goes.
  auto task = [this, https_port, options, bind_address, stop = tasks_stop_.get_token()] {
    const server::HttpsBridge bridge{*state_, *host_, *http_fetch_, server::tls::configured_cert_source(*host_),
                                     [&](server::tls::TlsServerConfig tls) {
                                       return start_https_server(https_port, std::move(tls), options, bind_address);
                                     }};
    server::run_https_bridge_task(bridge, stop);
  };
  boost::asio::post(runtime_->executors().blocking, std::move(task));
}

// Later calls return at once, so an explicit stop() followed by the destructor is fine. The parts
// are moved into locals and torn down after the lock is released: a pool task may be waiting for
// services_mutex_ in start_https_server, and joining it with the lock held would deadlock.
void Core::stop() {
  std::unique_ptr<server::Runtime> runtime;
  std::unique_ptr<queue::QueueWorker> worker;
  std::unique_ptr<printer::StatusMonitor> monitor;
  {
    std::lock_guard lock(services_mutex_);
    if (stopped_) return;
    stopped_ = true;
    runtime = std::move(runtime_);
    worker = std::move(worker_);
    monitor = std::move(monitor_);
  }
  // Has to precede the runtime's join below, which would otherwise wait for an HTTPS bridge task
  // that was never told to end.
  tasks_stop_.request_stop();
  // Withdrawn first, so that no booth is sent to a listener that is going away.
  if (announcer_) announcer_->stop();
  // A core whose building failed has no state; no listener running is no failure here.
  if (state_) static_cast<void>(stop_servers());
  monitor.reset();
  worker.reset();
  // Joins the I/O threads and the blocking pool, then drops the handlers still queued: the last
  // holders of references into the state.
  runtime.reset();
}

}  // namespace tavrin::app
