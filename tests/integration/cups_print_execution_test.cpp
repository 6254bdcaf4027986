// Print execution against the real CUPS scheduler: the RAW road's copies land as the prepared
// picture, and with the spooler program present nothing reaches CUPS.

#include <fstream>

#include "app/print_execution.h"
#include "imaging/jpeg_codec.h"
#include "imaging/print_image.h"
#include "imaging/raster.h"
#include "integration/cups_test.h"
#include "platform/spool_api.h"
#include "printer/spooler_backend.h"
#include "support/spooler_double.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr imaging::Rgb Paper{255, 255, 255};
constexpr imaging::Rgb Mark{0, 0, 0};

// A white 4x6 photo at half the print resolution with a black square at (100, 100)..(200, 200).
Bytes marked_photo() {
  // At 600 x 900, preparing this photo for print has to double it to 1200 x 1800, so the square's
  // edges move from 100 and 200 to 200 and 400.
  auto raster = imaging::make_raster(600, 900, Paper);
  imaging::fill_rect(raster, 100, 100, 200, 200, Mark);
  return *imaging::encode_jpeg(raster, 95);
}

// JPEG is lossy, so black does not come back as exactly 0; a limit of 64 on each channel tolerates
// that and still rejects the white paper.
bool is_dark(const imaging::Raster& raster, std::uint32_t x, std::uint32_t y) {
  const auto pixel = raster.at(x, y);
  return pixel.r < 64 && pixel.g < 64 && pixel.b < 64;
}

// The app folder starts out empty, so a test prints through CUPS unless it puts a spooler program
// there first.
class CupsPrintExecutionTest : public testing::CupsTest {
 protected:
  CupsPrintExecutionTest() {
    fs::create_directories(dir_ / "app");
    fs::create_directories(dir_ / "cwd");
    fs::create_directories(dir_ / "tmp");
    host_.runner = platform::make_posix_process_runner();
    host_.executable_dir = dir_ / "app";
    host_.working_dir = dir_ / "cwd";
    host_.temp_dir = dir_ / "tmp";
  }

  queue::PrintRequest request(const std::string& queue, std::uint32_t copies) const {
    queue::PrintRequest r;
    r.printer_name = queue;
    r.document_name = "Tavrin - booth.jpg";
    r.image = marked_photo();
    r.copies = copies;
    return r;
  }

  // Declared first and so destroyed last: the folders outlive the host and the manager.
  testing::TempDir dir_;
  PrintHost host_;
  printer::PrinterManager manager_{std::make_shared<printer::SpoolerPrinterBackend>(platform::make_system_spool_api())};
};

TEST_F(CupsPrintExecutionTest, EachCopyLandsByteExactAsThePreparedPictureWithTheMarkMoved) {
  const auto queue = session().add_queue("copies");
  ASSERT_TRUE(queue) << queue.error();
  auto r = request(*queue, 3);
  r.x_offset = 150.0F;  // pixels of the raised picture
  r.y_offset = -50.0F;

  const auto printed = print_job_blocking(host_, manager_, r);
  ASSERT_TRUE(printed) << printed.error();

  // The expected bytes come from running the same preparation again, so the comparison relies on
  // equal input giving equal output.
  const auto prepared = imaging::prepare_print_image(r.image, model::CutMode::None, {std::nullopt, 150.0F, -50.0F});
  ASSERT_TRUE(prepared);
  // The print call can return before the backend has written everything. The wait accepts more
  // bytes than expected, so that a surplus copy fails at the exact size check below and not as a
  // timeout.
  ASSERT_TRUE(testing::wait_for([&] { return session().output_size(*queue) >= 3 * prepared->size(); }, 60s))
      << session().output_size(*queue);
  const auto output = session().output_bytes(*queue);
  ASSERT_EQ(output.size(), 3 * prepared->size());
  for (std::size_t copy = 0; copy < 3; ++copy) {
    SCOPED_TRACE(copy);
    // The backend appends the jobs to one file, so copy n occupies the bytes from n * size up to
    // (n + 1) * size.
    const Bytes landed(output.begin() + static_cast<std::ptrdiff_t>(copy * prepared->size()),
                       output.begin() + static_cast<std::ptrdiff_t>((copy + 1) * prepared->size()));
    EXPECT_EQ(landed, *prepared);
  }

  // Raised to 1200 x 1800, the square is at (200, 200)..(400, 400), then moved by (150, -50).
  const auto picture = imaging::decode_jpeg(*prepared);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 1200U);
  EXPECT_EQ(picture->height, 1800U);
  // The moved square covers (350, 150)..(550, 350): this point is its centre, and the next lies 10
  // pixels inside its top left corner.
  EXPECT_TRUE(is_dark(*picture, 450, 250));
  EXPECT_TRUE(is_dark(*picture, 360, 160));
  EXPECT_FALSE(is_dark(*picture, 300, 250));  // where the square was
  // A square moved only to the right would reach down to y = 400 and cover this point, so it
  // proves the upward shift.
  EXPECT_FALSE(is_dark(*picture, 450, 380));

  const auto jobs = testing::run_command({"lpstat", "-W", "completed", "-o", *queue});
  EXPECT_NE(jobs.output.find(*queue), std::string::npos) << jobs.output;
}

TEST_F(CupsPrintExecutionTest, WithTheProgramPresentItGetsTheCommandLineAndThePhotoAndCupsNothing) {
  const auto queue = session().add_queue("program");
  ASSERT_TRUE(queue) << queue.error();
  // The double must be in the app folder before the job runs, because its presence there is what
  // selects the other road.
  testing::SpoolerDouble program(dir_ / "app");
  program.control({{"stdout", R"({"success":true,"spooled_ms":3})"}});
  auto r = request(*queue, 2);
  r.image = *imaging::encode_jpeg(imaging::make_raster(1200, 1800, Paper), 90);  // at print resolution
  r.scale = 1.5F;

  const auto printed = print_job_blocking(host_, manager_, r);
  ASSERT_TRUE(printed) << printed.error();
  const auto args = program.arguments();
  // One verb and ten pairs of option and value make 21.
  ASSERT_EQ(args.size(), 21U);
  // The temporary file's name is not known beforehand, so it is taken from the arguments and put
  // into the expected list.
  const auto file = program.argument_after("--file");
  ASSERT_TRUE(file);
  EXPECT_EQ(fs::path(*file).parent_path(), dir_ / "tmp");
  // The scale factor 1.5 arrives as the percentage 150.000, and the two copies are one option and
  // not two runs.
  EXPECT_EQ(
      args,
      (std::vector<std::string>{
          "print",   "--file",  *file,        "--printer",     *queue,       "--copies",   "2",
          "--scale", "150.000", "--offset-x", "0.000",         "--offset-y", "0.000",      "--layout",
          "fit",     "--split", "none",       "--auto-rotate", "true",       "--doc-name", "Tavrin - booth.jpg"}));
  EXPECT_EQ(program.image(), std::string(r.image.begin(), r.image.end()));
  EXPECT_FALSE(fs::exists(*file));
  // Asking for all jobs covers finished ones too, so a job that had already passed through would
  // still show up.
  const auto jobs = testing::run_command({"lpstat", "-W", "all", "-o", *queue});
  EXPECT_TRUE(jobs.output.empty()) << jobs.output;
  EXPECT_EQ(session().output_size(*queue), 0U);
}

}  // namespace
}  // namespace tavrin::app
