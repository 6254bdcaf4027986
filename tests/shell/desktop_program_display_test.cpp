// The real program on the virtual display, over a data folder of the test's: its start-up order in
// its log, its window found by title, its tray registering with the test's own watcher and the
// menu's items acting, and a job that a quit left "spooling" taken up again at the next start.
// Closing the window is in desktop_window_display_test.cpp.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "queue/db.h"
#include "shell/status_watcher.h"
#include "state/app_settings.h"
#include "support/child_environment.h"
#include "support/string_pointers.h"
#include "support/temp_dir.h"
#include "support/unused_port.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "shell/x11_windows.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string TitleStart = "TAVRINPRINT ASSISTANT (";
// The computer's name as the program reads it; the stored service name differs from it on purpose.
constexpr std::string_view ComputerName = "FRONT-DESK-7";
const std::string ItemPath = "/org/ayatana/NotificationItem/tavrinprint_assistant";

// The program as a process over a data folder of its own: no multicast, the certificate address on a
// closed loopback port, a computer name of the test's, its output in a log file per start.
class DesktopProgram {
 public:
  DesktopProgram() { fs::create_directories(home_ / "data" / "tavrinprint-assistant"); }
  ~DesktopProgram() { kill(); }
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  fs::path store_path() const { return home_ / "data" / "tavrinprint-assistant" / "queue.db"; }

  // Settings on a port of the test's, and no printer seeding from the system's default printer.
  void seed(const std::vector<model::PrintJob>& jobs) const {
    auto db = queue::db::open_queue_db_at(store_path());
    ASSERT_TRUE(db) << db.error().debug();
    auto settings = state::AppSettings::defaults("TEST-BOOTH");
    settings.port = unused_port();
    ASSERT_TRUE((*db)->save_app_settings(settings));
    ASSERT_TRUE((*db)->mark_printers_initialized());
    const std::vector<std::uint8_t> photo{0xFF, 0xD8, 0xFF, 0xD9};
    for (const auto& job : jobs) ASSERT_TRUE((*db)->insert_job(job, photo));
  }

