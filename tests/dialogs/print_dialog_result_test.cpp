/*
 * Checks the conversions that turn what a print dialog reports into the result and texts the
 * program hands on; no dialog or display is needed. Paper, orientation and copy count are first
 * tested one by one, then together through print_dialog_result and its JSON. The last test covers
 * the driver preferences, where a response code becomes true, false or an error.
 */
#include "printer/print_dialog_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace tavrin::printer::dialog {
namespace {

using platform::PageOrientation;

// The two known names must match exactly, case included: iso_a4 becomes A4, but ISO_A4 is wrapped
// like any unknown media. An empty name is wrapped too and gives "PaperSize()".
TEST(PrintDialogResult, PaperSizeNamesLetterAndA4AndWrapsEveryOtherMedia) {
  struct Case {
    std::string media;
    std::string text;
  };
  const std::vector<Case> cases = {
      {.media = "na_letter", .text = "Letter"},
      {.media = "iso_a4", .text = "A4"},
      {.media = "iso_a5", .text = "PaperSize(iso_a5)"},
      {.media = "na_index-4x6", .text = "PaperSize(na_index-4x6)"},
      {.media = "custom_101.6x152.4mm", .text = "PaperSize(custom_101.6x152.4mm)"},
      {.media = "", .text = "PaperSize()"},
      {.media = "ISO_A4", .text = "PaperSize(ISO_A4)"},
  };
  for (const auto& c : cases) EXPECT_EQ(paper_size_text(c.media), c.text) << c.media;
}

TEST(PrintDialogResult, OrientationFoldsTheReversedOnesIntoTheirKind) {
  EXPECT_EQ(orientation_text(PageOrientation::Portrait), "portrait");
  EXPECT_EQ(orientation_text(PageOrientation::ReversePortrait), "portrait");
  EXPECT_EQ(orientation_text(PageOrientation::Landscape), "landscape");
  EXPECT_EQ(orientation_text(PageOrientation::ReverseLandscape), "landscape");
}

// Values out of range are moved to the nearest limit. A plain cast to sixteen bits would turn
// 70000 into 4464, where 65535 is expected.
TEST(PrintDialogResult, CopiesAreAtLeastOneAndFitSixteenBits) {
  struct Case {
    int dialog;
    std::uint16_t copies;
  };
  const std::vector<Case> cases = {{.dialog = 0, .copies = 1},         {.dialog = -3, .copies = 1},
                                   {.dialog = 1, .copies = 1},         {.dialog = 7, .copies = 7},
                                   {.dialog = 65535, .copies = 65535}, {.dialog = 70000, .copies = 65535}};
  for (const auto& c : cases) EXPECT_EQ(copies_from_dialog(c.dialog), c.copies) << c.dialog;
}

// The copy count of 0 comes out as 1, while the settings text is encoded byte for byte, so its own
// n-copies line plays no part in the count.
TEST(PrintDialogResult, ChoiceBecomesTheResultWithItsJsonInFieldOrder) {
  platform::PrintDialogChoice choice;
  choice.printer_name = "Photo_Booth-1";
  choice.copies = 0;
  choice.orientation = PageOrientation::ReverseLandscape;
  choice.media_name = "na_letter";
  choice.settings_key_file = "[Print Settings]\nn-copies=1\n";
  const auto result = print_dialog_result(choice);
  EXPECT_EQ(result.printer_name, "Photo_Booth-1");
  EXPECT_EQ(result.copies, 1);
  EXPECT_EQ(result.devmode_base64, "W1ByaW50IFNldHRpbmdzXQpuLWNvcGllcz0xCg==");
  EXPECT_EQ(model::dump_json(to_json(result)),
            R"({"printer_name":"Photo_Booth-1","copies":1,"paper_size":"Letter","orientation":"landscape",)"
            R"("devmode_base64":"W1ByaW50IFNldHRpbmdzXQpuLWNvcGllcz0xCg=="})");
}

// Paper size and orientation were not set either and are dropped like the empty settings, but the
// empty printer name stays in the JSON as an empty string.
TEST(PrintDialogResult, AbsentSettingsAreLeftOutOfTheJson) {
  platform::PrintDialogChoice choice;
  choice.copies = 3;
  choice.settings_key_file = "";
  const auto result = print_dialog_result(choice);
  EXPECT_FALSE(result.devmode_base64.has_value());
  EXPECT_EQ(model::dump_json(to_json(result)), R"({"printer_name":"","copies":3})");
}

// Closing the window counts as a cancel, down to the same log line. Any code outside the three
// known ones is reported with its number in the error text.
TEST(PreferencesAnswer, OkIsTrueCancelAndClosingAreFalseOtherCodesAreErrors) {
  struct Case {
    int response;
    std::optional<bool> answer;  // none: an error
    std::string text;            // the log line or the error
  };
  const std::vector<Case> cases = {
      {.response = platform::dialog_response::Ok,
       .answer = true,
       .text = "info Printer driver preferences successfully applied for 'Desk Printer'"},
      {.response = platform::dialog_response::Cancel,
       .answer = false,
       .text = "info Printer driver preferences dialog cancelled by user for 'Desk Printer'"},
      {.response = platform::dialog_response::Closed,
       .answer = false,
       .text = "info Printer driver preferences dialog cancelled by user for 'Desk Printer'"},
      {.response = -10,
       .answer = std::nullopt,
       .text = "DocumentPropertiesW returned code -10 (Win32 error: 0) for 'Desk Printer'"},
      {.response = 42,
       .answer = std::nullopt,
       .text = "DocumentPropertiesW returned code 42 (Win32 error: 0) for 'Desk Printer'"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps the lines of earlier cases out of the comparison.
    testing::LogCapture log("app_lib::printer::dialog");
    const auto answer = preferences_answer(c.response, "Desk Printer");
    if (c.answer) {
      ASSERT_TRUE(answer) << c.response;
      EXPECT_EQ(*answer, *c.answer);
      EXPECT_EQ(log.lines(), std::vector<std::string>{c.text});
    } else {
      ASSERT_FALSE(answer) << c.response;
      EXPECT_EQ(answer.error(), c.text);
      // An error is only returned, not logged as well.
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

}  // namespace
}  // namespace tavrin::printer::dialog
