#pragma once

// Stand-ins around the window's page bridge: a command dispatcher with a few commands, a gate
// that refuses a fixed set of names, and window operations that only record.

#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/dispatcher.h"
#include "model/strict_json.h"
#include "shell/page_calls.h"
#include "shell/window_ops.h"

namespace tavrin::testing {

// "echo" answers {"name":...,"args":<args>} at once; "later" answers the same from a thread of its
// own; "nothing" answers null; "fail" fails with the text of its `text` argument; any other name is
// not found.
class FakeDispatcher final : public commands::Dispatcher {
 public:
  FakeDispatcher() = default;
  FakeDispatcher(const FakeDispatcher&) = delete;
  FakeDispatcher& operator=(const FakeDispatcher&) = delete;
  FakeDispatcher(FakeDispatcher&&) = delete;
  FakeDispatcher& operator=(FakeDispatcher&&) = delete;
  ~FakeDispatcher() override {
    for (auto& thread : threads_) thread.join();
  }
  void dispatch(std::string_view name, std::string_view args_json, commands::Reply reply) override {
    names.emplace_back(name);
    auto args = model::parse_strict_json(args_json);
    if (!args) {
      reply(base::Err{args.error()});
      return;
    }
    model::Json echo = {{"name", std::string(name)}, {"args", *args}};
    if (name == "echo") {
      reply(echo);
    } else if (name == "later") {
      threads_.emplace_back([reply = std::move(reply), echo] { reply(echo); });
    } else if (name == "nothing") {
      reply(model::Json(nullptr));
    } else if (name == "fail") {
      reply(base::Err{(*args).value("text", std::string())});
    } else {
      reply(base::Err{shell::command_not_found(name)});
    }
  }
  std::vector<std::string> names;

 private:
  std::vector<std::thread> threads_;
};

// Refuses the names in `refused` with the gate's text.
inline shell::CallGate refusing_gate(std::set<std::string, std::less<>> refused) {
  return [refused = std::move(refused)](std::string_view, std::string_view,
                                        std::string_view command) -> base::Result<void> {
    if (refused.contains(command)) return base::Err{fmt::format("Command {} not allowed by ACL", command)};
    return {};
  };
}

class RecordingWindowOps final : public shell::WindowOps {
 public:
  void set_title(std::string_view title) override { calls.push_back("set_title " + std::string(title)); }
  void show() override { calls.emplace_back("show"); }
  void unminimize() override { calls.emplace_back("unminimize"); }
  void focus() override { calls.emplace_back("focus"); }
  void minimize() override { calls.emplace_back("minimize"); }
  void toggle_maximize() override { calls.emplace_back("toggle_maximize"); }
  void close() override { calls.emplace_back("close"); }
  void start_dragging() override { calls.emplace_back("start_dragging"); }
  void* native_handle() override { return nullptr; }
  std::uint64_t x11_window_id() override { return 0; }
  std::vector<std::string> calls;
};

}  // namespace tavrin::testing
