// Photos on a queue with a driver (the generic IPP Everywhere driver of cups-filters): CUPS renders
// the prepared picture into a raster page of the requested paper, one job per copy, while a queue
// without a driver still receives the picture's bytes.

#include <cstdint>
#include <sstream>

#include "app/print_execution.h"
#include "imaging/jpeg_codec.h"
#include "imaging/print_image.h"
#include "imaging/raster.h"
#include "integration/cups_test.h"
#include "platform/spool_api.h"
#include "printer/spooler_backend.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The model name of cups-filters' generic IPP Everywhere driver, as `lpinfo -m` lists it.
std::optional<std::string> generic_everywhere_model(std::string& listing) {
  const auto listed = testing::run_command({"lpinfo", "-m"});
  listing = listed.output;
  std::istringstream lines(listed.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("Generic IPP Everywhere Printer") == std::string::npos) continue;
    return line.substr(0, line.find(' '));
  }
  return std::nullopt;
}

// The first page header of a raster stream: CUPS raster or PWG raster, whose sync word tells the
// byte order of the header's words ("RaS2"/"RaS3" big-endian, "2SaR"/"3SaR" little-endian).
struct RasterPage {
  std::uint32_t x_dpi = 0;
  std::uint32_t y_dpi = 0;
  std::uint32_t width_points = 0;
  std::uint32_t height_points = 0;
  std::uint32_t width_pixels = 0;
  std::uint32_t height_pixels = 0;
  std::uint32_t bits_per_color = 0;
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t bytes_per_line = 0;
  std::uint32_t color_space = 0;
  bool compressed = true;
  std::size_t data_offset = 0;
};

std::optional<RasterPage> read_raster(const Bytes& stream) {
  constexpr std::size_t HeaderSize = 1796;
  if (stream.size() < 4 + HeaderSize) return std::nullopt;
  const std::string sync(stream.begin(), stream.begin() + 4);
  const bool big_endian = sync == "RaS2" || sync == "RaS3";
  if (!big_endian && sync != "2SaR" && sync != "3SaR") return std::nullopt;
  const auto word = [&](std::size_t offset) {
    const auto* at = &stream[4 + offset];
    if (big_endian) {
      return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
    }
    return (std::uint32_t{at[3]} << 24) | (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[1]} << 8) | at[0];
  };
  return RasterPage{word(276),
                    word(280),
                    word(352),
                    word(356),
                    word(372),
                    word(376),
                    word(384),
                    word(388),
                    word(392),
                    word(400),
                    sync.find('3') == std::string::npos,
                    4 + HeaderSize};
}

constexpr std::uint32_t ColorSpaceRgb = 1;

// The first column of `row` whose pixel is clearly red, in an uncompressed 8-bit RGB page.
std::optional<std::uint32_t> first_red_column(const Bytes& stream, const RasterPage& page, std::uint32_t row) {
  const std::size_t start = page.data_offset + std::size_t{row} * page.bytes_per_line;
  if (stream.size() < start + page.bytes_per_line) return std::nullopt;
  for (std::uint32_t x = 0; x < page.width_pixels; ++x) {
    const auto* pixel = &stream[start + std::size_t{x} * 3];
    if (pixel[0] > 150 && pixel[1] < 90 && pixel[2] < 90) return x;
  }
  return std::nullopt;
}

class CupsDriverTest : public testing::CupsTest {
 protected:
  CupsDriverTest() {
    fs::create_directories(dir_ / "app");
    host_.runner = platform::make_posix_process_runner();
    host_.executable_dir = dir_ / "app";  // no spooler program: the RAW road
    host_.working_dir = dir_.path();
    host_.temp_dir = dir_.path();
  }

  queue::PrintRequest request(const std::string& queue) const {
    queue::PrintRequest r;
    r.printer_name = queue;
    r.document_name = "Tavrin - booth.jpg";
    auto raster = imaging::make_raster(600, 900, imaging::Rgb{250, 250, 250});
    imaging::fill_rect(raster, 100, 100, 300, 400, imaging::Rgb{200, 30, 30});
    r.image = *imaging::encode_jpeg(raster, 92);
    r.copies = 2;
    r.paper_size = "4x6";
    return r;
  }

