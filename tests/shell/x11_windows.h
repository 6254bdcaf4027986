#pragma once

// Finding the program's window from outside, as a window manager or a user would, for the tests
// that run the real program on a virtual display. Include it after every other header: Xlib
// defines macros (None, Status, Bool) that other headers use as names.

#include <optional>
#include <string>
#include <string_view>

#include <X11/Xlib.h>

namespace tavrin::testing {

// The top-level window whose name begins with `title`, if there is one. The toolkit makes and drops
// windows of its own while the tree is walked: a window gone between the listing and the question
// about its name is skipped, not an error (Xlib's default handler would end the test process).
inline std::optional<Window> find_window(Display* display, const std::string& title) {
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
        if (std::string_view(name).starts_with(title)) found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
  }
  // Every error of the walk has arrived before the usual handler is back.
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

}  // namespace tavrin::testing
