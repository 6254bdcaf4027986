// The real program's page driven over WebDriver on the virtual display: the start as the page sees
// it, a booth's upload followed in the page to the paper (the real scheduler with a raw queue on the
// test backend), and the title bar's own buttons acting on the real X window under a real window
// manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/photos.h"
#include "integration/child_process.h"
#include "integration/cups_test.h"
#include "shell/driven_page.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names; below them a
// status is a Result<void>.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "shell/x11_windows.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

const std::string TitleStart = "TAVRINPRINT ASSISTANT (";
// The message of each entry of the dashboard's activity log (after its time and level).
const std::string ActivityMessages = "[role=log] p > span:last-child";

class PrintingPageTest : public CupsTest {
 protected:
  DrivenPage page_;
  TempDir photos_;
};

TEST_F(PrintingPageTest, TheStartAndABoothUploadAreFollowedInThePageToThePaper) {
  auto queue = session().add_queue("page");
  ASSERT_TRUE(queue) << queue.error();
  session().keep_jobs_apart(*queue);
  model::ConfiguredPrinter printer;
  printer.id = "printer-booth";
  printer.alias = "Booth Printer";
  printer.system_name = *queue;
  printer.paper_size = "4x6";
  printer.enabled = true;
  auto settings = state::AppSettings::defaults("PAGE-BOOTH");
  settings.port = unused_port();
  settings.poll_interval_secs = 1;
  ASSERT_TRUE(page_.seed({printer}, settings));
  const auto opened = page_.open();
  ASSERT_TRUE(opened) << opened.error() << "\n" << page_.logs();

  // The start as the page sees it, through the program's own commands and on screen.
  const auto status = page_.invoke("get_server_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->value("is_running", false), true) << status->dump();
  EXPECT_EQ(status->value("port", 0), settings.port) << status->dump();
  const auto start_log = page_.texts(ActivityMessages);
  ASSERT_TRUE(start_log) << start_log.error();
  ASSERT_FALSE(start_log->empty());
  EXPECT_EQ(start_log->front(), "Ready to print");

  // A booth's upload, as the LAN API takes it.
  const auto [code, body] =
      upload_photo(settings.port, write_photo(photos_.path(), 7, 600, 900), page_.home() / "curl.log");
  ASSERT_EQ(code, 200) << body;

  // The dashboard's latest jobs show the photo without a reload...
  std::vector<std::string> latest;
  EXPECT_TRUE(wait_for(
      [&] {
        auto shown = page_.texts("ul[aria-label='Print History'] li");
        if (shown) latest = *shown;
        return latest.size() == 1 && latest.front().find("photo-7.jpg") != std::string::npos;
      },
      60s))
      << (latest.empty() ? std::string("no job shown") : latest.front()) << "\n"
      << page_.logs();

  // ... the program's queue, read through the page's bridge, has it completed ...
  nlohmann::json job;
  EXPECT_TRUE(wait_for(
      [&] {
        auto jobs = page_.invoke("get_queue");
        if (!jobs || !jobs->is_array() || jobs->size() != 1) return false;
        job = jobs->front();
        return job.value("status", "") == "completed";
      },
      60s))
      << job.dump() << "\n"
      << page_.logs();
  EXPECT_EQ(job.value("filename", ""), "photo-7.jpg");
  EXPECT_EQ(job.value("assigned_printer", ""), "Booth Printer");

  // ... and so does the history tab, reached through its tab button.
  const auto tabs = page_.driver().find_all("nav[role='tablist'] button[role='tab']");
  ASSERT_TRUE(tabs) << tabs.error();
  ASSERT_EQ(tabs->size(), 4U);
  ASSERT_TRUE(page_.driver().click(tabs->at(2)));
  std::vector<std::string> rows;
  EXPECT_TRUE(wait_for(
      [&] {
        auto shown = page_.texts("table tbody tr");
        if (shown) rows = *shown;
        return rows.size() == 1 && rows.front().find("photo-7.jpg") != std::string::npos &&
               rows.front().find("Completed") != std::string::npos;
      },
      60s))
      << (rows.empty() ? std::string("no row") : rows.front());

  // The activity log kept "Ready to print" first, the print's entry after it.
  ASSERT_TRUE(page_.driver().click(tabs->at(0)));
  const std::string printing = "Printing photo-7.jpg to Booth Printer";
  std::vector<std::string> log;
  EXPECT_TRUE(wait_for(
      [&] {
        auto shown = page_.texts(ActivityMessages);
        if (shown) log = *shown;
        return std::find(log.begin(), log.end(), printing) != log.end();
      },
      60s))
      << ::testing::PrintToString(log);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Ready to print");

  // The photo reached the scheduler's queue and its backend.
  std::vector<std::vector<std::uint8_t>> received;
  ASSERT_TRUE(wait_for(
      [&] {
        received = session().job_outputs(*queue);
        return received.size() == 1 && read_printed(received.front()).has_value();
      },
      60s))
      << received.size() << " jobs received";
  const auto printed = read_printed(received.front());
  EXPECT_EQ(printed->mark, std::optional<std::uint32_t>(7));
}

// openbox on the test's display, started before the program so that its window is managed from
// the start: without a window manager, minimising and maximising do nothing.
class WindowManager {
 public:
  Result<void> start(Display* display, const std::filesystem::path& home) {
    ChildProcess::Options options;
    options.argv = {"/usr/bin/env", "HOME=" + home.string(), "openbox", "--sm-disable"};
    options.log = home / "openbox.log";
    auto spawned = ChildProcess::spawn(options);
    if (!spawned) return Err{spawned.error()};
    child_ = std::move(*spawned);
    const Window root = DefaultRootWindow(display);
    const bool running = wait_for(
        [&] {
          const auto check = window_list_property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
          return !check.empty() || !child_->is_running();
        },
        30s);
    if (!running || !child_->is_running()) return Err{std::string("openbox did not take the display")};
    return {};
  }

 private:
  std::unique_ptr<ChildProcess> child_;
};

class WindowPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    const auto managed = manager_.start(display_, page_.home());
    ASSERT_TRUE(managed) << managed.error();
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
  }

  // A click on the title bar's button named `label`.
  Result<void> click_button(const std::string& label) {
    auto button = page_.driver().find("header button[aria-label='" + label + "']");
    if (!button) return Err{button.error()};
    return page_.driver().click(*button);
  }

  // As a taskbar asks for a window back.
  void activate(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
  }

  Display* display_ = nullptr;
  DrivenPage page_;
  WindowManager manager_;
};

