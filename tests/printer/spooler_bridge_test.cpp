#include "printer/spooler_bridge.h"

#include <sys/wait.h>

#include <csignal>

#include <cerrno>
#include <regex>

#include <gtest/gtest.h>

#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"
#include "imaging/raster.h"
#include "model/image_header.h"
#include "support/log_capture.h"
#include "support/spooler_double.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::printer::spooler_bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SpoolerDouble;
using testing::TempDir;
using Control = std::map<std::string, std::string>;
using Bytes = std::vector<std::uint8_t>;

// Encodes a real JPEG, because the bridge reads the image before printing. The blue quarter at the
// top left makes the picture asymmetric. The encoder's result is dereferenced unchecked, so sizes
// must be ones it can encode.
Bytes jpeg(std::uint32_t width, std::uint32_t height) {
  auto raster = imaging::make_raster(width, height, imaging::Rgb{200, 40, 40});
  imaging::fill_rect(raster, 0, 0, width / 2, height / 2, imaging::Rgb{10, 10, 200});
  return *imaging::encode_jpeg(raster, 90);
}

// A 4x6 sheet at 300 DPI: already at print resolution, so it reaches the program unchanged.
const Bytes& sheet() {
  // Encoded once on first use and shared by the tests, hence the const reference.
  static const Bytes Sheet = jpeg(1200, 1800);
  return Sheet;
}

// Signal 0 delivers nothing and only checks that the pid exists. An exited child that has not been
// reaped still exists, so ESRCH proves it was waited for as well.
bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Counts direct entries, subfolders included, and throws if the folder does not exist.
std::size_t files_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Holds the folder tree, the process runner and the host passed to the functions under test. A
// fresh instance per test means changes to host_ do not carry over.
class SpoolerBridgeTest : public ::testing::Test {
 protected:
  SpoolerBridgeTest() : runner_(platform::make_posix_process_runner()) {
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "cwd");
    // There is no resource folder, so the search starts at "app", where install() puts the
    // program. The host keeps a raw pointer to the runner, which runner_ owns.
    host_ = {{std::nullopt, dir_ / "app", dir_ / "cwd"}, runner_.get(), dir_ / "tmp", DefaultPrintTimeLimit};
  }

  // Creates the program once and returns the same one afterwards, so rows in a loop can change its
  // control settings without reinstalling it.
  SpoolerDouble& install() {
    if (!program_) program_.emplace(dir_ / "app");
    return *program_;
  }

  // A request with the remaining fields at their defaults; the image is taken by value so it can
  // be moved in.
  SpoolerPrintRequest request(Bytes image = sheet()) const {
    SpoolerPrintRequest r;
    r.image = std::move(image);
    r.document_name = "Tavrin - a.jpg";
    r.printer_name = "DS620";
    return r;
  }

  // Prints through the installed program playing `control`; checks that the image it was given is
  // gone afterwards, whatever the outcome.
  Status print(const Control& control, SpoolerPrintRequest r) {
    install().control(control);
    auto status = spooler_print(host_, std::move(r));
    // The path comes from the arguments the child recorded. These checks use EXPECT because ASSERT
    // returns without a value and cannot be used in a function returning Status.
    const auto file = program_->argument_after("--file");
    EXPECT_TRUE(file.has_value());
    if (file) {
      EXPECT_FALSE(fs::exists(*file)) << *file;
    }
    // Catches leftovers under other names too, which the check of the passed path would miss.
    EXPECT_EQ(files_in(dir_ / "tmp"), 0U);
    return status;
  }
  Status print(const Control& control) { return print(control, request()); }

  // Declared first and so destroyed last: the folder outlives the runner and the program that use
  // it.
  TempDir dir_;
  std::unique_ptr<platform::ProcessRunner> runner_;
  SpoolerHost host_;
  // Empty until install() runs, which is how tests get a machine without the program.
  std::optional<SpoolerDouble> program_;
};

