#pragma once

// The program's icon in the notification area (a StatusNotifier item through Ayatana
// AppIndicator), with its two-item menu. Such an item gets no left click and shows no tooltip:
// the host opens the menu on any click, and the title stands in for the tooltip. Without a
// StatusNotifier host the library falls back quietly; that is never an error.

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/tray_logic.h"

namespace tavrin::platform {

struct TrayOptions {
  std::string id = "tavrinprint-assistant";
  std::string title = std::string(shell::TrayTitle);
  std::filesystem::path icon_path{};  // a PNG file; empty: no image
  shell::TrayMenuTexts texts{};
  // Called on the UI thread with the item's id ("show", "quit").
  std::function<void(std::string_view)> on_menu{};
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

// On the UI thread, after open_display().
base::Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayOptions options);

// Writes the icon's PNG bytes into `folder` as tray-icon.png, unless the same bytes are there
// already; answers the file's path.
base::Result<std::filesystem::path> write_tray_icon(const std::filesystem::path& folder, std::string_view png);

}  // namespace tavrin::platform
