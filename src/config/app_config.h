#pragma once

// The program's compiled-in configuration: its identity, its one window, its package information
// and the settings of the updater. Nothing of it is read from a file at run time; the operator's
// own settings live in the store instead.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::config {

inline constexpr std::string_view ProductName = "TavrinPrint Assistant";
inline constexpr std::string_view Identifier = "com.tavrin.printassistant";
inline constexpr std::string_view PackageName = "tavrinprint-assistant";
inline constexpr std::string_view MainWindowLabel = "main";

// The page is served from this scheme at this origin; a call counts as coming from the program's
// own page only when the page's address starts with the origin followed by "/".
inline constexpr std::string_view PageScheme = "tavrin";
inline constexpr std::string_view PageOrigin = "tavrin://localhost";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  std::string text() const;
  bool operator==(const SemanticVersion&) const = default;
};

// "major.minor.patch" with decimal numbers and nothing else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

enum class WindowTheme : std::uint8_t { Dark, Light };

struct MainWindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  WindowSize size;
  WindowSize min_size;
  std::optional<WindowSize> max_size;
  bool center = true;
  bool decorations = false;
  WindowTheme theme = WindowTheme::Dark;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool shadow = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
};

struct UpdaterConfig {
  // One template with "{{target}}" and "{{arch}}"; none when the build names no update host.
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign public key file; empty when the build names none
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  MainWindowConfig main_window;
  std::string dev_url;
  std::string frontend_dist;
  std::array<std::string, 5> bundle_icons;
  UpdaterConfig updater;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Both are pure: every call gives the same values.
AppConfig app_config();
PackageInfo package_info();

// The update manifest's address template for an update host ("updates.example.com").
std::string update_endpoint_template(std::string_view update_host);

// The maker's API host the update check asks for its configuration; empty when the build names none.
std::string api_host();

}  // namespace tavrin::config
