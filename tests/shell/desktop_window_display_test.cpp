// The program on the virtual display: its window appears titled with the computer's name, and closing it as a window
// manager would (WM_DELETE_WINDOW) ends the process with 0.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/child_environment.h"
#include "support/string_pointers.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "shell/x11_windows.h"

namespace {

using tavrin::testing::child_environment;
using tavrin::testing::find_window;

// Sends the message a window manager sends for its close button: the protocol in the first slot
// and a timestamp in the second. With format 32 the data is read as longs. An empty event mask
// delivers the event to the client that created the window.
void send_delete(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // XSendEvent only queues the request; the flush puts it on its way.
  XFlush(display);
}

TEST(DesktopWindow, ClosingTheWindowEndsTheProgramWithZero) {
  const tavrin::testing::TempDir home;
  auto env_text = child_environment(
      {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(), "TAVRIN_MDNS=off"}, {"APPDATA"});
  // Holds pointers into env_text, which therefore has to stay alive and unchanged until the spawn.
  auto env = tavrin::testing::pointers_to(env_text);
  std::string program = TAVRIN_DESKTOP_PROGRAM;
  std::vector<char*> argv{program.data(), nullptr};
  // Opened before the program is started, so a failure here leaves no process behind.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.data()), 0);
  std::optional<Window> window;
  // The predicate stores what it finds, so window holds a value whenever appeared is true. Only
  // the title's start is searched for, as the computer's name follows it.
  const bool appeared = tavrin::testing::wait_for(
      [&] { return (window = find_window(display, "TAVRINPRINT ASSISTANT (")).has_value(); }, std::chrono::seconds(60));
  int status = 0;
  if (!appeared) {
    // FAIL returns from the test, so the child is killed and reaped first.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    XCloseDisplay(display);
    FAIL() << "the window did not appear";
  }
  send_delete(display, *window);
  XCloseDisplay(display);
  pid_t ended = 0;
  // With WNOHANG waitpid gives 0 while the program runs and its pid once it has ended, which also
  // reaps it.
  const bool exited = tavrin::testing::wait_for([&] { return (ended = waitpid(pid, &status, WNOHANG)) == pid; },
                                                std::chrono::seconds(60));
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end";
  }
  // Death by a signal ends the wait as well, so a normal exit is established before the code is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
