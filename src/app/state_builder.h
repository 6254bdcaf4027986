#pragma once

// The composition root's first steps: the queue store and the shared state over it. Tests build
// their state the same way.

#include <memory>

#include "base/result.h"
#include "platform/host_facts.h"
#include "queue/db.h"
#include "state/app_state.h"

namespace tavrin::app {

// The state with its start values: the default settings, named after this computer.
std::unique_ptr<state::AppState> build_app_state(const platform::HostFacts& host, state::SteadyClock clock = {});

// The queue store at its usual place; when that cannot be opened, an in-memory one (jobs, printers
// and settings then last only until the program ends). Fails only when the in-memory store fails
// too, with the store error's debug form.
Result<std::shared_ptr<queue::db::QueueDb>> open_queue_store(const platform::HostFacts& host);

}  // namespace tavrin::app
