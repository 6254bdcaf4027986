#include "app/state_builder.h"

namespace tavrin::app {

std::unique_ptr<state::AppState> build_app_state(const platform::HostFacts& host, state::SteadyClock clock) {
  return std::make_unique<state::AppState>(state::AppSettings::defaults(host.computer_name()), std::move(clock));
}

Result<std::shared_ptr<queue::db::QueueDb>> open_queue_store(const platform::HostFacts& host) {
  // The first failure is not reported: the program runs on, only without memory of its jobs.
  auto db = queue::db::open_queue_db(host);
  if (!db) db = queue::db::open_in_memory_queue_db();
  if (!db) return Err{db.error().debug()};
  return std::move(*db);
}

}  // namespace tavrin::app