// A readable answer outranks a normal exit code: success with exit 5 succeeds, and a refusal with
// exit 0 fails. Without one, exit 0 counts as success even after junk output. Otherwise the error
// is the trimmed stderr, then stdout, then the exit status text. Death by a signal fails
// regardless, and then even a success answer merely serves as error text.
TEST_F(SpoolerBridgeTest, PrintRunsAreReadByTheirAnswerAndExitStatus) {
  struct Case {
    Control control;
    std::optional<std::string> error;  // nothing: success
    std::vector<std::string> log;
  };
  // In the invalid byte row, FF is replaced by U+FFFD, written EF BF BD, so the error text is
  // valid UTF-8.
  const std::vector<Case> cases{
      {{{"stdout", R"({"success":true,"spooled_ms":12})"}},
       std::nullopt,
       {"info Spooled 'Tavrin - a.jpg' to 'DS620' via WPF PrintVisual in 12 ms"}},
      {{{"stdout", "\n {\"Success\":true} \n"}, {"exit", "5"}},
       std::nullopt,
       {"info Spooled 'Tavrin - a.jpg' to 'DS620' via WPF PrintVisual in ? ms"}},
      {{{"stdout", R"({"success":false,"error":"Paper out"})"}}, "Paper out", {}},
      {{{"stdout", R"({"success":false})"}, {"exit", "1"}}, "TavrinPrinterSpooler reported print failure", {}},
      {{}, std::nullopt, {}},
      {{{"stdout", "printed fine"}}, std::nullopt, {}},
      {{{"stderr", "  disk full \n"}, {"exit", "3"}},
       "disk full",
       {"warning TavrinPrinterSpooler print exited exit code: 3: stdout=, stderr=disk full"}},
      {{{"stdout", R"({"spooled_ms":5})"}, {"exit", "2"}}, R"({"spooled_ms":5})", {}},
      {{{"exit", "3"}}, "Spooler exited with status exit code: 3", {}},
      {{{"stderr", "bad \xFF byte"}, {"exit", "1"}}, "bad \xEF\xBF\xBD byte", {}},
      // A child killed by a signal never succeeds, whatever it wrote first.
      {{{"signal", "9"}},
       "Spooler exited with status signal: 9 (SIGKILL)",
       {"warning TavrinPrinterSpooler print exited signal: 9 (SIGKILL): stdout=, stderr="}},
      {{{"stdout", R"({"success":true})"}, {"signal", "15"}}, R"({"success":true})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.value_or("success"));
    // Created per row, so log lines from earlier rows do not add up.
    testing::LogCapture log("app_lib::printer::spooler_bridge");
    const auto status = print(c.control);
    if (c.error) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), *c.error);
    } else {
      EXPECT_TRUE(status) << status.error();
    }
    // An empty list means the log is not checked for that row, not that nothing was logged.
    if (!c.log.empty()) {
      EXPECT_EQ(log.lines(), c.log);
    }
  }
}

// The ticket file is written first, since a path to a missing file would be dropped from the
// command line. The y offset is left unset and has to arrive as 0.000.
TEST_F(SpoolerBridgeTest, PrintHandsTheProgramItsCommandLineAndAPrivateCopyOfTheImage) {
  std::ofstream(dir_ / "ticket.xml") << "<ticket/>";
  auto r = request();
  r.copies = 3;
  r.scale = 1.5F;
  r.x_offset = -12.5F;
  r.ticket_path = (dir_ / "ticket.xml").string();
  ASSERT_TRUE(print({}, r));

  const auto args = program_->arguments();
  // The usual 21 arguments plus the ticket pair. The image path holds 32 hex digits that cannot be
  // predicted, so it is matched by pattern and the rest is compared exactly.
  ASSERT_EQ(args.size(), 23U);
  EXPECT_TRUE(std::regex_match(args[2], std::regex(".*/tmp/tavrinprint_job_[0-9a-f]{32}\\.jpg"))) << args[2];
  const std::vector<std::string> rest(args.begin() + 3, args.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "--printer", "DS620",      "--copies",       "3",          "--scale",
                      "150.000",   "--offset-x", "-12.500",        "--offset-y", "0.000",
                      "--layout",  "fit",        "--split",        "none",       "--auto-rotate",
                      "true",      "--doc-name", "Tavrin - a.jpg", "--ticket",   (dir_ / "ticket.xml").string()}));
  EXPECT_EQ(program_->image(), std::string(sheet().begin(), sheet().end()));
  EXPECT_EQ(program_->image_mode(), "384");  // 0600
}

