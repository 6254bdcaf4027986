#pragma once

// What the program does with its window, apart from the toolkit: the start-up and the tray bring
// it forward, the page's title bar buttons minimise, maximise and close it, and the print dialogs
// take it as their owner. All of it runs on the UI thread.

#include <cstdint>
#include <string_view>

namespace tavrin::shell {

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void set_title(std::string_view title) = 0;
  virtual void show() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  // Moves the window with the pointer from the page's last button press; nothing without one.
  virtual void start_dragging() = 0;
  // The toolkit's window, for dialogs owned by it; null when there is none.
  virtual void* native_handle() = 0;
  // Its X11 window id, to place other programs' windows over it; 0 off X11.
  virtual std::uint64_t x11_window_id() = 0;
};

// The bring-forward order: show, unminimise, focus (a window unmapped without a window manager is
// mapped again only by the last two).
inline void bring_forward(WindowOps& window) {
  window.show();
  window.unminimize();
  window.focus();
}

}  // namespace tavrin::shell
