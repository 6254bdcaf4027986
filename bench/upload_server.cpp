// The bridge's HTTP server as the upload benchmark runs it: a file database, one printer that
// takes every size, and a print worker whose print routine answers success at once.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "queue/app_state_builder.h"
#include "queue/db.h"
#include "queue/queue.h"
#include "server/http_server.h"
#include "server/runtime.h"

namespace tavrin::bench {

int run_upload_server(const std::filesystem::path& db_path) {
  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto db = queue::db::open_queue_db_at(db_path);
  if (!db) {
    std::cerr << "cannot open " << db_path << ": " << db.error().display() << "\n";
    return 1;
  }
  const auto host = platform::make_system_host_facts();
  auto state = queue::build_app_state(*db, nullptr, *host);
  model::ConfiguredPrinter printer;
  printer.id = "bench";
  printer.system_name = "Bench Printer";
  printer.alias = "Bench";
  state->printers.set({printer});
  state->queue->start_worker(state, [](const queue::PrintRequest&) { return Status(); });

  server::Runtime runtime;
  const server::ServerContext context{runtime.executors(), {}, boost::asio::ip::address_v4::loopback()};
  if (auto started = server::start_http_server(state->servers, state, host, 0, context); !started) {
    std::cerr << started.error() << "\n";
    return 1;
  }
  std::cout << state->servers.http()->port() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  static_cast<void>(server::stop_servers(state->servers));
  state->queue->stop_worker();
  runtime.stop();
  return 0;
}

}  // namespace tavrin::bench
