#pragma once

// UI events on their way from any thread to the page, in the order they were raised. Raising only
// queues: one wake-up is asked for when the queue turns non-empty, and the UI thread takes the
// whole queue at once (separate idle callbacks per event would not keep the order).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "state/event_sink.h"

namespace tavrin::shell {

struct QueuedEvent {
  std::string name;
  std::string payload_json;  // written by the JSON writer
};

class EventQueue {
 public:
  // `wake` is called from the raising thread, outside the queue's lock, and must arrange one call
  // of take_all() on the UI thread.
  explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push(std::string name, std::string payload_json);
  // Every queued event, oldest first; the next push asks for a wake-up again.
  std::vector<QueuedEvent> take_all();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<QueuedEvent> events_;
  bool wake_pending_ = false;
};

// The event sink of the state, feeding a queue.
class QueueEventSink final : public state::EventSink {
 public:
  explicit QueueEventSink(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}
  void emit(std::string_view event, model::Json payload) override;

 private:
  std::shared_ptr<EventQueue> queue_;
};

// The statement that hands one event to the page script. Name and payload text go in as JSON
// string literals (ASCII only, so no line separator can end the literal) which the page parses:
// no text of the event becomes script.
std::string event_delivery_script(std::string_view name, std::string_view payload_json);

}  // namespace tavrin::shell
