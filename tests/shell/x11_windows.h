#pragma once

// Finding the program's window from outside, as a window manager or a user would, for the tests
// that run the real program on a virtual display. Include it after every other header: Xlib
// defines macros (None, Status, Bool) that other headers use as names.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <X11/Xatom.h>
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

// The window property `name` as a list of 32-bit items (windows or atoms); empty when unset.
inline std::vector<unsigned long> window_list_property(Display* display, Window window, const char* name, Atom type) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  const Atom property = XInternAtom(display, name, False);
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format, &count, &left,
                         &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands 32-bit items as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);  // NOLINT(*-reinterpret-cast)
    items.assign(values, values + count);                               // NOLINT(*-pointer-arithmetic)
  }
  if (data != nullptr) XFree(data);
  return items;
}

// Under a window manager, which puts each window into a frame of its own: the managed window whose
// name begins with `title`, from the manager's client list.
inline std::optional<Window> find_managed_window(Display* display, const std::string& title) {
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::optional<Window> found;
  for (const auto client : window_list_property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
    char* name = nullptr;
    if (XFetchName(display, client, &name) != 0 && name != nullptr) {
      if (std::string_view(name).starts_with(title)) found = client;
      XFree(name);
    }
    if (found) break;
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

// The names of the window's _NET_WM_STATE atoms ("_NET_WM_STATE_HIDDEN", ...).
inline std::set<std::string> window_states(Display* display, Window window) {
  std::set<std::string> names;
  for (const auto atom : window_list_property(display, window, "_NET_WM_STATE", XA_ATOM)) {
    char* name = XGetAtomName(display, atom);
    if (name != nullptr) {
      names.insert(name);
      XFree(name);
    }
  }
  return names;
}

}  // namespace tavrin::testing
