/*
 * Checks the printer dialog calls against fakes of the spooler and of the dialogs, so that no real
 * window opens. A test scripts an answer in the fake dialogs (a response value, an error or a
 * choice), makes the call, and compares the result with what the fakes recorded: the printers a
 * dialog was shown for and the number of printers still open. The last test asks only whether a
 * centring callback is given, without running it.
 */
#include "printer/printer_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_print_dialogs.h"
#include "support/log_capture.h"
#include "support/spool_api_fake.h"

namespace tavrin::printer::dialog {
namespace {

TEST(OpenPrinterPreferences, AnUnknownPrinterFailsBeforeAnyDialogOpens) {
  testing::FakeSpoolApi spool;
  testing::FakePrintDialogs dialogs;
  const auto answer = open_printer_preferences({spool, dialogs}, "Nowhere", {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Failed to open printer 'Nowhere' (Win32 error: 1801)");
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST(OpenPrinterPreferences, ShowsTheDialogOnThePrinterAndReadsItsAnswer) {
  testing::FakeSpoolApi spool;
  spool.add_printer({.name = "Desk", .driver = std::nullopt, .port = std::nullopt, .words = {}});
  testing::FakePrintDialogs dialogs;
  EXPECT_EQ(*open_printer_preferences({spool, dialogs}, "Desk", {}), true);
  // Closed is an answer and gives false; the value 3 and the refusal below become errors.
  dialogs.preferences_answer = platform::dialog_response::Closed;
  EXPECT_EQ(*printer_properties_blocking({spool, dialogs}, "Desk", {}), false);
  dialogs.preferences_answer = 3;
  EXPECT_EQ(open_printer_preferences({spool, dialogs}, "Desk", {}).error(),
            "DocumentPropertiesW returned code 3 (Win32 error: 0) for 'Desk'");
  dialogs.preferences_answer = Err{std::string(platform::GuiThreadRefusedText)};
  EXPECT_EQ(open_printer_preferences({spool, dialogs}, "Desk", {}).error(), platform::GuiThreadRefusedText);
  // The fake notes calls that end in an error too, so four calls give four entries.
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Desk", "Desk", "Desk", "Desk"}));
  EXPECT_EQ(spool.open_printers(), 0U);
}

TEST(ShowSystemPrintDialog, CancelledOrRefusedGivesNoResult) {
  testing::FakePrintDialogs dialogs;
  EXPECT_FALSE(show_system_print_dialog(dialogs, {}).has_value());

  // Started after the cancelled dialog, so the exact list below covers the refusal alone.
  testing::LogCapture log("app_lib::printer::dialog");
  dialogs.print_answer = Err{std::string(platform::GuiThreadRefusedText)};
  EXPECT_FALSE(show_system_print_dialog(dialogs, {}).has_value());
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning Print dialog not shown: " + std::string(platform::GuiThreadRefusedText)});

  platform::PrintDialogChoice choice;
  choice.printer_name = "Desk";
  choice.copies = 2;
  choice.media_name = "iso_a4";
  dialogs.print_answer = std::optional{choice};
  const auto result = show_system_print_dialog(dialogs, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->printer_name, "Desk");
  EXPECT_EQ(result->copies, 2);
  // The media name iso_a4 comes back as the paper size A4.
  EXPECT_EQ(result->paper_size, "A4");
  EXPECT_FALSE(result->orientation.has_value());
}

TEST(DialogCentringOver, NeedsAWindowToCentreOver) {
  EXPECT_FALSE(dialog_centring_over({}));
  int toolkit_window = 0;
  // A toolkit window alone is not enough while the X11 id is 0.
  EXPECT_FALSE(dialog_centring_over({.toolkit_window = &toolkit_window, .x11_window = 0}));
  EXPECT_TRUE(dialog_centring_over({.toolkit_window = nullptr, .x11_window = 0x400001}));
}

}  // namespace
}  // namespace tavrin::printer::dialog
