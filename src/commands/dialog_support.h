#pragma once

// What the dialog commands share: whether the dialogs are there, the window they open over, and
// how a failure of the blocking work becomes the call's error.

#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/command_services.h"
#include "platform/print_dialogs.h"

namespace tavrin::commands::dialog_support {

// The answer of a dialog command whose dialogs this program was built without.
std::string not_available_text(std::string_view command);

bool dialogs_available(const DialogServices& dialogs);

// The main window as the dialogs' owner, asked for on the GUI thread; the calling thread waits,
// so it must not be the GUI thread. No window, or a GUI thread that does not answer: no owner.
platform::OwnerWindow owner_window(const DialogServices& dialogs);

// Runs the dialog work on the calling thread of the blocking pool; an escaping exception is the
// task's failure.
template <class Work>
auto blocking_task(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Err{fmt::format("Task execution error: {}", e.what())};
  } catch (...) {
    return Err{std::string("Task execution error: unknown exception")};
  }
}

}  // namespace tavrin::commands::dialog_support
