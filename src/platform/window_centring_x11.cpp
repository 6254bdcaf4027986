// X11 through XCB: every request's error comes back as a value on this connection, whereas Xlib
// reports errors through one process-wide handler (the toolkit's, in the program) whose default
// ends the process. Windows of another program may vanish between two requests at any time.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/window_centring.h"

namespace tavrin::platform {
namespace {

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Replies are malloc'd, so they are released with free. A failed request gives a null reply, which
// passes through as an empty pointer for the caller to test.
template <class Reply>
ReplyPtr<Reply> own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

class Display {
 public:
  static std::unique_ptr<Display> open() {
    int screen_number = 0;
    // xcb_connect does not return null: a failed connection is an object in an error state that
    // still has to be disconnected.
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection) != 0) {
      xcb_disconnect(connection);
      return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display string can name a screen other than the first, so its root is found by stepping
    // through the list.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
      xcb_disconnect(connection);
      return nullptr;
    }
    return std::unique_ptr<Display>(new Display(connection, screens.data->root));
  }

  ~Display() { xcb_disconnect(connection_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  std::optional<WindowRect> rect(xcb_window_t window) const {
    auto geometry = own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return std::nullopt;
    // The geometry's own x and y are relative to the parent, which may be the window manager's
    // frame. Translating the window's (0, 0) to the root gives screen coordinates: in a frame at
    // (300, 200), below a 24-pixel title bar, that is (300, 224).
    auto origin = own(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!origin) return std::nullopt;
    return WindowRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  }

  bool move(xcb_window_t window, WindowPosition to) const {
    // The values follow the order of the mask bits, x before y. A negative position travels as its
    // two's complement, so -10 is sent as 4294967286.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(to.x), static_cast<std::uint32_t>(to.y)};
    // Waits until the server has handled the request; null means that it raised no error.
    xcb_generic_error_t* error = xcb_request_check(
        connection_,
        xcb_configure_window_checked(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values));
    std::free(error);
    return error == nullptr;
  }

  bool center(xcb_window_t window, xcb_window_t over) const {
    if (window == XCB_NONE || over == XCB_NONE) return false;
    const auto over_rect = rect(over);
    if (!over_rect) return false;
    const auto window_rect = rect(window);
    if (!window_rect) return false;
    // A 400x300 window over one of 1200x800 at (100, 50) gets x = 100 + 400 and y = 50 + 250, so
    // it moves to (500, 300).
    const auto to = centred_position(*window_rect, *over_rect);
    return to && move(window, *to);
  }

  bool is_viewable(xcb_window_t window) const {
    auto attributes =
        own(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    // Viewable also requires the window's ancestors to be mapped. A window that has vanished gives
    // no reply and counts as not viewable.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  std::optional<std::uint32_t> pid_of(xcb_window_t window) const {
    if (wm_pid_ == XCB_NONE) return std::nullopt;
    auto property = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, wm_pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A missing property has format 0, and the length is in bytes, so 4 stands for one whole
    // 32-bit value.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4) {
      return std::nullopt;
    }
    std::uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(property.get()), sizeof pid);
    return pid;
  }

  // The window manager's list of managed top-level windows, oldest first.
  std::vector<xcb_window_t> client_windows() const {
    std::vector<xcb_window_t> windows;
    if (client_list_ == XCB_NONE) return windows;
    constexpr std::uint32_t MaxWindows = 65536;
    auto property = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, client_list_, XCB_ATOM_WINDOW, 0, MaxWindows), nullptr));
    if (!property || property->format != 32) return windows;
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(property.get())) / 4;
    windows.resize(count);
    if (count > 0) std::memcpy(windows.data(), xcb_get_property_value(property.get()), count * 4);
    return windows;
  }

  // One attempt: the first visible window of `pid` that can be centred is centred.
  bool center_window_of(pid_t pid, xcb_window_t over) const {
    for (const xcb_window_t window : client_windows()) {
      if (!is_viewable(window)) continue;
      const auto owner = pid_of(window);
      if (!owner || *owner != static_cast<std::uint32_t>(pid)) continue;
      // A window of the process that is too small or has just vanished does not end the search;
      // the next one is tried.
      if (center(window, over)) return true;
    }
    return false;
  }

 private:
  // Members are initialised in declaration order and atom uses connection_, so the two atom fields
  // have to stay declared after it.
  Display(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root), client_list_(atom("_NET_CLIENT_LIST")), wm_pid_(atom("_NET_WM_PID")) {}

  xcb_atom_t atom(std::string_view name) const {
    auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    // XCB_NONE marks a failed lookup; client_windows and pid_of then return nothing without asking
    // the server.
    return reply ? reply->atom : XCB_NONE;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t client_list_;
  xcb_atom_t wm_pid_;
};

}  // namespace

bool center_window(std::uint64_t window, std::uint64_t over) {
  if (window == 0 || over == 0) return false;
  auto display = Display::open();
  return display && display->center(static_cast<xcb_window_t>(window), static_cast<xcb_window_t>(over));
}

// 160 attempts 25 ms apart give the dialog about four seconds to appear, plus the time the
// requests take. One connection and its atoms serve the whole search. done is read once per round,
// so stopping can take an interval.
void center_helper_dialog_thread(const std::atomic<bool>& done, std::uint64_t over, pid_t pid) {
  if (pid == 0 || over == 0) return;
  const auto display = Display::open();
  if (!display) return;
  for (int attempt = 0; attempt < CentringAttempts; ++attempt) {
    if (done.load()) return;
    if (display->center_window_of(pid, static_cast<xcb_window_t>(over))) return;
    std::this_thread::sleep_for(CentringInterval);
  }
}

}  // namespace tavrin::platform
