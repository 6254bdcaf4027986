#pragma once

// What the window's commands work with in the real program: the print host, the updater over
// libcurl, the restart in place, and the printer dialogs over the window.

#include <memory>

#include "app/core.h"
#include "commands/dispatcher.h"
#include "shell/window_ops.h"
#include "updater/restart.h"

namespace tavrin {

// Everything made here lives as long as the process, which ends with _exit and never unwinds
// past it; task commands may still be running on the core's pool at that moment.
std::unique_ptr<commands::Dispatcher> make_program_dispatcher(app::Core& core, shell::WindowOps& window,
                                                              const updater::ProgramImage& image);

}  // namespace tavrin
