/*
 * Hands out daemons that do no networking: a call adds its line to a shared record, then succeeds
 * or fails as the current script says. A test sets the script, gives starter() to the code under
 * test, and afterwards reads the calls, the registered records and the number of live daemons. The
 * owner, its starters and its daemons share one state object through shared_ptr, with one mutex
 * over all of it.
 */
#pragma once

// mDNS daemons in memory for unit tests. Every step can be made to fail with a text of our choice;
// withdrawals and shutdowns are answered, refused or never answered. Every call of every daemon
// started through `starter()` is recorded as one line ("start", "set_service_name_len_max 30",
// "check <full name>", "register <full name>", "unregister <full name>", "shutdown", "release"),
// and outlives the daemons. Safe to use from several threads.

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/mdns_daemon.h"

namespace tavrin::testing {

class FakeMdnsDaemons {
 public:
  enum class Reply { Answer, Refuse, Never };

  // An unset error means that step succeeds, so a default script lets everything through.
  struct Script {
    std::optional<std::string> start_error;
    std::optional<std::string> limit_error;
    std::optional<std::string> check_error;
    std::optional<std::string> register_error;
    Reply unregister_reply = Reply::Answer;
    Reply shutdown_reply = Reply::Answer;

    // A script whose one step fails with that text.
    static Script failing(std::optional<std::string> Script::*step, std::string error) {
      Script script;
      // The member pointer picks the step: failing(&Script::check_error, "taken") makes
      // check_service return "taken" and leaves the other steps working.
      script.*step = std::move(error);
      return script;
    }
    static Script replying(Reply to_unregister, Reply to_shutdown) {
      Script script;
      script.unregister_reply = to_unregister;
      script.shutdown_reply = to_shutdown;
      return script;
    }
  };

  void set_script(Script script) {
    std::lock_guard lock(shared_->mutex);
    // Daemons read the script at each call, so this also changes those already running.
    shared_->script = std::move(script);
  }

  platform::MdnsDaemonStarter starter() const {
    // Captures the state and not the owner, so a starter may outlive this object.
    return [shared = shared_]() -> Result<std::unique_ptr<platform::MdnsDaemon>> {
      std::lock_guard lock(shared->mutex);
      // Recorded before the error is looked at: a failed start leaves "start", but adds nothing to
      // live and gets no "release".
      shared->calls.emplace_back("start");
      if (shared->script.start_error) return Err{*shared->script.start_error};
      ++shared->live;
      return std::unique_ptr<platform::MdnsDaemon>(new Daemon(shared));
    };
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->calls;
  }
  bool was_called(const std::string& call) const {
    std::lock_guard lock(shared_->mutex);
    // Whole lines are compared, so "unregister" alone does not match "unregister <full name>".
    for (const auto& made : shared_->calls) {
      if (made == call) return true;
    }
    return false;
  }
  // The records handed to register_service, in order.
  std::vector<platform::MdnsService> registered() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->registered;
  }
  // Daemons started and not yet released.
  int live() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->live;
  }

 private:
  struct Shared {
    mutable std::mutex mutex;
    Script script;
    std::vector<std::string> calls;
    std::vector<platform::MdnsService> registered;
    // Promises kept unfulfilled; destroying one would make its future ready with a broken-promise
    // error instead of leaving it pending.
    std::vector<std::promise<Status>> unanswered;
    int live = 0;
  };

  class Daemon final : public platform::MdnsDaemon {
   public:
    explicit Daemon(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~Daemon() override {
      std::lock_guard lock(shared_->mutex);
      shared_->calls.emplace_back("release");
      --shared_->live;
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    Status set_service_name_len_max(std::size_t length) override {
      return step("set_service_name_len_max " + std::to_string(length), &Script::limit_error);
    }
    Status check_service(const platform::MdnsService& service) const override {
      return step("check " + service.full_name(), &Script::check_error);
    }
    Status register_service(const platform::MdnsService& service) override {
      auto status = step("register " + service.full_name(), &Script::register_error);
      // step has released the lock by now and the mutex is not recursive, so it is taken anew. The
      // service is stored even when the script refused it.
      std::lock_guard lock(shared_->mutex);
      shared_->registered.push_back(service);
      return status;
    }
    platform::MdnsReply unregister(const std::string& full_name) override {
      return reply("unregister " + full_name, &Script::unregister_reply);
    }
    platform::MdnsReply shutdown() override { return reply("shutdown", &Script::shutdown_reply); }

   private:
    Status step(std::string call, std::optional<std::string> Script::*error) const {
      std::lock_guard lock(shared_->mutex);
      shared_->calls.push_back(std::move(call));
      if (const auto& text = shared_->script.*error) return Err{*text};
      return {};
    }

    platform::MdnsReply reply(std::string call, Reply Script::*how) const {
      std::lock_guard lock(shared_->mutex);
      shared_->calls.push_back(std::move(call));
      std::promise<Status> promise;
      auto future = promise.get_future();
      // An answer or refusal is set before the future is returned, so the caller finds it ready at
      // once; only Never leaves it waiting.
      switch (shared_->script.*how) {
        case Reply::Answer: promise.set_value(Status{}); break;
        case Reply::Refuse: promise.set_value(Err{std::string("refused")}); break;
        case Reply::Never: shared_->unanswered.push_back(std::move(promise)); break;
      }
      return future;
    }

    std::shared_ptr<Shared> shared_;
  };

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tavrin::testing
