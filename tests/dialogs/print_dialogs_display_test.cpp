// The print dialogs on GTK under a real X server, offering the real scheduler's queues: shown from
// a blocking thread, answered by an operator stand-in on the GUI thread.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/gtk_test_loop.h"
#include "integration/cups_test.h"
#include "platform/gui_dispatcher_glib.h"
#include "platform/print_dialogs.h"
#include "platform/spool_api.h"
#include "printer/printer_dialog.h"

namespace tavrin::platform {
namespace {

using testing::close_like_the_window_manager;
using testing::run_with_operator;

class PrintDialogsOnGtk : public testing::CupsTest {
 protected:
  // This hides the base class's static function of the same name, so the base has to be called by
  // hand. gtk_init_check reports a missing display, where gtk_init would end the whole program.
  static void SetUpTestSuite() {
    CupsTest::SetUpTestSuite();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  }

  // The base set-up comes first because the queues are added through its session. A failed ASSERT
  // leaves this function early, with the owner window not yet created.
  void SetUp() override {
    CupsTest::SetUp();
    // Two queues: the system's default, and another one for the driver preferences.
    auto chosen = session().add_queue("chosen");
    auto fallback = session().add_queue("fallback");
    ASSERT_TRUE(chosen && fallback);
    chosen_ = *chosen;
    default_ = *fallback;
    // The default is deliberately not the queue the preferences tests ask for. A dialog that
    // ignored the requested name would come up on the fallback and never match chosen_.
    ASSERT_TRUE(session().set_default(default_));
    gui_ = make_glib_gui_dispatcher();
    dialogs_ = make_gtk_print_dialogs(gui_);
    owner_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(owner_), 800, 600);
    gtk_widget_show(owner_);
  }
  void TearDown() override {
    // The pointer is still null when the set-up stopped before making the window.
    if (owner_ != nullptr) gtk_widget_destroy(owner_);
  }

  OwnerWindow owner() const { return {.toolkit_window = owner_, .x11_window = 0}; }

  // The dialog once it shows the queue `name` selected (the queues arrive from the scheduler
  // after the dialog opens).
  static GtkPrintUnixDialog* on_queue(GtkPrintUnixDialog* dialog, const std::string& name) {
    // Null means "not yet": the operator step then returns false and is asked again at the next
    // tick of the timer.
    if (dialog == nullptr) return nullptr;
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
    return printer != nullptr && name == gtk_printer_get_name(printer) ? dialog : nullptr;
  }

  std::string chosen_;
  std::string default_;
  std::shared_ptr<GuiDispatcher> gui_;
  std::unique_ptr<PrintDialogs> dialogs_;
  GtkWidget* owner_ = nullptr;
};

// How the operator stand-in answers a dialog.
enum class Answer { Ok, Cancel, Close, Apply, Unknown };

// Returns whether there was a dialog to answer, which is what run_with_operator needs to know when
// to stop asking.
bool answer(GtkPrintUnixDialog* dialog, Answer how) {
  if (dialog == nullptr) return false;
  switch (how) {
    case Answer::Ok: gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK); break;
    case Answer::Cancel: gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); break;
    // Goes through a real delete event and not a response code, so GTK's own handling of a closed
    // window is part of the test.
    case Answer::Close: close_like_the_window_manager(GTK_WIDGET(dialog)); break;
    case Answer::Apply: gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY); break;
    // GTK's predefined responses are all negative, so 77 cannot be mistaken for one of them.
    case Answer::Unknown: gtk_dialog_response(GTK_DIALOG(dialog), 77); break;
  }
  return true;
}

// Each case opens the dialog afresh from a worker thread while this thread runs the main loop.
// Cancelling and closing both give false, and a code the program does not know gives an error.
TEST_F(PrintDialogsOnGtk, DriverPreferencesOpenOnThePrinterAboveTheOwnerAndReadTheAnswer) {
  struct Case {
    Answer how;
    std::optional<bool> saved;  // none: the error text
  };
  const std::vector<Case> cases = {{.how = Answer::Ok, .saved = true},
                                   {.how = Answer::Cancel, .saved = false},
                                   {.how = Answer::Close, .saved = false},
                                   {.how = Answer::Unknown, .saved = std::nullopt}};
  const auto spool = make_system_spool_api();
  for (const auto& c : cases) {
    // Stays empty until the blocking call has returned, which tells a call that never finished
    // apart from one that answered false or failed. It is written on the worker, and reading it
    // below is in order because run_with_operator joins that thread first.
    std::optional<Result<bool>> saved;
    bool above_owner = false;
    const bool answered = run_with_operator(
        [&] {
          saved = printer::dialog::printer_properties_blocking({*spool, *dialogs_}, chosen_, owner());
        },
        [&](GtkPrintUnixDialog* dialog) {
          // The queues arrive after the dialog opens, so answering earlier would prove nothing
          // about which printer it was opened on.
          if (on_queue(dialog, chosen_) == nullptr) return false;
          // Has to be read before the answer, since the response may take the dialog down.
          above_owner = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(owner_);
          return answer(dialog, c.how);
        });
    ASSERT_TRUE(answered) << "the dialog never showed the queue " << chosen_;
    ASSERT_TRUE(saved.has_value());
    if (c.saved) {
      ASSERT_TRUE(*saved) << saved->error();
      EXPECT_EQ(**saved, *c.saved);
    } else {
      ASSERT_FALSE(*saved);
      // The toolkit's response code reaches the error text unchanged.
      EXPECT_EQ(saved->error(), "DocumentPropertiesW returned code 77 (Win32 error: 0) for '" + chosen_ + "'");
    }
    EXPECT_TRUE(above_owner);
    EXPECT_EQ(testing::open_print_dialog(), nullptr);
  }
}

