/*
 * Gathers events under a mutex until one call takes them all, and builds the script statement that
 * delivers an event, which does nothing while the page has no dispatcher.
 */
#include "shell/event_queue.h"

#include <utility>

namespace tavrin::shell {

namespace {

// Invalid UTF-8 is replaced, where the writer's default would throw.
std::string string_literal(std::string_view text) {
  return model::Json(std::string(text)).dump(-1, ' ', true, model::Json::error_handler_t::replace);
}

}  // namespace

void EventQueue::push(std::string name, std::string payload_json) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    events_.push_back({std::move(name), std::move(payload_json)});
    // True only for the first push since the last take_all().
    wake = !std::exchange(wake_pending_, true);
  }
  if (wake) wake_();
}

std::vector<QueuedEvent> EventQueue::take_all() {
  const std::lock_guard lock(mutex_);
  // Cleared under the same lock that empties the queue, so a later push wakes again and no event
  // is stranded.
  wake_pending_ = false;
  return std::exchange(events_, {});
}

void QueueEventSink::emit(std::string_view event, model::Json payload) {
  queue_->push(std::string(event), model::dump_json(payload));
}

std::string event_delivery_script(std::string_view name, std::string_view payload_json) {
  return "window.__TAVRIN_EVENTS__&&window.__TAVRIN_EVENTS__.dispatch(" + string_literal(name) + "," +
         string_literal(payload_json) + ");";
}

}  // namespace tavrin::shell
