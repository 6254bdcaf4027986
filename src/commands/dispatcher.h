#pragma once

// The seam between the window's page bridge and the program's commands: a call is a command name
// as the page sent it and the JSON text of its one argument object; the answer is a JSON value or
// an error text. The window layer knows nothing of what the commands do, and the commands know
// nothing of GTK.

#include <functional>
#include <string_view>

#include "base/result.h"
#include "model/strict_json.h"

namespace tavrin::commands {

// Called exactly once per call, from whichever thread finished the command: the GTK thread for
// the commands answered at once, a runtime thread for the task commands. The window layer posts
// the answer back to its own thread.
using Reply = std::function<void(base::Result<model::Json>)>;

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // `args_json` is the text of the call's argument object ("{}" when the page sent none). The
  // permission check has happened before this is called.
  virtual void dispatch(std::string_view name, std::string_view args_json, Reply reply) = 0;
};

}  // namespace tavrin::commands
