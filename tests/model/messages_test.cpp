/*
 * Checks format_message against the full expected sentence for three messages in English and
 * Indonesian.
 */
#include "model/messages.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tavrin::model {
namespace {

// The markers <1> and <2> stand in for real arguments, so a swapped or dropped argument shows up
// directly in the compared text.
TEST(Messages, EachSentenceInBothLanguagesWithItsArgumentsInOrder) {
  struct Case {
    Message message;
    Language language;
    std::string expected;
  };
  const Case cases[] = {
      {Message::TabletStationConnected, Language::English, "Tablet station connected: <1>"},
      {Message::TabletStationConnected, Language::Indonesian, "Stasiun tablet terhubung: <1>"},
      {Message::PrintingJob, Language::English, "Printing <1> to <2>"},
      {Message::PrintingJob, Language::Indonesian, "Mencetak <1> ke <2>"},
      {Message::PaperSizeMismatch, Language::English,
       "Print rejected (paper size mismatch): photo is <1>, active printer accepts <2>"},
      {Message::PaperSizeMismatch, Language::Indonesian,
       "Cetak ditolak (ukuran kertas tidak cocok): foto <1>, printer aktif menerima <2>"},
  };
  for (const auto& c : cases) {
    // The expected sentence is different in each row and so identifies the failing message and
    // language on its own.
    SCOPED_TRACE(c.expected);
    // Arguments beyond a template's own are ignored, so both arities can share one call.
    EXPECT_EQ(format_message(c.message, c.language, std::string_view("<1>"), std::string_view("<2>")), c.expected);
  }
}

}  // namespace
}  // namespace tavrin::model
