#include "commands/command_dispatcher.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/logging.h"
#include "commands/command_table.h"

namespace tavrin::commands {

namespace {

const base::NamedLogger app_log{"app_lib"};

// The reply of one call, answered once: a task that is dropped unrun still answers, from its
// destructor.
class ReplyOnce {
 public:
  ReplyOnce(std::string name, Reply reply) : name_(std::move(name)), reply_(std::move(reply)) {}
  ~ReplyOnce() {
    if (!answered_.exchange(true)) {
      call(Err{fmt::format("Command {} did not finish: the program is shutting down", name_)});
    }
  }
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  void answer(Result<model::Json> result) {
    if (!answered_.exchange(true)) call(std::move(result));
  }

 private:
  void call(Result<model::Json> result) noexcept {
    try {
      reply_(std::move(result));
    } catch (const std::exception& e) {
      app_log->error("Answering command {} failed: {}", name_, e.what());
    } catch (...) {
      app_log->error("Answering command {} failed", name_);
    }
  }

  std::string name_;
  Reply reply_;
  std::atomic<bool> answered_{false};
};

// A body's exception ends only its own call, as that call's error.
Result<model::Json> run_body(const CommandEntry& entry, CommandServices& services, const CallArgs& args) {
  try {
    return entry.body(services, args);
  } catch (const std::exception& e) {
    return Err{std::string(e.what())};
  } catch (...) {
    return Err{fmt::format("Command {} failed with an unknown exception", entry.name)};
  }
}

}  // namespace

void CommandDispatcher::dispatch(std::string_view name, std::string_view args_json, Reply reply) {
  dispatch_call(name, parse_call_args(args_json), std::move(reply));
}

void CommandDispatcher::dispatch_call(std::string_view name, CallArgs args, Reply reply) {
  auto once = std::make_shared<ReplyOnce>(std::string(name), std::move(reply));
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) {
    once->answer(Err{fmt::format("Command {} not found", name)});
    return;
  }
  if (entry->run == CommandRun::AtOnce) {
    once->answer(run_body(*entry, services_, args));
    return;
  }
  // Refused only once the core has stopped; `once` then answers as it goes.
  services_.core.spawn_blocking(
      [entry, &services = services_, args = std::move(args), once] { once->answer(run_body(*entry, services, args)); });
}

}  // namespace tavrin::commands
