/*
 * Checks map_printer_status, which turns a printer's status word and attribute word into a paper
 * text, a ribbon text, an online flag and one overall state. The function is driven by a single
 * table, with the four results worked out separately from the same bits. Rows with one bit show
 * what it means, and rows with several show which meaning wins.
 */
#include "printer/status_mapping.h"

#include <gtest/gtest.h>

namespace tavrin::printer {
namespace {

using model::PrinterState;

// One table row: the two input words and the four expected results. Readiness has no column
// because the loop derives it from the state.
struct MappingCase {
  // Shown in failure messages through SCOPED_TRACE, so keep it telling for the row.
  const char* label;
  std::uint32_t status;
  std::uint32_t attributes;
  const char* paper;
  const char* ribbon;
  bool online;
  PrinterState state;
};

// The state is the first match in this order: offline, door open, paper, ribbon, error, printing,
// busy, ready. For example, 0x402 is 0x2 (error) plus 0x400 (printing) and gives Error, while
// 0x600 is printing plus 0x200 (busy) and gives Printing. Moving a check in the mapping breaks the
// rows that combine bits.
TEST(StatusMapping, EveryBitOfThePaperRibbonOnlineAndStateTables) {
  // The texts do not depend on the state: status 0x400010 with attribute 0x400 is Offline, yet
  // still says "Paper Out". Note that 0x400 means printing in the status word but work offline in
  // the attribute word, so the two arguments must not be swapped. Manual feed (0x20) and toner low
  // (0x20000) change a text and leave the state Ready.
  const MappingCase cases[] = {
      {"nothing set", 0x0, 0x0, "OK", "OK", true, PrinterState::Ready},
      // Paper text: first row that applies.
      {"paper out", 0x10, 0x0, "Paper Out", "OK", true, PrinterState::PaperOut},
      {"paper jam", 0x8, 0x0, "Paper Jam", "OK", true, PrinterState::PaperOut},
      {"paper problem", 0x40, 0x0, "Paper Problem", "OK", true, PrinterState::PaperOut},
      {"manual feed only changes the text", 0x20, 0x0, "Manual Feed Required", "OK", true, PrinterState::Ready},
      {"paper out before jam", 0x18, 0x0, "Paper Out", "OK", true, PrinterState::PaperOut},
      {"jam before problem", 0x48, 0x0, "Paper Jam", "OK", true, PrinterState::PaperOut},
      {"problem before manual feed", 0x60, 0x0, "Paper Problem", "OK", true, PrinterState::PaperOut},
      // Ribbon text.
      {"toner low only changes the text", 0x20000, 0x0, "OK", "Ribbon Low", true, PrinterState::Ready},
      {"no toner", 0x40000, 0x0, "OK", "Ribbon Out", true, PrinterState::RibbonOut},
      {"no toner before low", 0x60000, 0x0, "OK", "Ribbon Out", true, PrinterState::RibbonOut},
      {"manual feed and toner low", 0x20020, 0x0, "Manual Feed Required", "Ribbon Low", true, PrinterState::Ready},
      // Online: the attribute word and two status bits.
      {"work offline attribute", 0x0, 0x400, "OK", "OK", false, PrinterState::Offline},
      {"offline status", 0x80, 0x0, "OK", "OK", false, PrinterState::Offline},
      {"not available status", 0x1000, 0x0, "OK", "OK", false, PrinterState::Offline},
      {"default attribute is not offline", 0x0, 0x4, "OK", "OK", true, PrinterState::Ready},
      {"offline beats door and paper", 0x400010, 0x400, "Paper Out", "OK", false, PrinterState::Offline},
      // State precedence.
      {"door open", 0x400000, 0x0, "OK", "OK", true, PrinterState::CoverOpen},
      {"door open before paper out", 0x400010, 0x0, "Paper Out", "OK", true, PrinterState::CoverOpen},
      {"paper before ribbon", 0x40010, 0x0, "Paper Out", "Ribbon Out", true, PrinterState::PaperOut},
      {"ribbon before error", 0x40002, 0x0, "OK", "Ribbon Out", true, PrinterState::RibbonOut},
      {"error", 0x2, 0x0, "OK", "OK", true, PrinterState::Error},
      {"error with jam is paper", 0xA, 0x0, "Paper Jam", "OK", true, PrinterState::PaperOut},
      {"output bin full", 0x800, 0x0, "OK", "OK", true, PrinterState::Error},
      {"out of memory", 0x200000, 0x0, "OK", "OK", true, PrinterState::Error},
      {"user intervention", 0x100000, 0x0, "OK", "OK", true, PrinterState::Error},
      {"paused", 0x1, 0x0, "OK", "OK", true, PrinterState::Error},
      {"error before printing", 0x402, 0x0, "OK", "OK", true, PrinterState::Error},
      {"printing", 0x400, 0x0, "OK", "OK", true, PrinterState::Printing},
      {"printing before busy", 0x600, 0x0, "OK", "OK", true, PrinterState::Printing},
      {"io active", 0x100, 0x0, "OK", "OK", true, PrinterState::Busy},
      {"busy", 0x200, 0x0, "OK", "OK", true, PrinterState::Busy},
      {"waiting", 0x2000, 0x0, "OK", "OK", true, PrinterState::Busy},
      {"processing", 0x4000, 0x0, "OK", "OK", true, PrinterState::Busy},
      {"initializing", 0x8000, 0x0, "OK", "OK", true, PrinterState::Busy},
      {"warming up", 0x10000, 0x0, "OK", "OK", true, PrinterState::Busy},
      {"pending deletion, page punt and power save are ignored", 0x1080004, 0x0, "OK", "OK", true, PrinterState::Ready},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto info = map_printer_status(c.status, c.attributes);
    EXPECT_EQ(info.paper_status, c.paper);
    EXPECT_EQ(info.ribbon_status, c.ribbon);
    EXPECT_EQ(info.is_online, c.online);
    EXPECT_EQ(info.state, c.state);
    // Ready depends on the state alone, so a printer with "Ribbon Low" or "Manual Feed Required"
    // still counts as ready.
    EXPECT_EQ(info.is_ready, c.state == PrinterState::Ready);
  }
}

}  // namespace
}  // namespace tavrin::printer
