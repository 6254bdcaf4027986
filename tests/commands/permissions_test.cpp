// The gate of the page's calls and the compiled-in configuration it belongs to.

#include "commands/permissions.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/permissions.h"

namespace tavrin::commands {
namespace {

// The one address the gate cases below treat as the program's own page. The refused pages in the
// table are near misses of it: another host, a host that merely starts with localhost, and the
// bare scheme and host without a path.
constexpr std::string_view Page = "tavrin://localhost/index.html";

// Pins the granted keys by total, order, uniqueness and count per plugin. A newly granted command
// has to change both the total and its plugin's entry, since the expected counts add up to the
// same 108.
TEST(PermissionTableTest, GrantsTheDefaultSetsAndTheTitleBarsWindowCommandsSorted) {
  const auto keys = config::granted_command_keys();
  EXPECT_EQ(keys.size(), 108u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Compares neighbours only, so it proves there are no duplicates just because the keys were
  // found sorted above.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());

  std::map<std::string, int> per_plugin;
  for (const auto key : keys) {
    // Asserted rather than expected, because the cut below skips seven characters, the length of
    // "plugin:", without looking at them.
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    const auto bar = key.find('|');
    ASSERT_NE(bar, std::string_view::npos) << key;
    // For "plugin:app|version" the bar is at index 10, so the cut starts at 7, takes 3 characters
    // and counts one more for "app".
    ++per_plugin[std::string(key.substr(7, bar - 7))];
  }
  const std::map<std::string, int> expected{{"app", 8},     {"event", 4},     {"image", 5},  {"menu", 22},
                                            {"path", 8},    {"resources", 1}, {"tray", 12},  {"webview", 4},
                                            {"window", 38}, {"process", 2},   {"updater", 4}};
  EXPECT_EQ(per_plugin, expected);
}

// Runs each case through the gate with all three inputs given, so one row differs from an allowed
// one in a single respect. Keys are compared exactly: a capital letter or a trailing blank is
// enough to refuse. A command without the plugin prefix passes even when no such command exists,
// so the gate does not answer for its existence.
TEST(PermissionGateTest, DecidesByKeyWindowAndPage) {
  struct Case {
    std::string_view window;
    std::string_view page;
    std::string_view command;
    bool allowed;
  };
  const std::vector<Case> cases{
      // What the page uses.
      {"main", Page, "plugin:app|version", true},
      {"main", Page, "plugin:event|listen", true},
      {"main", Page, "plugin:event|unlisten", true},
      {"main", Page, "plugin:window|minimize", true},
      {"main", Page, "plugin:window|toggle_maximize", true},
      {"main", Page, "plugin:window|close", true},
      {"main", Page, "plugin:window|start_dragging", true},
      {"main", Page, "plugin:window|internal_toggle_maximize", true},
      {"main", Page, "plugin:updater|download_and_install", true},
      {"main", Page, "plugin:process|restart", true},
      // Outside the list, or not exactly a key of it.
      {"main", Page, "plugin:window|set_title", false},
      {"main", Page, "plugin:window|set_size", false},
      {"main", Page, "plugin:webview|create_webview", false},
      {"main", Page, "plugin:Window|close", false},
      {"main", Page, "plugin:window|close ", false},
      {"main", Page, "plugin:fs|read_file", false},
      // Tied to the window labelled main and to the program's own page.
      {"second", Page, "plugin:app|version", false},
      {"mainx", Page, "plugin:app|version", false},
      {"main", "https://evil.example/index.html", "plugin:app|version", false},
      {"main", "tavrin://localhost.evil.example/index.html", "plugin:app|version", false},
      {"main", "tavrin://localhost", "plugin:app|version", false},
      // The program's own commands need no key, but the same window and page.
      {"main", Page, "get_settings", true},
      {"main", "tavrin://localhost/", "no_such_command", true},
      {"second", Page, "get_settings", false},
      {"main", "https://evil.example/", "save_settings", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + std::string(c.page) + " " + std::string(c.command));
    const auto checked = check_call_allowed(c.window, c.page, c.command);
    // The cast is needed because the comparison does not convert the result to bool by itself, as
    // an if does.
    EXPECT_EQ(static_cast<bool>(checked), c.allowed);
    if (!checked) {
      // The text is the same whether the key, the window or the page caused the refusal, so it
      // tells the page nothing about which rule applied.
      EXPECT_EQ(checked.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(AppConfigTest, CarriesTheIdentityTheWindowAndThePackage) {
  const auto config = config::app_config();
  EXPECT_EQ(config.product_name, "TavrinPrint Assistant");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "com.tavrin.printassistant");
  EXPECT_EQ(config.dev_url, "http://localhost:1420/");
  EXPECT_EQ(config.frontend_dist, "../dist");
  // Icons are checked by position, so reordering the list breaks this even when the same files
  // stay in it.
  EXPECT_EQ(config.bundle_icons[0], "icons/32x32.png");
  EXPECT_EQ(config.bundle_icons[4], "icons/icon.ico");

  const auto& window = config.main_window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "TavrinPrint Assistant");
  EXPECT_EQ(window.size, (config::WindowSize{1120, 740}));
  EXPECT_EQ(window.min_size, (config::WindowSize{920, 620}));
  // No upper size is configured, while the lower one above is.
  EXPECT_FALSE(window.max_size);
  // The flags are folded into one expectation, so a failure says that one of them is off but not
  // which.
  EXPECT_TRUE(window.create && window.center && window.resizable && window.maximizable && window.minimizable &&
              window.closable && window.focus && window.visible && window.drag_drop_enabled);
  EXPECT_FALSE(window.decorations || window.fullscreen || window.maximized || window.transparent ||
               window.always_on_top || window.skip_taskbar);
  EXPECT_EQ(window.theme, config::WindowTheme::Dark);

  // The package record is read through its own function, yet its name and version must match the
  // values checked above. A version change therefore touches both expectations.
  const auto package = config::package_info();
  EXPECT_EQ(package.name, "TavrinPrint Assistant");
  EXPECT_EQ(package.version.text(), "0.1.0");
  EXPECT_EQ(package.authors, "Tavrin");
  EXPECT_EQ(package.description, "TavrinPrint Assistant - Multi-Printer Bridge for Tavrin");
  EXPECT_EQ(package.package_name, "tavrinprint-assistant");
}

// The double braces are part of the expected address: this is a plain literal, not a format
// string, so {{target}} and {{arch}} must come out unfilled with only the host put in.
TEST(AppConfigTest, TheUpdateEndpointIsTheTemplateOnTheBuildsHost) {
  EXPECT_EQ(config::update_endpoint_template("updates.example.com"),
            "https://updates.example.com/updates/print-assistant/{{target}}-{{arch}}/latest.json");
  const auto config = config::app_config();
  // An empty list is accepted as well as a single endpoint, so the test does not depend on whether
  // a host was configured for the build.
  EXPECT_LE(config.updater.endpoints.size(), 1u);
}

// A zero on its own is a valid part, as in 12.0.7, but a leading zero as in 01.1.0 is not.
// Missing, extra or empty parts, a prefix and a suffix are refused too.
TEST(AppConfigTest, VersionsAreThreePlainNumbers) {
  EXPECT_EQ(config::parse_semantic_version("0.1.0"), (config::SemanticVersion{0, 1, 0}));
  EXPECT_EQ(config::parse_semantic_version("12.0.7"), (config::SemanticVersion{12, 0, 7}));
  for (const std::string_view bad : {"", "0.1", "0.1.0.0", "01.1.0", "v0.1.0", "0.1.x", "0..1", "0.1.0-beta"}) {
    EXPECT_FALSE(config::parse_semantic_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrin::commands
