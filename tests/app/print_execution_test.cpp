// Print execution on both roads: the spooler in memory for RAW printing, the spooler program's
// stand-in for the external program.

#include "app/print_execution.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "app/state_builder.h"
#include "base/base64.h"
#include "imaging/jpeg_codec.h"
#include "imaging/print_image.h"
#include "imaging/raster.h"
#include "printer/spooler_backend.h"
#include "support/fake_host_facts.h"
#include "support/recording_sink.h"
#include "support/spool_api_fake.h"
#include "support/spooler_double.h"
#include "support/temp_dir.h"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FakeSpoolApi;
using testing::SpoolCall;

// The second colour fills the corner at 0,0, which is 300 by 450 of a 600 by 900 picture, so
// scaling or shifting the picture changes its pixels.
Bytes jpeg(std::uint32_t width, std::uint32_t height) {
  auto raster = imaging::make_raster(width, height, imaging::Rgb{200, 40, 40});
  imaging::fill_rect(raster, 0, 0, width / 2, height / 2, imaging::Rgb{10, 10, 200});
  return *imaging::encode_jpeg(raster, 90);
}

// Below print resolution, so both roads change it before it reaches the printer.
const Bytes& photo() {
  // Encoded once and shared, so the expected and the printed picture start from identical bytes.
  static const Bytes Photo = jpeg(600, 900);
  return Photo;
}

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A shell's application handle that names its resource folder.
class ShellHandle final : public testing::RecordingSink, public ShellResourceFolder {
 public:
  explicit ShellHandle(fs::path folder) : folder_(std::move(folder)) {}
  std::optional<fs::path> resource_dir() const override { return folder_; }

 private:
  fs::path folder_;
};

class PrintExecutionTest : public ::testing::Test {
 protected:
  PrintExecutionTest() {
    fs::create_directories(dir_ / "app");
    fs::create_directories(dir_ / "cwd");
    fs::create_directories(dir_ / "tmp");
    host_.runner = platform::make_posix_process_runner();
    // The program's folder, the working folder and the temporary folder are kept apart inside the
    // test's own directory, so no program from elsewhere on the machine is found through them.
    host_.executable_dir = dir_ / "app";
    host_.working_dir = dir_ / "cwd";
    host_.temp_dir = dir_ / "tmp";
    // The printer has to be known to the spooler, or opening "DS620" would have nothing to open.
    spool_->add_printer({"DS620", std::nullopt, std::nullopt, {}});
  }

  testing::SpoolerDouble& install(const fs::path& folder) {
    program_.emplace(folder);
    program_->control({{"stdout", R"({"success":true})"}});
    return *program_;
  }

  queue::PrintRequest request(std::uint32_t copies = 1) const {
    queue::PrintRequest r;
    r.printer_name = "DS620";
    r.document_name = "Tavrin - a.jpg";
    r.image = photo();
    r.copies = copies;
    return r;
  }

  // The names of the documents the spooler recorded, in order; a copy refused at its start is not
  // among them.
  std::vector<std::string> document_names() const {
    std::vector<std::string> names;
    for (const auto& document : spool_->documents()) names.push_back(document.name);
    return names;
  }

  testing::TempDir dir_;
  PrintHost host_;
  std::shared_ptr<FakeSpoolApi> spool_ = std::make_shared<FakeSpoolApi>();
  printer::PrinterManager manager_{std::make_shared<printer::SpoolerPrinterBackend>(spool_)};
  std::optional<testing::SpoolerDouble> program_;
};