  void start() {
    ++starts_;
    auto env_text = child_environment(
        {"HOME=" + home_.path().string(), "XDG_DATA_HOME=" + (home_ / "data").string(),
         "COMPUTERNAME=" + std::string(ComputerName), "TAVRIN_MDNS=off", "TAVRIN_BRIDGE_CERT_URL=http://127.0.0.1:1/"},
        {"APPDATA", "TAVRIN_QUEUE_DB_PATH"});
    auto env = pointers_to(env_text);
    std::string program = TAVRIN_DESKTOP_PROGRAM;
    std::vector<char*> argv{program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log_path = log().string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
  }

  // The exit code, once the process has ended by itself within the deadline.
  std::optional<int> wait_exit() {
    int status = 0;
    const bool ended = spin_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 60s);
    if (!ended) return std::nullopt;
    pid_ = 0;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

  void kill() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  fs::path log() const { return home_ / ("program-" + std::to_string(starts_) + ".log"); }
  std::string log_text() const {
    std::ifstream in(log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  TempDir home_;
  pid_t pid_ = 0;
  int starts_ = 0;
};

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Where `line` first stands in `log`; npos when it does not.
std::size_t at(const std::string& log, std::string_view line) { return log.find(line); }

class DesktopProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The toolkit makes and drops windows of its own while the test walks the tree: a window gone
    // between the listing and the question about it is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // The program's window once it is mapped under its full title.
  std::optional<Window> wait_for_window() {
    std::optional<Window> window;
    spin_until(
        [&] {
          window = find_window(display_, TitleStart);
          return window && viewable(display_, *window);
        },
        60s);
    return window;
  }

  Display* display_ = nullptr;
  DesktopProgram program_;
};

TEST_F(DesktopProgramTest, StartsInOrderWithItsWindowAndTrayWhoseItemsShowAndQuit) {
  Watcher watcher;
  ASSERT_TRUE(spin_until([&] { return watcher.owned; }));
  program_.seed({});
  program_.start();

  const auto window = wait_for_window();
  ASSERT_TRUE(window) << program_.log_text();
  char* name = nullptr;
  ASSERT_NE(XFetchName(display_, *window, &name), 0);
  const std::string title = name;
  XFree(name);
  EXPECT_EQ(title, TitleStart + std::string(ComputerName) + ")");

  ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }, 60s)) << program_.log_text();
  EXPECT_EQ(watcher.registered.front(), ItemPath);
  EXPECT_EQ(watcher.property(ItemPath, "Title"), "TavrinPrint Assistant");
  EXPECT_EQ(watcher.property(ItemPath, "Status"), "Active");
  const auto items = watcher.menu(ItemPath + "/Menu");
  ASSERT_EQ(items.size(), 2U);
  ASSERT_TRUE(items.contains("Show TavrinPrint Assistant"));
  ASSERT_TRUE(items.contains("Quit"));

  // The start-up order as the log tells it: nothing in the activity log before "Ready to print",
  // then the LAN service, whose announcer is switched off here.
  const std::string announcer = "Failed to auto-start mDNS announcer: ";
  ASSERT_TRUE(spin_until([&] { return at(program_.log_text(), announcer) != std::string::npos; }, 60s))
      << program_.log_text();
  const std::string log = program_.log_text();
  const auto ready = at(log, "[Activity] Ready to print");
  const auto listening = at(log, "HTTP server started automatically on 0.0.0.0:");
  EXPECT_EQ(at(log, "[Activity]"), ready) << log;
  EXPECT_LT(ready, listening) << log;
  EXPECT_LT(listening, at(log, announcer)) << log;

  auto click = [&](const char* label) {
    GVariant* reply = watcher.call(ItemPath + "/Menu", "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", items.at(label), "clicked", g_variant_new_int32(0), 0U));
    if (reply != nullptr) g_variant_unref(reply);
  };

  // Unmapped behind the program's back, as a minimise does without a window manager.
  XUnmapWindow(display_, *window);
  XFlush(display_);
  ASSERT_TRUE(spin_until([&] { return !viewable(display_, *window); }));
  click("Show TavrinPrint Assistant");
  EXPECT_TRUE(spin_until([&] { return viewable(display_, *window); })) << "the window did not come back";

  click("Quit");
  EXPECT_EQ(program_.wait_exit(), std::optional<int>(0)) << program_.log_text();
}

TEST_F(DesktopProgramTest, AJobLeftSpoolingByAQuitIsTakenUpAgainAtTheNextStart) {
  auto job = model::PrintJob::create("127.0.0.1", "booth.jpg", 1, model::CutMode{}, std::nullopt);
  job.status = model::JobStatus::Spooling;
  job.assigned_printer = "printer-gone";
  program_.seed({job});
  program_.start();
  ASSERT_TRUE(wait_for_window()) << program_.log_text();

  // Back to pending, the worker claims it again; its printer is not in the pool, so it fails there.
  auto db = queue::db::open_queue_db_at(program_.store_path());
  ASSERT_TRUE(db) << db.error().debug();
  std::optional<model::PrintJob> row;
  const bool ended = spin_until(
      [&] {
        auto rows = (*db)->list_job_rows();
        if (!rows || rows->size() != 1) return false;
        row = rows->front();
        return row->status != model::JobStatus::Spooling && row->status != model::JobStatus::Pending;
      },
      60s);
  ASSERT_TRUE(ended) << program_.log_text();
  EXPECT_EQ(row->status, model::JobStatus::Failed);
  EXPECT_EQ(row->error_message, "Assigned printer 'printer-gone' was not found in the configured printer pool");
  const std::string log = program_.log_text();
  EXPECT_LT(at(log, "[Activity] Ready to print"), at(log, "Job " + job.id + " failed: Assigned printer")) << log;
}

}  // namespace
}  // namespace tavrin::testing
