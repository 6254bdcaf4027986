#pragma once

// The program's window on GTK 3 and WebKitGTK: one undecorated toplevel holding a web view whose
// page comes from the embedded table through a secure scheme of our own, with the page script,
// the call bridge and ordered event delivery. No toolkit header leaks from here.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "shell/asset_table.h"
#include "shell/page_calls.h"
#include "shell/window_ops.h"
#include "state/event_sink.h"

namespace tavrin::platform {

// The scheme and host the page is served from: a host keeps the origin stable, and local storage
// keys on the origin.
inline constexpr std::string_view PageScheme = "tavrin";
inline constexpr std::string_view PageOrigin = "tavrin://localhost";

struct WebviewWindowOptions {
  std::string label = "main";
  std::string title = "TavrinPrint Assistant";
  int width = 1120;
  int height = 740;
  int min_width = 920;
  int min_height = 620;
  // Local storage and the web view's caches live below it.
  std::filesystem::path data_dir{};
  std::string start_path = "/index.html";
  bool dev_tools = false;
#ifdef TAVRIN_AUTOMATION
  // A WebDriver session may drive the page: its sessions get this window's view.
  bool automation = false;
#endif
  // Called on the UI thread once the window is gone.
  std::function<void()> on_destroy{};
};

// Handles one call from the page on the UI thread; the reply may come from any thread.
using PageCallHandler = std::function<void(const shell::PageCall&, commands::Reply)>;

class WebviewWindow {
 public:
  virtual ~WebviewWindow() = default;
  virtual shell::WindowOps& ops() = 0;
  // Feeds the page's event delivery; usable from any thread, also after the window is gone.
  virtual std::shared_ptr<state::EventSink> event_sink() = 0;
  // The toolkit's objects, for the program's dialogs and for tests: a GtkWindow and a WebKitWebView.
  virtual void* native_window() = 0;
  virtual void* native_view() = 0;
};

// On the UI thread, after open_display(); the window is shown and starts loading the page.
std::unique_ptr<WebviewWindow> create_webview_window(WebviewWindowOptions options, shell::AssetTable assets,
                                                     PageCallHandler handler);

// Initialises the toolkit on this (the UI) thread; fails with the reason when no display opens.
base::Result<void> open_display();
// Runs the UI loop until quit_ui_loop().
void run_ui_loop();
void quit_ui_loop();
// Runs `task` on the UI thread soon; from any thread.
void post_to_ui(std::function<void()> task);

}  // namespace tavrin::platform