TEST_F(PrintExecutionTest, WithoutTheProgramEachCopyIsOneRawJobOfTheOnePreparedPicture) {
  struct Case {
    std::uint32_t copies;
    std::vector<std::string> names;
  };
  // A count of 0 prints like 1, and the copy suffix appears only when there is more than one copy
  // to tell apart.
  const std::vector<Case> cases{
      {0, {"Tavrin - a.jpg"}},
      {1, {"Tavrin - a.jpg"}},
      {3, {"Tavrin - a.jpg (Copy 1/3)", "Tavrin - a.jpg (Copy 2/3)", "Tavrin - a.jpg (Copy 3/3)"}},
  };
  // Prepared here by the same function with the same input, so the spooled bytes can be compared
  // exactly.
  const auto prepared = imaging::prepare_print_image(photo(), model::CutMode::None);
  ASSERT_TRUE(prepared);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copies);
    // The cases share one spooler, so the documents of the previous case have to go first.
    spool_->clear_records();
    auto r = request(c.copies);
    r.ticket_path = (dir_ / "ticket.xml").string();  // the RAW road has no use for it
    const auto printed = print_job_blocking(host_, manager_, r);
    ASSERT_TRUE(printed) << printed.error();
    EXPECT_EQ(document_names(), c.names);
    for (const auto& document : spool_->documents()) {
      EXPECT_EQ(document.printer, "DS620");
      EXPECT_EQ(document.datatype, "RAW");
      EXPECT_TRUE(document.ended);
      EXPECT_EQ(document.bytes, *prepared);
    }
  }
}

TEST_F(PrintExecutionTest, EachRawCopyAsksForTheStandardMediaOfThePrintersPaper) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {"4x6", "na_index-4x6_4x6in"},
      {"5x7", "na_5x7_5x7in"},
      {"A4", "iso_a4_210x297mm"},
      {"2x6", ""},                     // no standard media: the printer's default
      {"Auto", "na_index-4x6_4x6in"},  // the paper the 600 x 900 photo implies
      {std::nullopt, ""},
  };
  for (const auto& [paper, media] : cases) {
    SCOPED_TRACE(paper.value_or("none"));
    spool_->clear_records();
    // Two copies, to see that the second one asks for the media as well as the first.
    auto r = request(2);
    r.paper_size = paper;
    ASSERT_TRUE(print_job_blocking(host_, manager_, r));
    ASSERT_EQ(spool_->documents().size(), 2U);
    for (const auto& document : spool_->documents()) EXPECT_EQ(document.media, media);
  }
}

// The same request goes down both roads, first without the program and then with it, which shows
// who applies the placement: the preparation on the RAW road, the program on the other.
TEST_F(PrintExecutionTest, ScaleAndOffsetsAreBakedIntoTheRawPictureButOnlyPassedToTheProgram) {
  auto r = request();
  r.scale = 1.5F;
  r.x_offset = -12.5F;
  const auto printed = print_job_blocking(host_, manager_, r);
  ASSERT_TRUE(printed) << printed.error();
  const auto placed = imaging::prepare_print_image(photo(), model::CutMode::None, {1.5F, -12.5F, std::nullopt});
  const auto plain = imaging::prepare_print_image(photo(), model::CutMode::None);
  ASSERT_TRUE(placed && plain);
  ASSERT_EQ(spool_->documents().size(), 1U);
  EXPECT_EQ(spool_->documents()[0].bytes, *placed);
  // Guards the comparison above: if placement changed nothing, equal bytes would prove nothing.
  EXPECT_NE(*placed, *plain);

  auto& program = install(dir_ / "app");
  // The program's picture is expected to be raised in resolution only, so the expectation is made
  // without scale or offsets.
  const auto raised = imaging::ensure_print_resolution(photo(), model::CutMode::None);
  ASSERT_TRUE(raised);
  ASSERT_TRUE(print_job_blocking(host_, manager_, r));
  // The factor is handed over as a percentage with three decimals, 1.5 becoming "150.000", while
  // the offset keeps its value.
  EXPECT_EQ(program.argument_after("--scale"), "150.000");
  EXPECT_EQ(program.argument_after("--offset-x"), "-12.500");
  EXPECT_EQ(program.image(), text_of(*raised));  // raised to print resolution, not scaled
  EXPECT_EQ(spool_->documents().size(), 1U);     // nothing more went to the spooler
}

