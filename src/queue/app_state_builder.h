#pragma once

#include <memory>

#include "base/result.h"
#include "queue/db.h"
#include "state/app_state.h"

namespace tavrin::queue {

// The shared state over one store: a queue manager with its round-robin position, the default
// settings (named after this computer) and the given printer manager.
std::shared_ptr<state::AppState> build_app_state(std::shared_ptr<db::QueueDb> db,
                                                 std::shared_ptr<printer::PrinterManager> printer_manager,
                                                 const platform::HostFacts& host, state::SteadyClock clock = {});

// The shared state over the queue database at its usual location; when that cannot be opened, over
// an in-memory database (jobs then last only until the program ends). Fails only when the
// in-memory database fails too, with the store error's debug form.
Result<std::shared_ptr<state::AppState>> open_app_state(std::shared_ptr<printer::PrinterManager> printer_manager,
                                                        const platform::HostFacts& host);

}  // namespace tavrin::queue