// The extension follows the image bytes, so a PNG that needs no resizing must not be passed on
// under a .jpg name.
TEST_F(SpoolerBridgeTest, PngKeepsItsExtension) {
  auto raster = imaging::make_raster(1200, 1800, imaging::White);
  ASSERT_TRUE(print({}, request(*imaging::encode_png(raster))));
  EXPECT_TRUE(program_->argument_after("--file")->ends_with(".png"));
}

// In two-strip mode a 600x1800 strip has to come out 1200 wide, room for two strips of 600, while
// an image already 1200x1800 keeps its size. Only the dimensions are checked here.
TEST_F(SpoolerBridgeTest, ATallTwoStripPhotoBecomesTheSheetWithTwoStrips) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
  };
  for (const auto& c : {Case{600, 1800}, Case{1200, 1800}}) {
    auto r = request(jpeg(c.width, c.height));
    r.cut_mode = model::CutMode::TwoStrip;
    ASSERT_TRUE(print({}, r));
    // A missing recording becomes an empty string, which has no readable dimensions and so fails
    // the assertion below instead of throwing.
    const auto sent = program_->image().value_or("");
    const auto size =
        model::read_image_dimensions(std::span(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()));
    ASSERT_TRUE(size) << c.width;
    EXPECT_EQ(size->width, 1200U);
    EXPECT_EQ(size->height, 1800U);
  }
}

TEST_F(SpoolerBridgeTest, AHungPrintIsKilledAtItsLimitAndTheImageRemoved) {
  // The second value is zero, so the copy count adds nothing and the limit is exactly 200 ms,
  // reported as "0.2 s". The child's 60 s sleep is far beyond it.
  host_.print_time_limit = {200ms, 0ms};
  install().control({{"sleep_ms", "60000"}});
  // Not through print(): on a loaded machine the child may be killed before it records its
  // arguments, and what matters is that it is gone and the image with it.
  const auto status = spooler_print(host_, request());
  EXPECT_EQ(files_in(dir_ / "tmp"), 0U);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "TavrinPrinterSpooler.exe timed out after 0.2 s");
  // Killed and reaped long before its sleep would end: this process has no child left, whether or
  // not the child got as far as writing its pid on a loaded machine.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The steps go one stage further each time: finding the program, reading the image, writing the
// temporary file. The order matters, because install() cannot be undone within the test.
TEST_F(SpoolerBridgeTest, FailuresBeforeTheRunStartNothingAndLeaveNothing) {
  // Not installed.
  auto status = spooler_print(host_, request());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "TavrinPrinterSpooler.exe not found");

  install();
  // Not an image.
  status = spooler_print(host_, request(Bytes{'n', 'o', 'p', 'e'}));
  ASSERT_FALSE(status);
  // Only the presence of a message is required, as the wording for unreadable image data is left
  // open.
  EXPECT_FALSE(status.error().empty());

  // No temporary folder to write to.
  host_.temp_dir = dir_ / "no-such-folder";
  status = spooler_print(host_, request());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to write temporary print image: No such file or directory");

  // Covers the two failures after install(): neither may have launched the program.
  EXPECT_FALSE(program_->started());
  EXPECT_EQ(files_in(dir_ / "tmp"), 0U);
}

