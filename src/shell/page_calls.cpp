/*
 * Routes one call from the page to one answer. The gate decides first; an allowed name then goes
 * either to the window and application services here or, without the prefix, to the dispatcher,
 * which takes over the reply. Answers travel as a Result, and reply_envelope gives such a Result
 * its text form.
 */
#include "shell/page_calls.h"

#include <fmt/format.h>

#include "base/version.h"

namespace tavrin::shell {

namespace {

constexpr std::string_view PluginPrefix = "plugin:";
constexpr std::string_view ProductName = "TavrinPrint Assistant";

}  // namespace

std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

// The page's invoke branches on "ok" and then reads just one other key, so each branch writes only
// its own: value 5 gives {"ok":true,"value":5}.
std::string reply_envelope(const base::Result<model::Json>& answer) {
  model::Json envelope = model::Json::object();
  if (answer) {
    envelope["ok"] = true;
    envelope["value"] = *answer;
  } else {
    envelope["ok"] = false;
    envelope["error"] = answer.error();
  }
  return model::dump_json(envelope);
}

void PageCallRouter::handle(const PageCall& call, commands::Reply reply) {
  // Asked before the name is looked at, so a refused call gets the gate's error even when no such
  // command exists.
  if (auto allowed = gate_(call.window_label, call.page_url, call.command); !allowed) {
    reply(base::Err{allowed.error()});
    return;
  }
  if (!call.command.starts_with(PluginPrefix)) {
    dispatcher_.dispatch(call.command, call.args_json, std::move(reply));
    return;
  }
  // "plugin:window|show" becomes "window|show"; the view points into call.command, so it is good
  // only while call lives.
  const std::string_view service = std::string_view(call.command).substr(PluginPrefix.size());
  if (service == "app|version") {
    reply(model::Json(std::string(base::AppVersion)));
  } else if (service == "app|name") {
    reply(model::Json(std::string(ProductName)));
  } else if (service == "window|minimize") {
    window_.minimize();
    // A null value still counts as success: the page's promise resolves with null.
    reply(model::Json(nullptr));
  } else if (service == "window|toggle_maximize" || service == "window|internal_toggle_maximize") {
    // The page script sends the internal name on a second press over the drag region; both names
    // act alike.
    window_.toggle_maximize();
    reply(model::Json(nullptr));
  } else if (service == "window|start_dragging") {
    window_.start_dragging();
    reply(model::Json(nullptr));
  } else if (service == "window|show") {
    window_.show();
    reply(model::Json(nullptr));
  } else if (service == "window|unminimize") {
    window_.unminimize();
    reply(model::Json(nullptr));
  } else if (service == "window|set_focus") {
    window_.focus();
    reply(model::Json(nullptr));
  } else if (service == "window|close") {
    // Answered first: the close ends the program.
    reply(model::Json(nullptr));
    window_.close();
  } else {
    reply(base::Err{command_not_found(call.command)});
  }
}

}  // namespace tavrin::shell
