#pragma once

// Placing a window over another: our own dialogs, and the external program's dialog, which only
// shows up as a window of its process. The X11 calls each use a display connection of their own
// (the DISPLAY of the environment), never the toolkit's, so that any thread may make them.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tavrin::platform {

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowPosition {
  int x = 0;
  int y = 0;
  bool operator==(const WindowPosition&) const = default;
};

// A window smaller than this either way is not laid out yet and is left where it is.
inline constexpr int MinCentredSide = 150;
// How long the external program's dialog is looked for: this many attempts, one per interval.
inline constexpr int CentringAttempts = 160;
inline constexpr std::chrono::milliseconds CentringInterval{25};

// Where `window` goes so that it sits centred over `over`; none when `window` is too small.
std::optional<WindowPosition> centred_position(const WindowRect& window, const WindowRect& over);

// Moves the X11 window `window` to the centre of `over`; true when it was moved. False when
// either id is 0, either window cannot be measured, or `window` is too small.
bool center_window(std::uint64_t window, std::uint64_t over);

// The body of a thread: looks for a visible top-level window of process `pid` (the window
// manager's client list and each window's _NET_WM_PID) and centres the first one that can be
// centred over `over`, trying once per interval until it succeeds, `done` is set, or the attempts
// run out. Does nothing when `pid` or `over` is 0.
void center_helper_dialog_thread(const std::atomic<bool>& done, std::uint64_t over, pid_t pid);

}  // namespace tavrin::platform
