/*
 * Shows the program's icon with its menu through an AppIndicator and keeps the icon's PNG on disk.
 * The indicator finds its image by folder and name, not from bytes, so the file should exist
 * before the tray is created; the path that write_tray_icon answers fits TrayOptions::icon_path. A
 * chosen item travels from GTK's activate signal to on_activate, which reads the id stored on the
 * item and hands it to on_menu.
 */
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "platform/tray_icon.h"

namespace tavrin::platform {

namespace {

// The cast drops the signature, so the compiler cannot check that a handler's parameters match its
// signal.
template <class F>
GCallback callback(F function) {
  return reinterpret_cast<GCallback>(function);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

class IndicatorTray final : public TrayIcon {
 public:
  explicit IndicatorTray(TrayOptions options)
      : options_(std::move(options)),
        indicator_(app_indicator_new(options_.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS)) {
    if (!options_.icon_path.empty()) {
      const std::string folder = options_.icon_path.parent_path().string();
      // For /data/tray-icon.png the folder is /data and the name tray-icon, without the extension.
      const std::string name = options_.icon_path.stem().string();
      app_indicator_set_icon_theme_path(indicator_, folder.c_str());
      app_indicator_set_icon_full(indicator_, name.c_str(), options_.title.c_str());
    }
    app_indicator_set_title(indicator_, options_.title.c_str());

    menu_ = gtk_menu_new();
    // A new menu's reference is floating; sinking it makes this object an owner, which the last
    // unref in the destructor balances.
    g_object_ref_sink(menu_);
    add_item(std::string(shell::TrayShowId), options_.texts.show);
    add_item(std::string(shell::TrayQuitId), options_.texts.quit);
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    // Hosts hide passive items.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  ~IndicatorTray() override {
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

 private:
  void add_item(const std::string& id, const std::string& text) {
    GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
    g_object_set_data_full(G_OBJECT(item), "tavrin-id", g_strdup(id.c_str()), g_free);
    // The items keep a bare pointer to this object, so it must not be copied and has to destroy
    // the menu before it goes.
    g_signal_connect(item, "activate", callback(&IndicatorTray::on_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }

  static void on_activate(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<IndicatorTray*>(self_ptr);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tavrin-id"));
    if (id != nullptr && self->options_.on_menu) self->options_.on_menu(id);
  }

  TrayOptions options_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace

base::Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayOptions options) {
  std::unique_ptr<TrayIcon> tray = std::make_unique<IndicatorTray>(std::move(options));
  return tray;
}

base::Result<std::filesystem::path> write_tray_icon(const std::filesystem::path& folder, std::string_view png) {
  const std::filesystem::path file = folder / "tray-icon.png";
  {
    std::ifstream in(file, std::ios::binary);
    const std::string present{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened leaves the stream failed, so a missing icon never matches,
    // even when png is empty.
    if (in && present == png) return file;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return base::Err{fmt::format("cannot create {}: {}", folder.string(), error.message())};
  // The partial file shares the target's folder, so the rename stays on one file system and
  // replaces an older icon in one step.
  const std::filesystem::path partial = folder / "tray-icon.png.part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out) return base::Err{fmt::format("cannot write {}", partial.string())};
  }
  std::filesystem::rename(partial, file, error);
  if (error) return base::Err{fmt::format("cannot write {}: {}", file.string(), error.message())};
  return file;
}

}  // namespace tavrin::platform
