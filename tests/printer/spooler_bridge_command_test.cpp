/*
 * Checks the pure text-building side of running the spooler program: argument lists for print and
 * configure, the image extension, exit status wording and time limits. No program is started here;
 * the one outside influence is whether a ticket file exists on disk. Print tests begin from
 * base_arguments and change the fields they care about, then look at fixed positions in the
 * resulting list, so the order of the arguments is part of what is tested.
 */
#include "printer/spooler_bridge_command.h"

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavrin::printer::spooler_bridge {
namespace {

using platform::ExitStatus;
using Line = std::vector<std::string>;

// Non-finite inputs for the scale and offset rows; they have to fall back to the defaults instead
// of being printed as "inf" or "nan".
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A minimal valid request: one copy, no scale, offsets or ticket. Its line has 21 elements, which
// the tests that index into the line rely on.
PrintArguments base_arguments() {
  return {"/tmp/tavrinprint_job_x.jpg",
          "DS620",
          1,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          "Tavrin - a.jpg",
          std::nullopt};
}

// Compares the whole list, so an added, dropped or reordered argument fails here first. A scale of
// 1.5 is sent as the percentage 150.000, and numbers carry three decimals.
TEST(SpoolerBridgeCommand, PrintLineHasEveryArgumentInOrder) {
  auto args = base_arguments();
  args.copies = 3;
  args.scale = 1.5F;
  args.x_offset = -12.5F;
  args.y_offset = 4.0F;
  EXPECT_EQ(print_command_line(args), (Line{"print",      "--file",     "/tmp/tavrinprint_job_x.jpg",
                                            "--printer",  "DS620",      "--copies",
                                            "3",          "--scale",    "150.000",
                                            "--offset-x", "-12.500",    "--offset-y",
                                            "4.000",      "--layout",   "fit",
                                            "--split",    "none",       "--auto-rotate",
                                            "true",       "--doc-name", "Tavrin - a.jpg"}));
}

TEST(SpoolerBridgeCommand, ScaleOffsetsAndCopiesFollowTheirRules) {
  struct Case {
    std::optional<float> scale;
    std::optional<float> offset;
    std::uint32_t copies;
    std::string scale_text;
    std::string offset_text;
    std::string copies_text;
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, 0, "100.000", "0.000", "1"},
      {1.5F, 0.25F, 1, "150.000", "0.250", "1"},
      {5.0F, -3.0F, 2, "500.000", "-3.000", "2"},
      {5.5F, 1.0F, 7, "5.500", "1.000", "7"},
      {120.0F, 0.0F, 1, "120.000", "0.000", "1"},
      {0.0F, 0.0F, 1, "100.000", "0.000", "1"},
      {-2.0F, 0.0F, 1, "100.000", "0.000", "1"},
      {NaN, NaN, 1, "100.000", "0.000", "1"},
      {Inf, Inf, 1, "100.000", "0.000", "1"},
      {-Inf, -Inf, 4294967295U, "100.000", "0.000", "4294967295"},
  };
  for (const auto& c : cases) {
    auto args = base_arguments();
    args.scale = c.scale;
    args.x_offset = c.offset;
    args.y_offset = c.offset;
    args.copies = c.copies;
    const auto line = print_command_line(args);
    // Values sit one place after their flags: copies at 6, scale at 8, the x offset at 10 and the
    // y offset at 12. Inserting an argument earlier in the line shifts all four.
    EXPECT_EQ(line[6], c.copies_text) << c.copies;
    EXPECT_EQ(line[8], c.scale_text) << (c.scale ? *c.scale : -1.0F);
    EXPECT_EQ(line[10], c.offset_text);
    EXPECT_EQ(line[12], c.offset_text);
  }
}

// A ticket path that is absent, empty or names no file is dropped silently, so the print goes
// ahead without the pair instead of failing.
TEST(SpoolerBridgeCommand, TicketPairOnlyForATicketThatExists) {
  testing::TempDir dir;
  std::ofstream(dir / "p.xml") << "<ticket/>";
  struct Case {
    std::optional<std::string> ticket;
    bool sent;
  };
  const std::vector<Case> cases{{std::nullopt, false},
                                {(dir / "missing.xml").string(), false},
                                {(dir / "p.xml").string(), true},
                                {std::string(), false}};
  for (const auto& c : cases) {
    auto args = base_arguments();
    args.ticket_path = c.ticket;
    const auto line = print_command_line(args);
    if (c.sent) {
      // The pair is appended after the 21 fixed elements, at 21 and 22. The size is asserted first
      // because indexing a shorter line would read past its end.
      ASSERT_EQ(line.size(), 23U);
      EXPECT_EQ(line[21], "--ticket");
      EXPECT_EQ(line[22], *c.ticket);
    } else {
      EXPECT_EQ(line.size(), 21U) << c.ticket.value_or("(none)");
    }
  }
}

// The name is trimmed at both ends before the blank check, so " \t\n" counts as no name. Inner
// spaces stay, and "DNP DS620" remains one list element.
TEST(SpoolerBridgeCommand, ConfigureLineNamesThePrinterOnlyWhenNotBlank) {
  struct Case {
    std::optional<std::string> name;
    Line expected;
  };
  const Line base{"configure", "--printer-num", "4", "--output", "/t/p.xml"};
  // Builds the expected line from a copy of base, which therefore stays usable for the rows
  // without a name.
  auto with = [&](std::string name) {
    Line line = base;
    line.emplace_back("--printer");
    line.push_back(std::move(name));
    return line;
  };
  const std::vector<Case> cases{{std::nullopt, base},
                                {"", base},
                                {" \t\n", base},
                                {"  DNP DS620 ", with("DNP DS620")},
                                {"CP1500", with("CP1500")}};
  for (const auto& c : cases) {
    EXPECT_EQ(configure_command_line({4, c.name, "/t/p.xml"}), c.expected) << c.name.value_or("(none)");
  }
}

// Four matching leading bytes are enough for "png". Three are too few, so a truncated signature
// gives "jpg", as does everything else, empty input included.
TEST(SpoolerBridgeCommand, ImageExtensionFromThePngSignature) {
  const std::vector<std::uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D};
  const std::vector<std::uint8_t> short_png{0x89, 0x50, 0x4E};
  const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF};
  EXPECT_EQ(image_extension(png), "png");
  EXPECT_EQ(image_extension(short_png), "jpg");
  EXPECT_EQ(image_extension(jpeg), "jpg");
  EXPECT_EQ(image_extension({}), "jpg");
}