  testing::TempDir dir_;
  PrintHost host_;
  printer::PrinterManager manager_{std::make_shared<printer::SpoolerPrinterBackend>(platform::make_system_spool_api())};
};

TEST_F(CupsDriverTest, ADriverQueueReceivesOneRenderedPageOfThePrintersPaperPerCopy) {
  std::string listing;
  const auto model = generic_everywhere_model(listing);
  ASSERT_TRUE(model) << "no generic IPP Everywhere driver in `lpinfo -m`:\n" << listing;
  const auto queue = session().add_driver_queue("driver", *model);
  ASSERT_TRUE(queue) << queue.error();
  session().keep_jobs_apart(*queue);

  // A 4x6 photo on a printer set up for 5x7 paper.
  auto r = request(*queue);
  r.paper_size = "5x7";
  const auto printed = print_job_blocking(host_, manager_, r);
  ASSERT_TRUE(printed) << printed.error();
  ASSERT_TRUE(testing::wait_for([&] { return session().job_outputs(*queue).size() == 2; }, 120s));
  ASSERT_TRUE(testing::wait_for([&] { return testing::run_command({"lpstat", "-o", *queue}).output.empty(); }, 120s));

  for (const auto& job : session().job_outputs(*queue)) {
    const auto page = read_raster(job);
    ASSERT_TRUE(page) << "not a raster stream: "
                      << std::string(job.begin(), job.begin() + std::min<std::ptrdiff_t>(std::ssize(job), 16));
    SCOPED_TRACE(::testing::Message() << page->x_dpi << " dpi, space " << page->color_space);
    // The requested 5 x 7 inches (72 points an inch), at the driver's default resolution and colour
    // (600 DPI, 8-bit RGB), a raster of the whole page.
    EXPECT_EQ(page->width_points, 360U);
    EXPECT_EQ(page->height_points, 504U);
    EXPECT_EQ(page->x_dpi, 600U);
    EXPECT_EQ(page->y_dpi, 600U);
    EXPECT_EQ(page->width_pixels, 3000U);
    EXPECT_EQ(page->height_pixels, 4200U);
    EXPECT_EQ(page->color_space, ColorSpaceRgb);
    EXPECT_EQ(page->bits_per_color, 8U);
    ASSERT_EQ(page->bits_per_pixel, 24U);
    ASSERT_FALSE(page->compressed);
    // The photo fills the page: scaled by 5 to cover 3000 x 4200 (its top and bottom cut off), its
    // block at 100 of 600 pixels starts at 500. Fitted inside the page (scaled by 4.67, white
    // bands left and right) it would start at 567.
    const auto red = first_red_column(job, *page, 1000);
    ASSERT_TRUE(red);
    EXPECT_NEAR(static_cast<double>(*red), 500.0, 8.0);
  }
}

TEST_F(CupsDriverTest, AQueueWithoutADriverReceivesThePreparedPictureByteForByte) {
  const auto queue = session().add_queue("nodriver");
  ASSERT_TRUE(queue) << queue.error();
  session().keep_jobs_apart(*queue);
  const auto r = request(*queue);
  const auto prepared = imaging::prepare_print_image(r.image, model::CutMode::None);
  ASSERT_TRUE(prepared);

  const auto printed = print_job_blocking(host_, manager_, r);
  ASSERT_TRUE(printed) << printed.error();
  ASSERT_TRUE(testing::wait_for([&] { return session().job_outputs(*queue).size() == 2; }, 60s));
  ASSERT_TRUE(testing::wait_for([&] { return session().output_size(*queue) == 2 * prepared->size(); }, 60s));
  for (const auto& job : session().job_outputs(*queue)) EXPECT_EQ(job, *prepared);
}

}  // namespace
}  // namespace tavrin::app
