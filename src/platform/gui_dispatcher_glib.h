#pragma once

// The GUI dispatcher over the GLib main context that the GUI thread runs (GTK's main loop).

#include <memory>

#include "platform/gui_dispatcher.h"

namespace tavrin::platform {

// Call on the GUI thread: it becomes the dispatcher's GUI thread, and its thread-default main
// context (GTK's default context) runs the posted work. Work is always queued, never run inline.
std::unique_ptr<GuiDispatcher> make_glib_gui_dispatcher();

}  // namespace tavrin::platform
