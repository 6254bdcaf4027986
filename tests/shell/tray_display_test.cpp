// The tray icon on the test's private session bus: the test owns the StatusNotifier watcher name,
// sees the item register, reads its title and status, and drives its menu through the dbusmenu
// interface as a panel would.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/tray_icon.h"
#include "platform/webview_window.h"
#include "shell/status_watcher.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

using testing::spin_until;
using testing::Watcher;

// Opens the display once for the suite, before its first test. The icon file test further down is
// a plain TEST because it touches only the file system.
class TrayDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto opened = open_display();
    ASSERT_TRUE(opened) << opened.error();
  }
};

TEST_F(TrayDisplayTest, TheItemRegistersWithTheWatcherAndItsMenuActs) {
  Watcher watcher;
  // The name has to be owned before the tray is created, so that the item finds a watcher to
  // register with.
  ASSERT_TRUE(spin_until([&] { return watcher.owned; }));

  testing::TempDir data;
  // The bytes are no real image: the checks below read the item's D-Bus side and never look at the
  // drawn icon.
  const auto icon = write_tray_icon(data.path(), "\x89PNG not really");
  ASSERT_TRUE(icon) << icon.error();
  std::vector<std::string> chosen;
  TrayOptions options;
  options.icon_path = *icon;
  options.texts = shell::tray_menu_texts(true);
  // `chosen` is declared before `tray`, so it is still there for as long as the tray can call
  // back. The id is a view and is copied into a string of its own.
  options.on_menu = [&](std::string_view id) { chosen.emplace_back(id); };
  auto tray = create_tray_icon(options);
  ASSERT_TRUE(tray) << tray.error();

  // Until the item registers, the watcher has no sender to address, so no property can be read
  // before this wait.
  ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
  const std::string path = "/org/ayatana/NotificationItem/tavrinprint_assistant";
  EXPECT_EQ(watcher.registered.front(), path);
  EXPECT_EQ(watcher.property(path, "Title"), "TavrinPrint Assistant");
  EXPECT_EQ(watcher.property(path, "Status"), "Active");
  const std::string menu_path = watcher.property(path, "Menu");
  EXPECT_EQ(menu_path, path + "/Menu");

  // The labels are the Indonesian ones that `tray_menu_texts(true)` gave; they serve as keys to
  // the numeric ids that the events below need.
  const auto items = watcher.menu(menu_path);
  ASSERT_EQ(items.size(), 2U);
  ASSERT_TRUE(items.contains("Tampilkan TavrinPrint Assistant"));
  ASSERT_TRUE(items.contains("Keluar"));

  for (const char* label : {"Tampilkan TavrinPrint Assistant", "Keluar"}) {
    // The arguments are the item's id, the event's name, its data and a timestamp. The number 0
    // only fills the data slot, which must hold some variant.
    GVariant* reply = watcher.call(menu_path, "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", items.at(label), "clicked", g_variant_new_int32(0), 0U));
    if (reply != nullptr) g_variant_unref(reply);
  }
  // A reply to `Event` does not by itself show that `on_menu` has run, so the choices are awaited
  // separately. Their order must follow the clicks, show before quit.
  ASSERT_TRUE(spin_until([&] { return chosen.size() == 2; }));
  EXPECT_EQ(chosen, (std::vector<std::string>{"show", "quit"}));
}

TEST(TrayIcon, TheIconFileIsWrittenOnceAndReplacedWhenItDiffers) {
  testing::TempDir data;
  // The `icons` folder is not there yet in the fresh temporary folder, so the first write has to
  // create it as well.
  const auto first = write_tray_icon(data / "icons", "one");
  ASSERT_TRUE(first) << first.error();
  const auto written = std::filesystem::last_write_time(*first);
  const auto again = write_tray_icon(data / "icons", "one");
  ASSERT_TRUE(again);
  // An equal modification time shows that the second call, with the same bytes, left the file
  // alone instead of writing it again.
  EXPECT_EQ(std::filesystem::last_write_time(*again), written);
  const auto changed = write_tray_icon(data / "icons", "two");
  ASSERT_TRUE(changed);
  // Read back through the returned path: "two" has the same length as "one", so a comparison by
  // size alone would have kept the old content and failed here.
  std::ifstream in(*changed);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "two");
}

}  // namespace
}  // namespace tavrin::platform
