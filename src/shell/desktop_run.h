#pragma once

// The desktop program's run: the core with its shared state, the application context built on a
// thread of its own, the window "main", the start-up once before any call is answered, and the UI
// loop for the rest of the program's life. It never returns: closing the window ends the process
// with 0, every fatal error with 101 after its message.

#include <functional>
#include <memory>

#include "app/core.h"
#include "commands/dispatcher.h"
#include "shell/page_calls.h"
#include "shell/window_ops.h"

namespace tavrin::shell {

// What the composition supplies: the gate of the page's calls and the command table over the
// core and the window.
struct DesktopParts {
  CallGate gate;
  std::function<std::unique_ptr<commands::Dispatcher>(app::Core&, WindowOps&)> make_dispatcher;
#ifdef TAVRIN_AUTOMATION
  // The page may be driven by a WebDriver session (test builds only).
  bool automation = false;
#endif
};

[[noreturn]] void run(DesktopParts parts);

// Ends the process at once with 101 after writing `message` to standard error and flushing the
// logs; no destructor runs while other threads may still use the state.
[[noreturn]] void exit_fatal(std::string_view message);

}  // namespace tavrin::shell