// The search accepts the folder, so the failure comes from the launch itself. By then the
// temporary image has been written, and it must still be removed. Print and configure word the
// same system error differently.
TEST_F(SpoolerBridgeTest, AFolderByTheProgramsNameIsFoundAndFailsToRun) {
  fs::create_directories(dir_ / "cwd" / "binaries" / "TavrinPrinterSpooler.exe");
  const auto status = spooler_print(host_, request());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to invoke TavrinPrinterSpooler.exe: Permission denied");
  EXPECT_EQ(files_in(dir_ / "tmp"), 0U);

  const auto outcome = spooler_configure(host_, {1, std::nullopt, dir_ / "t.xml", {}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Failed to launch TavrinPrinterSpooler configure: Permission denied");
}

// A refusal without an error, or with one containing "cancelled" in any letter case, is a cancel
// and not a failure. No output with exit 0 is also a cancel, whereas print takes it as success.
// Unreadable stdout is not used as error text here: stderr comes first, then the exit status. A
// signal overrides even a success answer.
TEST_F(SpoolerBridgeTest, ConfigureRunsAreReadByTheirAnswerAndExitStatus) {
  using Kind = ConfigureOutcome::Kind;
  struct Case {
    Control control;
    std::optional<Kind> kind;  // nothing: an error
    // Holds the expected error text when kind is empty and the printer name when it is Saved; an
    // empty name means the answer gave none. Cancelled rows do not use it.
    std::string error_or_name;
  };
  const std::vector<Case> cases{
      {{{"stdout", R"({"success":true,"printer_name":"DNP DS620","ticket_saved":true})"}}, Kind::Saved, "DNP DS620"},
      {{{"stdout", R"({"Success":true})"}, {"exit", "1"}}, Kind::Saved, ""},
      {{{"stdout", R"({"success":false})"}}, Kind::Cancelled, ""},
      {{{"stdout", R"({"success":false,"error":"Operator CANCELLED the dialog"})"}}, Kind::Cancelled, ""},
      {{{"stdout", R"({"success":false,"error":"Driver failed"})"}}, std::nullopt, "Driver failed"},
      {{}, Kind::Cancelled, ""},
      {{{"stdout", "junk"}, {"stderr", " boom \n"}, {"exit", "2"}}, std::nullopt, "boom"},
      {{{"stdout", "junk"}, {"exit", "2"}}, std::nullopt, "Print dialog exited with status exit code: 2"},
      {{{"stdout", R"({"success":true})"}, {"signal", "9"}},
       std::nullopt,
       "Print dialog exited with status signal: 9 (SIGKILL)"},
  };
  auto& program = install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_or_name);
    program.control(c.control);
    // The tickets folder does not exist before the first run, and the padded name has to reach the
    // program trimmed.
    const auto outcome = spooler_configure(host_, {7, " DNP DS620 ", dir_ / "tickets" / "p-1.xml", {}});
    if (!c.kind) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), c.error_or_name);
      continue;
    }
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->kind, *c.kind);
    if (*c.kind == Kind::Saved) {
      EXPECT_EQ(outcome->result.printer_name.value_or(""), c.error_or_name);
    }
  }
  // The rows all make the same request, so checking the arguments once after the loop is enough.
  EXPECT_EQ(program.arguments(),
            (std::vector<std::string>{"configure", "--printer-num", "7", "--output",
                                      (dir_ / "tickets" / "p-1.xml").string(), "--printer", "DNP DS620"}));
  EXPECT_TRUE(fs::is_directory(dir_ / "tickets"));
}

// The callback has to run alongside the program: it blocks until done is set, so calling it before
// waiting for the program on the same thread would leave saw_done false. It also has to finish
// before spooler_configure returns, because it writes to locals of this test.
TEST_F(SpoolerBridgeTest, ConfigureHandsTheRunningProgramsPidToTheCentringAndEndsIt) {
  // The short sleep keeps the program alive for a while, as it would be with a dialog open.
  install().control({{"stdout", R"({"success":true})"}, {"sleep_ms", "100"}});
  std::atomic<pid_t> seen_pid{0};
  std::atomic<bool> saw_done{false};
  DialogCentring centre = [&](pid_t pid, const std::atomic<bool>& done) {
    seen_pid = pid;
    saw_done = testing::wait_for([&] { return done.load(); });
  };
  const auto outcome = spooler_configure(host_, {1, std::nullopt, dir_ / "t.xml", centre});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(seen_pid.load(), program_->pid());
  EXPECT_TRUE(saw_done.load());
  // The pid is gone only once the child has been reaped, so this also rules out a zombie.
  EXPECT_TRUE(is_gone(program_->pid()));
}

// Configure reports a missing program with the same text as print.
TEST_F(SpoolerBridgeTest, ConfigureWithoutTheProgram) {
  const auto outcome = spooler_configure(host_, {1, std::nullopt, dir_ / "t.xml", {}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "TavrinPrinterSpooler.exe not found");
}

}  // namespace
}  // namespace tavrin::printer::spooler_bridge
