// The bridge's HTTP server as the upload benchmark runs it: the composition root over a file
// database, one printer that takes every size, and a print worker whose print routine answers
// success at once.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/core.h"
#include "queue/db.h"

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
  auto core = app::Core::create({.store = *db});
  if (!core) {
    std::cerr << core.error() << "\n";
    return 1;
  }
  auto& bridge = **core;
  model::ConfiguredPrinter printer;
  printer.id = "bench";
  printer.system_name = "Bench Printer";
  printer.alias = "Bench";
  bridge.state().printers.set({printer});
  bridge.start_print_worker([](const queue::PrintRequest&) { return Status(); });
  if (auto started = bridge.start_http_server(0, {}, boost::asio::ip::address_v4::loopback()); !started) {
    std::cerr << started.error() << "\n";
    return 1;
  }
  std::cout << bridge.state().servers.http()->port() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  bridge.stop();
  return 0;
}

}  // namespace tavrin::bench
