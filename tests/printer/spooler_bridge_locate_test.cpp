/*
 * Checks where the spooler program is looked for, where tickets are stored and which printer ids
 * may name a ticket file. The search is split in two: spooler_helper_candidates lists paths in
 * order of preference, and locate_spooler_helper returns the first one that exists. Tests that
 * touch the disk work in their own TempDir, so they do not see each other's files.
 */
#include "printer/spooler_bridge_locate.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavrin::printer::spooler_bridge {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the missing parent folders first, since opening an ofstream does not create them and its
// failure would go unnoticed here.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// The order is the preference: the resource folder, then the executable's folder and two levels
// above it, then four places relative to the working folder. That makes 2 + 6 + 4 = 12 paths. Path
// comparison is textual, so the ".." entry has to stay unresolved.
TEST(SpoolerBridgeLocate, CandidatesComeInSearchOrder) {
  const SpoolerSearch search{"/res", "/opt/app/bin", "/home/booth"};
  const std::vector<fs::path> expected{
      "/res/binaries/TavrinPrinterSpooler.exe",
      "/res/TavrinPrinterSpooler.exe",
      "/opt/app/bin/binaries/TavrinPrinterSpooler.exe",
      "/opt/app/bin/TavrinPrinterSpooler.exe",
      "/opt/app/binaries/TavrinPrinterSpooler.exe",
      "/opt/app/TavrinPrinterSpooler.exe",
      "/opt/binaries/TavrinPrinterSpooler.exe",
      "/opt/TavrinPrinterSpooler.exe",
      "/home/booth/binaries/TavrinPrinterSpooler.exe",
      "/home/booth/desktop/binaries/TavrinPrinterSpooler.exe",
      "/home/booth/../tavrinprint-assistant/desktop/binaries/TavrinPrinterSpooler.exe",
      "/home/booth/tavrinprint-assistant/desktop/binaries/TavrinPrinterSpooler.exe",
  };
  EXPECT_EQ(spooler_helper_candidates(search), expected);
  // Without a resource folder (no shell handle yet) the search starts at the executable's folders.
  EXPECT_EQ(spooler_helper_candidates({std::nullopt, std::nullopt, "/home/booth"}),
            std::vector<fs::path>(expected.end() - 4, expected.end()));
}

// Candidates are added from least to most preferred while the earlier ones stay in place, so each
// step shows that the newcomer takes precedence and not merely that it is found.
TEST(SpoolerBridgeLocate, FirstExistingCandidateWinsAndAFolderCounts) {
  TempDir dir;
  const SpoolerSearch search{dir / "res", dir / "app" / "bin", dir / "cwd"};
  EXPECT_EQ(locate_spooler_helper(search), std::nullopt);

  touch(dir / "cwd" / "binaries" / "TavrinPrinterSpooler.exe");
  EXPECT_EQ(locate_spooler_helper(search), dir / "cwd" / "binaries" / "TavrinPrinterSpooler.exe");

  // A folder with the program's name is enough, because the search tests for existence and not for
  // a regular file. The error then surfaces when the program is run.
  fs::create_directories(dir / "app" / "TavrinPrinterSpooler.exe");
  EXPECT_EQ(locate_spooler_helper(search), dir / "app" / "TavrinPrinterSpooler.exe");

  touch(dir / "res" / "TavrinPrinterSpooler.exe");
  EXPECT_EQ(locate_spooler_helper(search), dir / "res" / "TavrinPrinterSpooler.exe");
}

TEST(SpoolerBridgeLocate, TicketsFolderIsCreatedUnderTheDataFolder) {
  TempDir dir;
  const auto tickets = tickets_dir(dir / "data" / "tavrinprint-assistant");
  EXPECT_EQ(tickets, dir / "data" / "tavrinprint-assistant" / "tickets");
  EXPECT_TRUE(fs::is_directory(tickets));

  // Without a data folder the system's temporary folder is used, with the application's folder
  // name added; in the case above the caller's path already contains it.
  const auto fallback = tickets_dir(std::nullopt);
  EXPECT_EQ(fallback, fs::temp_directory_path() / "tavrinprint-assistant" / "tickets");
}

// An id becomes part of a file name, so separators, "..", a leading dot, control characters and
// the empty id are refused. A single inner dot is fine.
TEST(SpoolerBridgeLocate, PrinterIdsThatCouldLeaveTheFolderNameNoTicket) {
  const fs::path tickets = "/data/tickets";
  struct Case {
    std::string id;
    bool accepted;
  };
  // Control characters are judged per character, not per byte: the UTF-8 pair C3 BC is a letter
  // and passes, while C2 85 is the control character U+0085 and is refused. The NUL row passes its
  // length of 5, because otherwise the string would end at "nul" and test nothing.
  const std::vector<Case> cases{
      {"printer-1718000000000", true},
      {"a.b", true},
      {"Drucker \xC3\xBC", true},
      {"", false},
      {"../evil", false},
      {"..", false},
      {"a..b", false},
      {".hidden", false},
      {"a/b", false},
      {"a\\b", false},
      {"/etc/passwd", false},
      {"tab\there", false},
      {std::string("nul\0x", 5), false},
      {"del\x7F", false},
      {"c1\xC2\x85", false},
  };
  for (const auto& c : cases) {
    const auto path = ticket_path_for(tickets, c.id);
    EXPECT_EQ(path.has_value(), c.accepted) << c.id;
    if (path) {
      // The suffix is appended to the whole id, so "a.b" gives "a.b.xml"; replacing an extension
      // would lose the ".b".
      EXPECT_EQ(*path, tickets / (c.id + ".xml"));
    } else {
      EXPECT_EQ(path.error(), "Printer id cannot name a ticket file");
    }
  }
}

}  // namespace
}  // namespace tavrin::printer::spooler_bridge
