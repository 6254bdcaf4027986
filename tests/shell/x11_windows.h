#pragma once

// Finding the program's window from outside, as a window manager or a user would, for the tests
// that run the real program on a virtual display. Include it after every other header: Xlib
// defines macros (None, Status, Bool) that other headers use as names.

#include <optional>
#include <string>
#include <string_view>

#include <X11/Xlib.h>

namespace tavrin::testing {

// The top-level window whose name begins with `title`, if there is one.
inline std::optional<Window> find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::string_view(name).starts_with(title)) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace tavrin::testing