// This runs directly on the GUI thread, where waiting for a dialog is refused. Getting the
// printer's error and not that refusal shows that the printer is looked up before any dialog is
// asked for.
TEST_F(PrintDialogsOnGtk, DriverPreferencesOfAnUnknownPrinterOpenNoDialog) {
  const auto spool = make_system_spool_api();
  const auto saved = printer::dialog::open_printer_preferences({*spool, *dialogs_}, chosen_ + "-missing", owner());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to open printer '" + chosen_ + "-missing' (Win32 error: 1801)");
}

// Apply is included because it is neither a cancel nor an OK, and it too must not count as a
// choice.
TEST_F(PrintDialogsOnGtk, SystemPrintDialogGivesNothingUnlessAnsweredWithOk) {
  for (const Answer how : {Answer::Cancel, Answer::Close, Answer::Apply}) {
    std::optional<Result<std::optional<PrintDialogChoice>>> choice;
    ASSERT_TRUE(run_with_operator([&] { choice = dialogs_->system_print_dialog(owner()); },
                                  [&](GtkPrintUnixDialog* dialog) { return answer(dialog, how); }));
    // Two layers are checked here: the call came back, and it came back without an error. The
    // innermost optional is then empty, so a dismissed dialog is not a failure.
    ASSERT_TRUE(choice && *choice);
    EXPECT_FALSE(choice->value().has_value());
  }
}

TEST_F(PrintDialogsOnGtk, SystemPrintDialogReadsThePrinterCopiesPaperOrientationAndTheSettings) {
  std::optional<printer::dialog::PrintDialogResult> result;
  const std::string queue = default_;
  ASSERT_TRUE(run_with_operator([&] { result = printer::dialog::show_system_print_dialog(*dialogs_, owner()); },
                                [&](GtkPrintUnixDialog* shown) {
                                  // No printer is passed in, so the dialog is expected to come up
                                  // on the system's default queue.
                                  GtkPrintUnixDialog* dialog = on_queue(shown, queue);
                                  if (dialog == nullptr) return false;
                                  // What an operator sets on the dialog's pages: three copies, A4 in reverse landscape.
                                  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
                                  gtk_print_settings_set_n_copies(settings, 3);
                                  // The settings object is a new one and not the dialog's own, so
                                  // the copy count takes effect only once it is set back. The
                                  // reference belongs to this code and is dropped afterwards.
                                  gtk_print_unix_dialog_set_settings(dialog, settings);
                                  g_object_unref(settings);
                                  GtkPageSetup* page = gtk_page_setup_new();
                                  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
                                  gtk_page_setup_set_paper_size(page, a4);
                                  // The page set-up keeps its own copy of the size, so this one
                                  // can be freed at once.
                                  gtk_paper_size_free(a4);
                                  gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE);
                                  gtk_print_unix_dialog_set_page_setup(dialog, page);
                                  g_object_unref(page);
                                  return answer(dialog, Answer::Ok);
                                }));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->printer_name, queue);
  EXPECT_EQ(result->copies, 3);
  EXPECT_EQ(result->paper_size, "A4");
  EXPECT_EQ(result->orientation, "landscape");
  ASSERT_TRUE(result->devmode_base64.has_value());
  // The settings travel as a key file: decoded, it names the printer and carries the page set-up.
  gsize length = 0;
  // The decoded bytes are not a terminated string, so the text is built with the returned length,
  // and it is copied before the buffer is freed.
  guchar* decoded = g_base64_decode(result->devmode_base64->c_str(), &length);
  const std::string key_file(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  EXPECT_NE(key_file.find("[Print Settings]"), std::string::npos) << key_file;
  // The line break at the end makes the match exact: without it, "n-copies=3" would also be found
  // in "n-copies=30".
  EXPECT_NE(key_file.find("printer=" + queue + "\n"), std::string::npos) << key_file;
  EXPECT_NE(key_file.find("n-copies=3\n"), std::string::npos) << key_file;
  EXPECT_NE(key_file.find("PPDName=A4\n"), std::string::npos) << key_file;
  // The key file keeps the reversed orientation, although the result's own field folds it into
  // "landscape".
  EXPECT_NE(key_file.find("Orientation=reverse-landscape\n"), std::string::npos) << key_file;
}

// The test's main thread is the GUI thread. Waiting here would stop the main loop that has to show
// the dialog, so the call must return an error without opening one.
TEST_F(PrintDialogsOnGtk, WaitingOnTheGuiThreadItselfIsRefused) {
  const auto response = dialogs_->driver_preferences(chosen_, owner());
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), GuiThreadRefusedText);
  EXPECT_EQ(testing::open_print_dialog(), nullptr);
}

}  // namespace
}  // namespace tavrin::platform
