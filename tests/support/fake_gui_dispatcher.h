/*
 * Queues posted functions under a mutex and runs them one at a time on a worker thread that lives
 * as long as the object.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/gui_dispatcher.h"

namespace tavrin::testing {

// A GUI thread of its own that runs posted tasks in order. `refuse_posts` makes post fail, as a
// dispatcher whose loop has ended does.
class FakeGuiDispatcher final : public platform::GuiDispatcher {
 public:
  FakeGuiDispatcher() : thread_([this] { run(); }) {}
  // Must not run inside a posted task, as a thread cannot join itself.
  ~FakeGuiDispatcher() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FakeGuiDispatcher(const FakeGuiDispatcher&) = delete;
  FakeGuiDispatcher& operator=(const FakeGuiDispatcher&) = delete;

  // Read without the lock, so set it before other threads post.
  bool refuse_posts = false;

  bool is_gui_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }

  bool post(std::function<void()> task) override {
    if (refuse_posts) return false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Empty here means stopping; testing the queue and not the flag lets pending tasks run
      // first.
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // Unlocked so that a task, or the destructor of something it captured, may post again.
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  // Declared last, so run starts only after the members it uses exist.
  std::thread thread_;
};

}  // namespace tavrin::testing
