#pragma once

// A call from the page: through the permission gate first, then to the shell's own window and
// application services (names "plugin:...") or to the program's commands. Every answer goes back
// as one envelope of JSON text that the page script opens.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/dispatcher.h"
#include "model/strict_json.h"
#include "shell/window_ops.h"

namespace tavrin::shell {

// Which window and page sent a call, and whether they may; fails with the text the page's promise
// rejects with.
using CallGate = std::function<base::Result<void>(std::string_view window_label, std::string_view page_url,
                                                  std::string_view command)>;

struct PageCall {
  std::string window_label;
  std::string page_url;
  std::string command;    // as sent
  std::string args_json;  // the argument object's JSON text
};

class PageCallRouter {
 public:
  PageCallRouter(CallGate gate, commands::Dispatcher& dispatcher, WindowOps& window)
      : gate_(std::move(gate)), dispatcher_(dispatcher), window_(window) {}

  // On the UI thread. `reply` is called exactly once, maybe later and from another thread.
  void handle(const PageCall& call, commands::Reply reply);

 private:
  CallGate gate_;
  commands::Dispatcher& dispatcher_;
  WindowOps& window_;
};

// {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_envelope(const base::Result<model::Json>& answer);

// The error of a name that no one answers.
std::string command_not_found(std::string_view command);

}  // namespace tavrin::shell
