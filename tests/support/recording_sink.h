/*
 * Appends events to a mutex-guarded list and gives readers copies, so other threads may go on
 * raising events while a test looks at what it got.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state/event_sink.h"

namespace tavrin::testing {

// Records every event with its payload, in the order raised.
class RecordingSink : public state::EventSink {
 public:
  struct Event {
    std::string name;
    model::Json payload;
  };

  void emit(std::string_view event, model::Json payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& event : events_) names.push_back(event.name);
    return names;
  }

  // The payload of the latest event of that name.
  std::optional<model::Json> last(std::string_view name) const {
    std::lock_guard lock(mutex_);
    // Searches from the newest end: after a, b, a it finds the second a. No match means the name
    // was not raised since the last clear.
    const auto found = std::find_if(events_.rbegin(), events_.rend(), [&](const Event& e) { return e.name == name; });
    if (found == events_.rend()) return std::nullopt;
    return found->payload;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace tavrin::testing
