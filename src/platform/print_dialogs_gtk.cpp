/*
 * Shows GTK's print dialog on the GUI thread and passes the operator's answer back to the calling
 * thread. Both public calls go through call_on_gui with a function that opens the dialog and
 * returns at once; the reply is sent later, from the dialog's "response" signal. on_response runs
 * the stored handler while the dialog still exists, so read_choice can query its widgets, and then
 * destroys the dialog. The handler lives on the heap and is owned by the signal connection.
 */
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/print_dialogs.h"

namespace tavrin::platform {
namespace {

// The header spells these values out so that it needs no GTK include. Responses are returned as
// plain integers and orientations are cast directly, so a mismatch would silently change their
// meaning.
static_assert(dialog_response::Ok == GTK_RESPONSE_OK);
static_assert(dialog_response::Cancel == GTK_RESPONSE_CANCEL);
static_assert(dialog_response::Closed == GTK_RESPONSE_DELETE_EVENT);
static_assert(static_cast<int>(PageOrientation::Portrait) == GTK_PAGE_ORIENTATION_PORTRAIT);
static_assert(static_cast<int>(PageOrientation::Landscape) == GTK_PAGE_ORIENTATION_LANDSCAPE);
static_assert(static_cast<int>(PageOrientation::ReversePortrait) == GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT);
static_assert(static_cast<int>(PageOrientation::ReverseLandscape) == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE);

using ResponseHandler = std::function<void(GtkPrintUnixDialog*, int)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  (*static_cast<ResponseHandler*>(data))(GTK_PRINT_UNIX_DIALOG(dialog), response);
  // This must come after the handler, which may still read the dialog. Destroying the dialog also
  // drops the signal connection, which frees the handler through drop_handler.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// GLib calls this when the connection's closure is released, so the handler is freed even if the
// dialog is destroyed without a response, for example along with its parent.
void drop_handler(gpointer data, GClosure* /*closure*/) { delete static_cast<ResponseHandler*>(data); }

// A print dialog above the owner, shown without blocking: `handler` gets its one answer on the
// GUI thread, after which the dialog is destroyed (and the handler with it).
void show_print_dialog(const OwnerWindow& owner, GtkPrintSettings* preset, ResponseHandler handler) {
  // Only the CUPS backend: the dialog then offers the system's queues and no pseudo-printers.
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "cups", nullptr);
  GtkWindow* parent = owner.toolkit_window != nullptr ? GTK_WINDOW(owner.toolkit_window) : nullptr;
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  // Modal only keeps input from the application's other windows; unlike gtk_dialog_run, it starts
  // no nested main loop.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  // The dialog keeps its own reference to the settings, so the caller may release its own
  // afterwards.
  if (preset != nullptr) gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dialog), preset);
  // Ownership of the new handler passes to the connection here; nothing else may delete it.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new ResponseHandler(std::move(handler)),
                        &drop_handler, GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
}

// Copies a string allocated by GLib and frees the original; null gives an empty string.
std::string take_string(gchar* text) {
  std::string copy = text != nullptr ? std::string(text) : std::string();
  g_free(text);
  return copy;
}

// Must run before the dialog is destroyed. The settings are a new reference that has to be
// released here, while the printer, page setup and paper size are borrowed from the dialog and
// must not be.
PrintDialogChoice read_choice(GtkPrintUnixDialog* dialog) {
  PrintDialogChoice choice;
  if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog)) {
    choice.printer_name = gtk_printer_get_name(printer);
  }
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
  GtkPageSetup* page = gtk_print_unix_dialog_get_page_setup(dialog);
  // One key file takes both the print settings and the page setup. They do not collide, because
  // GTK writes each under its own default group when the group name is null.
  GKeyFile* key_file = g_key_file_new();
  if (settings != nullptr) {
    choice.copies = gtk_print_settings_get_n_copies(settings);
    gtk_print_settings_to_key_file(settings, key_file, nullptr);
  }
  if (page != nullptr) {
    choice.orientation = static_cast<PageOrientation>(gtk_page_setup_get_orientation(page));
    if (GtkPaperSize* paper = gtk_page_setup_get_paper_size(page)) choice.media_name = gtk_paper_size_get_name(paper);
    gtk_page_setup_to_key_file(page, key_file, nullptr);
  }
  gsize length = 0;
  std::string data = take_string(g_key_file_to_data(key_file, &length, nullptr));
  // An empty text leaves the field absent rather than set to an empty string.
  if (!data.empty()) choice.settings_key_file = std::move(data);
  g_key_file_unref(key_file);
  if (settings != nullptr) g_object_unref(settings);
  return choice;
}

class GtkPrintDialogs final : public PrintDialogs {
 public:
  explicit GtkPrintDialogs(std::shared_ptr<GuiDispatcher> gui) : gui_(std::move(gui)) {}

  Result<int> driver_preferences(std::string_view printer, const OwnerWindow& owner) override {
    // The string view need not end in a null character, which GTK requires, so the lambda carries
    // its own string.
    return call_on_gui<int>(*gui_, [name = std::string(printer), owner](const GuiReply<int>& reply) {
      GtkPrintSettings* preset = gtk_print_settings_new();
      gtk_print_settings_set_printer(preset, name.c_str());
      // The settings edited in the dialog are not read: only the answer counts.
      show_print_dialog(owner, preset, [reply](GtkPrintUnixDialog* /*dialog*/, int response) { reply(response); });
      g_object_unref(preset);
    });
  }

  Result<std::optional<PrintDialogChoice>> system_print_dialog(const OwnerWindow& owner) override {
    using Answer = std::optional<PrintDialogChoice>;
    // The inner handler copies the reply because it runs after this function has returned, when a
    // reference to the parameter could dangle.
    return call_on_gui<Answer>(*gui_, [owner](const GuiReply<Answer>& reply) {
      show_print_dialog(owner, nullptr, [reply](GtkPrintUnixDialog* dialog, int response) {
        if (response == GTK_RESPONSE_OK) {
          reply(read_choice(dialog));
        } else {
          // Cancelling and closing the window both end here, so the caller gets a successful
          // result without a choice, not an error.
          reply(std::nullopt);
        }
      });
    });
  }

 private:
  std::shared_ptr<GuiDispatcher> gui_;
};

}  // namespace

std::unique_ptr<PrintDialogs> make_gtk_print_dialogs(std::shared_ptr<GuiDispatcher> gui) {
  return std::make_unique<GtkPrintDialogs>(std::move(gui));
}

}  // namespace tavrin::platform