// Negative exit codes are shown as unsigned 32-bit hex: -1073741819 + 2^32 = 3221225477 =
// 0xc0000005. A signal number without a known name, such as 200, is printed bare.
TEST(SpoolerBridgeCommand, ExitStatusTexts) {
  struct Case {
    ExitStatus status;
    std::string text;
  };
  const std::vector<Case> cases{
      {{ExitStatus::Kind::Exited, 0}, "exit code: 0"},
      {{ExitStatus::Kind::Exited, 3}, "exit code: 3"},
      {{ExitStatus::Kind::Exited, -1073741819}, "exit code: 0xc0000005"},
      {{ExitStatus::Kind::Signalled, 9}, "signal: 9 (SIGKILL)"},
      {{ExitStatus::Kind::Signalled, 11}, "signal: 11 (SIGSEGV)"},
      {{ExitStatus::Kind::Signalled, 200}, "signal: 200"},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_status_text(c.status), c.text);
}

// The values fit 120 s plus 30 s per copy: 150 for one and 120 + 3 * 30 = 210 for three. Zero
// copies get the limit of one, in step with the command line, which prints one copy for zero.
TEST(SpoolerBridgeCommand, PrintTimeLimitGrowsWithCopies) {
  using std::chrono::seconds;
  EXPECT_EQ(DefaultPrintTimeLimit.for_copies(0), seconds(150));
  EXPECT_EQ(DefaultPrintTimeLimit.for_copies(1), seconds(150));
  EXPECT_EQ(DefaultPrintTimeLimit.for_copies(3), seconds(210));
  EXPECT_EQ(seconds_text(seconds(150)), "150");
  // Fractions of a second are kept and trailing zeros dropped, so short limits stay readable in
  // messages.
  EXPECT_EQ(seconds_text(std::chrono::milliseconds(250)), "0.25");
}

}  // namespace
}  // namespace tavrin::printer::spooler_bridge
