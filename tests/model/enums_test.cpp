/*
 * Pins the texts by which job states, printer states, cut modes and routing strategies are read
 * and written. Readers differ in strictness: job statuses ignore case, the JSON readers want exact
 * texts, and the cut mode parser takes a different set of words for each source. Tables list
 * accepted texts beside near misses, so loosening a reader fails a test just as dropping a word
 * does.
 */
#include "model/enums.h"

#include <gtest/gtest.h>

namespace tavrin::model {
namespace {

// Only case is forgiven. "Pending " keeps its blank and fails, and the message quotes the
// lower-cased text, 'pending ', not what was passed in.
TEST(JobStatus, ParseFoldsAsciiCaseAndNamesTheFoldedTextOnFailure) {
  struct Case {
    std::string_view text;
    std::optional<JobStatus> status;
    std::string_view error;
  };
  // "PRINTING" is a near miss on purpose: it is a printer state, not a job status. The one-l
  // spelling "canceled" is refused as well.
  const Case cases[] = {
      {"Cancelled", JobStatus::Cancelled, ""},
      {"CANCELLED", JobStatus::Cancelled, ""},
      {"spooling", JobStatus::Spooling, ""},
      {"canceled", std::nullopt, "Unknown job status: 'canceled'"},
      {"", std::nullopt, "Unknown job status: ''"},
      {"Pending ", std::nullopt, "Unknown job status: 'pending '"},
      {"PRINTING", std::nullopt, "Unknown job status: 'printing'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto parsed = parse_job_status(c.text);
    // The failed branch checks the message, so `error` stays empty in rows that parse.
    if (c.status) {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, *c.status);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

// The canonical text and the display name of one value differ, "paper_out" against "PaperOut", so
// the two functions cannot stand in for each other.
TEST(Enumerations, CanonicalTextsAndDisplayNames) {
  EXPECT_EQ(as_str(JobStatus::Cancelled), "cancelled");
  EXPECT_EQ(as_str(PrinterState::PaperOut), "paper_out");
  EXPECT_EQ(display_name(PrinterState::PaperOut), "PaperOut");
  EXPECT_EQ(display_name(PrinterState::CoverOpen), "CoverOpen");
  EXPECT_EQ(as_str(CutMode::TwoStrip), "2-strip");
  EXPECT_EQ(as_str(CutMode::FourBySix), "4x6");
  EXPECT_EQ(as_str(RoutingStrategy::RoundRobin), "round_robin");
  EXPECT_EQ(as_str(RoutingStrategy::LeastBusy), "least_busy");
}

TEST(Enumerations, CutModeReaderAcceptsItsNineAliasesExactly) {
  struct Case {
    std::string_view json;
    std::optional<CutMode> mode;
  };
  // Besides a plain string, the reader takes an object whose single key is the alias and whose
  // value is null. Case and blanks count: "2x6" passes, "2X6" and "None " do not.
  const Case cases[] = {
      {R"("None")", CutMode::None},
      {R"("none")", CutMode::None},
      {R"("2-strip")", CutMode::TwoStrip},
      {R"("2x6")", CutMode::TwoStrip},
      {R"("TwoStrip")", CutMode::TwoStrip},
      {R"("two_strip")", CutMode::TwoStrip},
      {R"("4x6")", CutMode::FourBySix},
      {R"("FourBySix")", CutMode::FourBySix},
      {R"("four_by_six")", CutMode::FourBySix},
      {R"({"2x6":null})", CutMode::TwoStrip},
      {R"("2X6")", std::nullopt},
      {R"("twostrip")", std::nullopt},
      {R"("None ")", std::nullopt},
      {R"(1)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    auto mode = read_cut_mode_json(c.json);
    // Stops at a mismatch, so the mode below is dereferenced only when there is one.
    ASSERT_EQ(mode.has_value(), c.mode.has_value());
    if (c.mode) {
      EXPECT_EQ(*mode, *c.mode);
    }
  }
  // The message quotes the text as given and lists the aliases in a fixed order; adding or moving
  // one changes this text.
  EXPECT_EQ(read_cut_mode_json(R"("2X6")").error(),
            "unknown variant `2X6`, expected one of `None`, `none`, `2-strip`, `2x6`, `TwoStrip`, `two_strip`, "
            "`4x6`, `FourBySix`, `four_by_six`");
}

// Form fields are trimmed and lower-cased before the lookup, so " 2X6 " becomes "2x6". An empty
// field gives no mode instead of falling back to None.
TEST(Enumerations, UploadFormCutModeWordsAreTrimmedAndInAnyCase) {
  const struct {
    const char* text = "";
    std::optional<CutMode> mode;
  } cases[] = {
      {" 2X6 ", CutMode::TwoStrip},
      {"2-strip", CutMode::TwoStrip},
      {"Two_Strip", CutMode::TwoStrip},
      {"FOUR_BY_SIX", CutMode::FourBySix},
      {"4x6", CutMode::FourBySix},
      {"None", CutMode::None},
      {"2x8", std::nullopt},
      {"auto", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_cut_mode(c.text, CutModeAliases::UploadForm), c.mode);
  }
}

// Keeps the three alias sets apart; widening one must not widen another.
TEST(Enumerations, EachPlaceThatReadsCutModesAcceptsOnlyItsOwnTexts) {
  struct Case {
    std::string_view text;
    std::optional<CutMode> stored;
    std::optional<CutMode> upload_form;
    std::optional<CutMode> store_row;
  };
  // "TwoStrip" shows the difference: the stored set lists it as written, the upload form folds it
  // to "twostrip", which is no word there, and the row reader does not know it. The row reader
  // takes "two_strip" yet refuses "four_by_six", so its set does not follow a pattern that could
  // be guessed.
  const Case cases[] = {
      {"none", CutMode::None, CutMode::None, CutMode::None},
      {"None", CutMode::None, CutMode::None, std::nullopt},
      {"2-strip", CutMode::TwoStrip, CutMode::TwoStrip, CutMode::TwoStrip},
      {"2x6", CutMode::TwoStrip, CutMode::TwoStrip, CutMode::TwoStrip},
      {"two_strip", CutMode::TwoStrip, CutMode::TwoStrip, CutMode::TwoStrip},
      {"TwoStrip", CutMode::TwoStrip, std::nullopt, std::nullopt},
      {"4x6", CutMode::FourBySix, CutMode::FourBySix, CutMode::FourBySix},
      {"four_by_six", CutMode::FourBySix, CutMode::FourBySix, std::nullopt},
      {"FourBySix", CutMode::FourBySix, std::nullopt, std::nullopt},
      {" 4x6", std::nullopt, CutMode::FourBySix, std::nullopt},
      {"4X6", std::nullopt, CutMode::FourBySix, std::nullopt},
      {"2x8", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_cut_mode(c.text, CutModeAliases::Stored), c.stored);
    EXPECT_EQ(parse_cut_mode(c.text, CutModeAliases::UploadForm), c.upload_form);
    EXPECT_EQ(parse_cut_mode(c.text, CutModeAliases::StoreRow), c.store_row);
  }
}

TEST(Enumerations, PrinterStateAndStrategyReadersTakeOnlyCanonicalTexts) {
  struct Case {
    std::string_view json;
    bool accepted;
  };
  // In the object form there must be exactly one key and its value must be null; an empty object,
  // a second key or the value 1 is refused.
  const Case states[] = {
      {R"("ready")", true},      {R"({"ready":null})", true},
      {R"("Ready")", false},     {R"({"ready":1})", false},
      {R"({})", false},          {R"({"ready":null,"busy":null})", false},
      {R"("cover_open")", true}, {R"(null)", false},
  };
  for (const auto& c : states) {
    SCOPED_TRACE(std::string(c.json));
    EXPECT_EQ(read_printer_state_json(c.json).has_value(), c.accepted);
  }
  // The table checks only acceptance, so the value behind the object form is checked here.
  EXPECT_EQ(*read_printer_state_json(R"({"ready":null})"), PrinterState::Ready);
  EXPECT_EQ(read_printer_state_json(R"("Ready")").error(),
            "unknown variant `Ready`, expected one of `ready`, `busy`, `printing`, `paper_out`, `ribbon_out`, "
            "`cover_open`, `offline`, `error`");

  // Only the underscore spelling is taken; the joined and hyphenated forms are refused.
  const Case strategies[] = {
      {R"("round_robin")", true},
      {R"("roundrobin")", false},
      {R"("round-robin")", false},
      {R"("broadcast")", true},
  };
  for (const auto& c : strategies) {
    SCOPED_TRACE(std::string(c.json));
    EXPECT_EQ(read_routing_strategy_json(c.json).has_value(), c.accepted);
  }
}

}  // namespace
}  // namespace tavrin::model