TEST_F(WindowPageTest, TheTitleBarButtonsMinimiseMaximiseAndCloseTheRealWindow) {
  // Indonesian, so the buttons are found by their Indonesian names and the log starts in Indonesian.
  auto settings = state::AppSettings::defaults("WINDOW-BOOTH");
  settings.port = unused_port();
  settings.language = "id";
  ASSERT_TRUE(page_.seed({}, settings));
  const auto opened = page_.open();
  ASSERT_TRUE(opened) << opened.error() << "\n" << page_.logs();

  const auto log = page_.texts(ActivityMessages);
  ASSERT_TRUE(log) << log.error();
  ASSERT_FALSE(log->empty());
  EXPECT_EQ(log->front(), "Siap mencetak");

  std::optional<Window> window;
  ASSERT_TRUE(wait_for(
      [&] {
        window = find_managed_window(display_, TitleStart);
        return window && viewable(*window);
      },
      60s))
      << page_.logs();
  char* name = nullptr;
  ASSERT_NE(XFetchName(display_, *window, &name), 0);
  const std::string title = name;
  XFree(name);
  EXPECT_EQ(title, TitleStart + std::string(DrivenComputerName) + ")");
  const auto maximised = [&] {
    const auto states = window_states(display_, *window);
    return states.contains("_NET_WM_STATE_MAXIMIZED_VERT") && states.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
  };
  const auto hidden = [&] { return window_states(display_, *window).contains("_NET_WM_STATE_HIDDEN"); };
  ASSERT_FALSE(maximised());

  {
    const auto clicked = click_button("Perbesar / Pulihkan");
    ASSERT_TRUE(clicked) << clicked.error();
  }
  EXPECT_TRUE(wait_for(maximised, 30s)) << "the window was not maximised";
  {
    const auto clicked = click_button("Perbesar / Pulihkan");
    ASSERT_TRUE(clicked) << clicked.error();
  }
  EXPECT_TRUE(wait_for([&] { return !maximised(); }, 30s)) << "the window stayed maximised";

  // The driver may answer a click only once the page has drawn again, which a minimised window
  // does not: the click runs beside the test, which brings the window back.
  auto minimising = std::async(std::launch::async, [&] { return click_button("Perkecil"); });
  EXPECT_TRUE(wait_for([&] { return hidden() && !viewable(*window); }, 30s)) << "the window was not minimised";
  activate(*window);
  ASSERT_TRUE(wait_for([&] { return !hidden() && viewable(*window); }, 30s)) << "the window did not come back";
  const auto minimised = minimising.get();
  EXPECT_TRUE(minimised) << minimised.error();

  // The program ends within the click, so the driver answers it with an error of its own.
  static_cast<void>(click_button("Tutup TavrinPrint Assistant"));
  EXPECT_EQ(page_.wait_exit(60s), std::optional<int>(0)) << page_.logs();
}

}  // namespace
}  // namespace tavrin::testing