TEST_F(PrintExecutionTest, TheProgramPrintsAllCopiesInOneRunWithThePrintersTicket) {
  auto& program = install(dir_ / "app");
  std::ofstream(dir_ / "ticket.xml") << "<ticket/>";
  auto r = request(3);
  r.ticket_path = (dir_ / "ticket.xml").string();
  const auto printed = print_job_blocking(host_, manager_, r);
  ASSERT_TRUE(printed) << printed.error();
  // One line per run, printer and document separated by a tab. The name has no copy suffix
  // although three copies are asked for, because the count travels as an argument.
  EXPECT_EQ(program.runs(), std::vector<std::string>{"DS620\tTavrin - a.jpg"});
  EXPECT_EQ(program.argument_after("--copies"), "3");
  EXPECT_EQ(program.argument_after("--ticket"), (dir_ / "ticket.xml").string());
  // Not even an opening of the printer is allowed once the program prints.
  EXPECT_TRUE(spool_->calls().empty());
}

TEST_F(PrintExecutionTest, TheFirstRefusedCopyEndsThePrintWithItsError) {
  // Refuses the second StartDoc with error 1801. Copy 1 of 3 is recorded, copy 2 ends the print
  // and copy 3 is never tried, hence one document but two calls.
  spool_->fail(SpoolCall::StartDoc, 1801, 2);
  const auto printed = print_job_blocking(host_, manager_, request(3));
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "StartDocPrinterW failed for 'DS620'. Win32 error: 1801");
  EXPECT_EQ(document_names(), std::vector<std::string>{"Tavrin - a.jpg (Copy 1/3)"});
  EXPECT_EQ(spool_->count(SpoolCall::StartDoc), 2U);
}

TEST_F(PrintExecutionTest, AnImageThatCannotBePreparedPrintsNothingOnEitherRoad) {
  // The RAW case has to come first, because the program installed for the second case stays in
  // place for the rest of the test.
  for (const bool with_program : {false, true}) {
    SCOPED_TRACE(with_program ? "program" : "RAW");
    if (with_program) install(dir_ / "app");
    auto r = request(2);
    r.image = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const auto printed = print_job_blocking(host_, manager_, r);
    ASSERT_FALSE(printed);
    EXPECT_FALSE(printed.error().empty());
    // The picture is prepared before the printer is opened, so a bad one leaves no trace in the
    // spooler.
    EXPECT_TRUE(spool_->calls().empty());
    if (with_program) {
      EXPECT_TRUE(program_->runs().empty());
    }
  }
}

TEST_F(PrintExecutionTest, TheShellsResourceFolderIsSearchedOnlyWhenTheHandleNamesIt) {
  // This folder is neither the program's nor the working folder, so only the shell's handle can
  // lead to it.
  auto& program = install(dir_ / "resources");
  auto r = request();
  // A plain sink names no resource folder, so the program stays unfound and the print goes out
  // RAW.
  r.app_handle = std::make_shared<testing::RecordingSink>();
  ASSERT_TRUE(print_job_blocking(host_, manager_, r));
  EXPECT_TRUE(program.runs().empty());
  EXPECT_EQ(spool_->documents().size(), 1U);

  r.app_handle = std::make_shared<ShellHandle>(dir_ / "resources");
  ASSERT_TRUE(print_job_blocking(host_, manager_, r));
  EXPECT_EQ(program.runs().size(), 1U);
  // Still the one document of the first print: the second went to the program.
  EXPECT_EQ(spool_->documents().size(), 1U);
}

// Adds an application state with a recording sink, because the calibration print also stores its
// page as the last print and announces it.
class CalibrationPrintTest : public PrintExecutionTest {
 protected:
  std::unique_ptr<state::AppState> state_ = build_app_state(testing::FakeHostFacts());
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();

  void SetUp() override { state_->set_event_sink(sink_); }
};

