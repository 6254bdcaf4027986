/*
 * Assembles the program's shared state from its parts: a store, a queue manager over it, default
 * settings and the printer manager. open_app_state picks the store and hands it to
 * build_app_state, which can also be given a ready store and a clock.
 */
#include "queue/app_state_builder.h"

#include "queue/queue.h"

namespace tavrin::queue {

std::shared_ptr<state::AppState> build_app_state(std::shared_ptr<db::QueueDb> db,
                                                 std::shared_ptr<printer::PrinterManager> printer_manager,
                                                 const platform::HostFacts& host, state::SteadyClock clock) {
  auto round_robin_position = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto queue_manager = std::make_shared<QueueManager>(std::move(db), std::move(round_robin_position));
  return std::make_shared<state::AppState>(state::AppSettings::defaults(host.computer_name()), std::move(queue_manager),
                                           std::move(printer_manager), std::move(clock));
}

Result<std::shared_ptr<state::AppState>> open_app_state(std::shared_ptr<printer::PrinterManager> printer_manager,
                                                        const platform::HostFacts& host) {
  auto db = db::open_queue_db(host);
  if (!db) db = db::open_in_memory_queue_db();
  // Tests the second attempt when the first failed, so the text returned is the in-memory store's
  // error.
  if (!db) return Err{db.error().debug()};
  return build_app_state(std::move(*db), std::move(printer_manager), host);
}

}  // namespace tavrin::queue
