// Placing another program's window over ours, on a real X server. Without a window manager the
// test keeps the client list itself, as a window manager would.

#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string_view>
#include <vector>

#include "platform/window_centring.h"
#include "printer/printer_dialog.h"

namespace tavrin::platform {
namespace {

// Each test has a connection of its own, while the code under test is handed only window ids.
// Whatever the fixture asks of the server must therefore have been carried out before that code
// looks, which is why the helpers that change something end with sync().
class WindowCentringOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection_), 0) << "no display";
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }
  void TearDown() override {
    // The list is a property of the root window, so destroying the test's windows would not remove
    // it. Emptied here, it leaves no ids of dead windows to a later test.
    set_client_list({});
    for (const auto window : windows_) xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }

  xcb_atom_t atom(std::string_view name) {
    // The 0 asks the server to create the atom when nobody has used the name yet, as can happen
    // without a window manager.
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    // xcb replies are allocated with malloc and belong to the caller; free accepts the null of a
    // failed request.
    std::free(reply);
    return atom;
  }

  // A mapped top-level window; with `pid`, it carries _NET_WM_PID.
  xcb_window_t window(int x, int y, int width, int height, std::uint32_t pid = 0, bool map = true) {
    const xcb_window_t id = xcb_generate_id(connection_);
    // Override-redirect keeps a window manager from placing or reparenting the window, so the
    // coordinates given here are the ones it starts with.
    const std::uint32_t override_redirect[] = {1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, override_redirect);
    if (pid != 0) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    if (map) xcb_map_window(connection_, id);
    windows_.push_back(id);
    sync();
    return id;
  }

  // Replaces the whole list; an empty vector leaves the property present with no entries.
  void set_client_list(const std::vector<xcb_window_t>& windows) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                        32, static_cast<std::uint32_t>(windows.size()), windows.data());
    sync();
  }

  // Translates the window's own origin into root coordinates, so the answer does not depend on its
  // parent. Without a reply the test is marked failed and a default position is returned.
  WindowPosition position(xcb_window_t window) {
    auto* reply = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0), nullptr);
    EXPECT_NE(reply, nullptr);
    const WindowPosition at = reply != nullptr ? WindowPosition{reply->dst_x, reply->dst_y} : WindowPosition{};
    std::free(reply);
    return at;
  }

  // A round trip: the server handles one connection's requests in order, so once this reply is
  // here the earlier ones have been processed. The reply itself is of no interest.
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::vector<xcb_window_t> windows_;
};

TEST_F(WindowCentringOnX11, TheProgramsVisibleWindowIsMovedOverOursByTheConfigureCentring) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  // Carries no pid and stays off the client list, so it is no candidate itself.
  const xcb_window_t main = window(100, 50, 800, 600);
  // Not this program's, hidden, and too small: each is passed over.
  const xcb_window_t stranger = window(0, 0, 300, 200, pid + 1);
  const xcb_window_t hidden = window(0, 0, 300, 200, pid, false);
  const xcb_window_t tiny = window(0, 0, 100, 400, pid);
  // The odd width shows the truncation: x is 100 + (800 - 301) / 2 = 349 and y is 50 + (600 - 200)
  // / 2 = 250.
  const xcb_window_t dialog = window(10, 20, 301, 200, pid);
  // The dialog comes last, behind the three windows that must be passed over.
  set_client_list({stranger, hidden, tiny, dialog});

  const auto centring = printer::dialog::dialog_centring_over({.toolkit_window = nullptr, .x11_window = main});
  ASSERT_TRUE(centring);
  std::atomic<bool> done{false};
  // The task holds `done` by reference. The future's destructor waits for the task, and `done` is
  // declared first, so the flag outlives its reader even when an assertion leaves the test early.
  auto run = std::async(std::launch::async, [&] { centring(static_cast<pid_t>(pid), done); });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  EXPECT_EQ(position(dialog), (WindowPosition{.x = 349, .y = 250}));
  EXPECT_EQ(position(stranger), (WindowPosition{.x = 0, .y = 0}));
  EXPECT_EQ(position(hidden), (WindowPosition{.x = 0, .y = 0}));
  EXPECT_EQ(position(tiny), (WindowPosition{.x = 0, .y = 0}));
}

TEST_F(WindowCentringOnX11, AWindowThatAppearsLaterIsStillFound) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  const xcb_window_t main = window(0, 0, 1000, 800);
  set_client_list({});
  std::atomic<bool> done{false};
  auto run = std::async(std::launch::async, [&] { center_helper_dialog_thread(done, main, static_cast<pid_t>(pid)); });
  const xcb_window_t dialog = window(0, 0, 400, 300, pid);
  // Listed only once it exists and carries its pid. The expected place is (1000 - 400) / 2 = 300
  // by (800 - 300) / 2 = 250.
  set_client_list({dialog});
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(position(dialog), (WindowPosition{.x = 300, .y = 250}));
}

TEST_F(WindowCentringOnX11, TheDoneFlagIsReadBeforeEveryAttempt) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  const xcb_window_t main = window(0, 0, 800, 600);
  // Apart from the flag this window qualifies: right pid, mapped, listed and large enough.
  // Centring would have put it at 200, 150, so staying at 0, 0 shows that no attempt was made.
  const xcb_window_t dialog = window(0, 0, 400, 300, pid);
  set_client_list({dialog});
  // The program has already exited: its window is left where it is.
  std::atomic<bool> done{true};
  auto run = std::async(std::launch::async, [&] { center_helper_dialog_thread(done, main, static_cast<pid_t>(pid)); });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(position(dialog), (WindowPosition{.x = 0, .y = 0}));
}

TEST_F(WindowCentringOnX11, CenterWindowMovesOnlyAWindowLargeEnough) {
  const xcb_window_t over = window(0, 0, 600, 600);
  const xcb_window_t narrow = window(5, 5, 100, 400);
  // Large enough both ways, so it goes to (600 - 200) / 2 = 200 and (600 - 160) / 2 = 220; the
  // narrow one fails on its width although its height would do.
  const xcb_window_t fine = window(5, 5, 200, 160);
  EXPECT_FALSE(center_window(narrow, over));
  EXPECT_EQ(position(narrow), (WindowPosition{.x = 5, .y = 5}));
  EXPECT_TRUE(center_window(fine, over));
  EXPECT_EQ(position(fine), (WindowPosition{.x = 200, .y = 220}));
  EXPECT_FALSE(center_window(0, over));
  EXPECT_FALSE(center_window(fine, 0));
  EXPECT_FALSE(center_window(0x7ffffff0, over));  // no such window
}

}  // namespace
}  // namespace tavrin::platform
