#pragma once

// Running work on the GUI thread from a thread that may block. Toolkit objects (dialogs, windows)
// live on the GUI thread alone; a blocking routine that needs one hands a closure to that thread
// and waits for the closure's answer, which may come later (a dialog answers from its response
// handler). Waiting on the GUI thread itself would never end, so it is refused.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tavrin::platform {

class GuiDispatcher {
 public:
  virtual ~GuiDispatcher() = default;
  // Whether the calling thread is the GUI thread.
  virtual bool is_gui_thread() const = 0;
  // Queues `task` to run on the GUI thread, never on the caller's; false when nothing can be
  // queued any more (the task is then dropped unrun).
  virtual bool post(std::function<void()> task) = 0;
};

inline constexpr std::string_view GuiThreadRefusedText = "A dialog cannot be awaited on the window's own thread";
inline constexpr std::string_view GuiGoneText = "The window's thread ended before the dialog answered";

// The answer of work started on the GUI thread: called at most once by whatever finishes the work
// (later calls are ignored). Copies share one answer; when the last copy is dropped unanswered the
// waiter learns that the answer will never come.
template <class T>
class GuiReply {
 public:
  GuiReply() : state_(std::make_shared<State>()) {}

  void operator()(T value) const {
    // The waiter may return as soon as the value is set: keep the state alive until unlocked.
    const std::shared_ptr<State> state = state_;
    std::lock_guard lock(state->mutex);
    if (state->answered) return;
    state->answered = true;
    state->promise.set_value(std::move(value));
  }

  std::future<T> future() const { return state_->promise.get_future(); }

 private:
  struct State {
    std::mutex mutex;
    bool answered = false;
    std::promise<T> promise;  // dropped unanswered: the future reports a broken promise
  };
  std::shared_ptr<State> state_;
};

// Runs `start` on the GUI thread with the reply it must (eventually) call, and blocks the calling
// thread until the reply comes. Refused on the GUI thread itself.
template <class T>
Result<T> call_on_gui(GuiDispatcher& gui, std::function<void(const GuiReply<T>&)> start) {
  if (gui.is_gui_thread()) return Err{std::string(GuiThreadRefusedText)};
  std::future<T> answer;
  {
    GuiReply<T> reply;
    answer = reply.future();
    if (!gui.post([reply, start = std::move(start)] { start(reply); })) return Err{std::string(GuiGoneText)};
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Err{std::string(GuiGoneText)};
  }
}

}  // namespace tavrin::platform