TEST_F(CalibrationPrintTest, TheRawRoadSendsOneSheetOfTheCalibrationPageShownAsTheLastPrint) {
  for (const auto cut : {model::CutMode::None, model::CutMode::TwoStrip}) {
    SCOPED_TRACE(model::as_str(cut));
    spool_->clear_records();
    // No shell handle and no ticket: the print needs neither on the RAW road.
    const auto printed = test_print_blocking(host_, nullptr, *state_, manager_, "DS620", cut, std::nullopt);
    ASSERT_TRUE(printed) << printed.error();
    ASSERT_EQ(spool_->documents().size(), 1U);
    const auto sheet = spool_->documents()[0];
    EXPECT_EQ(sheet.name, "Tavrin Calibration Test Print");
    const auto size = imaging::read_jpeg_size(sheet.bytes);
    ASSERT_TRUE(size);
    // The sheet is 1200 by 1800 for both cut modes, so the cut does not change its size.
    EXPECT_EQ(size->width, 1200U);
    EXPECT_EQ(size->height, 1800U);
    EXPECT_TRUE(state_->last_print().value_or("").starts_with("data:image/jpeg;base64,/9j/"));
  }
}

TEST_F(CalibrationPrintTest, APrintThatFailsStillShowsThePage) {
  // Fails the first step at the spooler, before any document exists.
  spool_->fail(SpoolCall::Open, 1801);
  const auto printed =
      test_print_blocking(host_, nullptr, *state_, manager_, "DS620", model::CutMode::None, std::nullopt);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "Failed to open printer 'DS620'. Win32 error: 1801");
  // The page is stored and announced independently of the printing, so the operator can see it
  // even when the printer cannot be opened.
  EXPECT_TRUE(state_->last_print().has_value());
  EXPECT_EQ(sink_->names(), std::vector<std::string>{"last-print-updated"});
}

TEST_F(CalibrationPrintTest, TheProgramGetsOneCopyUnscaledWithTheTicket) {
  auto& program = install(dir_ / "app");
  std::ofstream(dir_ / "ticket.xml") << "<ticket/>";
  const auto printed = test_print_blocking(host_, nullptr, *state_, manager_, "DS620", model::CutMode::None,
                                           (dir_ / "ticket.xml").string());
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(program.runs(), std::vector<std::string>{"DS620\tTavrin Calibration Test Print"});
  // The count, the scale and the offset are passed even at their neutral values, so the program
  // does not have to fall back on defaults.
  EXPECT_EQ(program.argument_after("--copies"), "1");
  EXPECT_EQ(program.argument_after("--scale"), "100.000");
  EXPECT_EQ(program.argument_after("--offset-y"), "0.000");
  EXPECT_EQ(program.argument_after("--ticket"), (dir_ / "ticket.xml").string());
  const auto sent = program.image().value_or("");
  // The page shown is byte for byte the one the program was given, not a second rendering.
  EXPECT_EQ(state_->last_print(), "data:image/jpeg;base64," + base::base64_encode(Bytes(sent.begin(), sent.end())));
}

TEST_F(PrintExecutionTest, ConfigureRunsTheProgramWithTheCallersCentring) {
  auto& program = install(dir_ / "app");
  program.control({{"stdout", R"({"success":true,"printer_name":"DS620"})"}});
  std::atomic<pid_t> centred{0};
  // The blanks around the printer's name are deliberate: the program has to get it trimmed, as
  // "DS620".
  ConfigureRequest r{2, std::string(" DS620 "), dir_ / "tickets" / "id-1.xml",
                     [&](pid_t pid, const std::atomic<bool>&) { centred = pid; }};
  const auto outcome = configure_spooler_blocking(host_, nullptr, r);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->kind, printer::spooler_bridge::ConfigureOutcome::Kind::Saved);
  EXPECT_EQ(centred.load(), program.pid());
  // The whole list is compared, so the order counts too: the subcommand first and the optional
  // printer last.
  EXPECT_EQ(program.arguments(),
            (std::vector<std::string>{"configure", "--printer-num", "2", "--output",
                                      (dir_ / "tickets" / "id-1.xml").string(), "--printer", "DS620"}));
}

// Unlike printing, configuring has no RAW road to fall back on, so a program that is not found is
// an error.
TEST_F(PrintExecutionTest, ConfigureWithoutTheProgramFailsAtOnce) {
  const auto outcome = configure_spooler_blocking(host_, nullptr, {1, std::nullopt, dir_ / "t.xml", {}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "TavrinPrinterSpooler.exe not found");
}

}  // namespace
}  // namespace tavrin::app
