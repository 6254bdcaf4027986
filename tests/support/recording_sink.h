#pragma once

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
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if (it->name == name) return it->payload;
    }
    return std::nullopt;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace tavrin::testing
