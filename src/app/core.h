#pragma once

// The composition root of the core: it owns the I/O runtime, the queue store, the shared state, the
// queue manager, the printer manager, the print worker, the printer status monitor and the LAN
// listeners, builds them in order, starts the services in order and stops them in reverse.
//
// Ownership: nothing but the core keeps the state alive. The worker, the monitor and the
// listeners' handlers hold plain references into the core, so every one of them is stopped, and
// its thread joined, before the core releases what they refer to: stop() ends the listeners, the
// monitor, the worker and then the runtime (joining its threads and dropping the handlers it still
// held); only then do the queue manager, the state and the store go.
//
// Start order: the runtime (once every part is built), the print worker, the status monitor, the
// HTTP listener, the mDNS announcer, the HTTPS task (certificate, then the HTTPS listener). The
// stop asks the HTTPS task to end its download before it joins the runtime that carries it. The
// program's start-up, the desktop shell, the tests and the bench server all build on this class.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include <boost/asio/ip/address_v4.hpp>

#include "base/result.h"
#include "mdns/announcer.h"
#include "platform/host_facts.h"
#include "platform/http_fetch.h"
#include "platform/mdns_daemon.h"
#include "printer/printer_manager.h"
#include "printer/printer_pool.h"
#include "queue/db.h"
#include "queue/print_request.h"
#include "queue/queue.h"
#include "queue/worker.h"
#include "server/handlers.h"
#include "server/runtime.h"
#include "server/server_options.h"
#include "server/tls_config.h"
#include "server/upload_budget.h"
#include "state/app_state.h"

namespace tavrin::app {

// What the core is built over. Each part left empty is the real one.
struct CoreConfig {
  std::shared_ptr<const platform::HostFacts> host{};           // this machine
  std::shared_ptr<queue::db::QueueDb> store{};                 // the queue store at its usual place
  std::shared_ptr<printer::PrinterManager> printer_manager{};  // the system's print spooler
  state::SteadyClock clock{};                                  // the steady clock
  queue::JobClock job_clock{};                                 // the current UTC time
  platform::MdnsDaemonStarter mdns_daemon{};                   // the system's mDNS daemon
  std::shared_ptr<const platform::HttpFetch> http_fetch{};     // libcurl with the system's roots
  std::uint64_t upload_budget = server::DefaultUploadBudget;   // memory of uploads in flight
  std::size_t io_threads = 2;
  std::size_t blocking_threads = 4;
};

class Core {
 public:
  // Builds every part, then starts the runtime; no other service runs yet. Fails only when no
  // store can be opened, not even in memory.
  static Result<std::unique_ptr<Core>> create(CoreConfig config = {});
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const platform::HostFacts& host() const { return *host_; }
  const std::shared_ptr<queue::db::QueueDb>& store() const { return store_; }
  state::AppState& state() { return *state_; }
  queue::QueueManager& queue() { return *queue_; }
  printer::PrinterManager& printer_manager() { return *printer_manager_; }
  // The announcer, also held by the state's mDNS slot; started and stopped by whoever runs the
  // LAN service, stopped by the core before the listeners.
  mdns::MdnsAnnouncer& announcer() { return *announcer_; }
  server::handlers::ApiContext api() { return {*state_, *queue_, *host_}; }
  // The runtime's executors; only until stop().
  server::Executors executors();
  // Runs `task` on the blocking pool. False once the core has stopped: the task is dropped unrun.
  // A task still queued at stop is dropped unrun as well.
  bool spawn_blocking(std::function<void()> task);

  // The print worker, with the routine that prints one job (it brings the printer manager it
  // prints through). Once: a second call does nothing.
  void start_print_worker(queue::PrintRoutine routine);
  // The same with the real routine: the external spooler program when found, else RAW spooling
  // through the core's printer manager.
  void start_print_worker();
  // The printer status monitor over the printer manager's backend. Once: later calls do nothing.
  void start_status_monitor(std::chrono::seconds interval,
                            std::shared_ptr<printer::PollClock> clock = printer::system_poll_clock());
  // The HTTP listener on `port` of `bind_address`, kept in the state's http slot.
  Status start_http_server(std::uint16_t port, const server::ServerOptions& options = {},
                           const boost::asio::ip::address_v4& bind_address = boost::asio::ip::address_v4::any());
  // The HTTPS listener on `port` of `bind_address` with `tls`, kept in the state's https slot; the
  // port is bound by the listener (see server::start_https_server).
  Status start_https_server(std::uint16_t port, server::tls::TlsServerConfig tls,
                            const server::ServerOptions& options = {},
                            const boost::asio::ip::address_v4& bind_address = boost::asio::ip::address_v4::any());
  // The HTTPS listener, then the HTTP one; fails when no HTTP listener was held. Never waits.
  Status stop_servers();

  // Starts, on the blocking pool, the task that provisions the bridge certificate and then serves
  // HTTPS on `https_port` (server::run_https_bridge_task), over the certificate service that the
  // environment or the build names. Does nothing once the core has stopped.
  void start_https_bridge_task(std::uint16_t https_port, const server::ServerOptions& options = {},
                               const boost::asio::ip::address_v4& bind_address = boost::asio::ip::address_v4::any());

  // Stops every service in reverse order of start, joining each thread. Final: nothing starts
  // afterwards. The destructor calls it.
  void stop();

 private:
  Core() = default;

  // Declared in the order of building: released in reverse, the state after everything that
  // refers to it.
  std::shared_ptr<const platform::HostFacts> host_;
  std::shared_ptr<queue::db::QueueDb> store_;
  std::unique_ptr<state::AppState> state_;
  std::unique_ptr<queue::QueueManager> queue_;
  std::shared_ptr<printer::PrinterManager> printer_manager_;
  std::shared_ptr<mdns::MdnsAnnouncer> announcer_;
  std::shared_ptr<const platform::HttpFetch> http_fetch_;
  std::shared_ptr<server::UploadBudget> uploads_;

  std::mutex services_mutex_;  // over the services below and `stopped_`
  std::unique_ptr<server::Runtime> runtime_;
  std::unique_ptr<queue::QueueWorker> worker_;
  std::unique_ptr<printer::StatusMonitor> monitor_;
  std::stop_source tasks_stop_;  // ends the HTTPS task's download at stop
  bool stopped_ = false;
};

}  // namespace tavrin::app
