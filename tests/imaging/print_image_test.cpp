/*
 * Tests the two ways an uploaded image is made ready for printing. ensure_print_resolution passes
 * large enough images through byte for byte and enlarges the others to a JPEG, while
 * prepare_print_image goes on to scale, shift and, for strips, double the picture on a page.
 * Expected pages are drawn in memory with the slower whole-picture functions and compared by
 * bytes, or by sampled colours where JPEG loss gets in the way. Later tests cover output through a
 * sink, input that breaks off, and size limits.
 */
#include "imaging/print_image.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imaging/placement.h"
#include "imaging/print_size.h"
#include "imaging/resample.h"

namespace tavrin::imaging {
namespace {

using model::CutMode;
using testing::Bytes;

TEST(EnsurePrintResolution, ImagesLargeEnoughComeBackAsTheSameBytes) {
  struct Case {
    const char* name;
    Bytes image;
    CutMode cut;
  };
  // The last image has no usable pixel data, so returning it unchanged shows that its header alone
  // decided. The 900x2000 image has no cut mode, yet a picture this narrow is accepted at a width
  // of 900.
  const Case cases[] = {
      {"4x6 JPEG", testing::jpeg_of(testing::gradient(1200, 1800)), CutMode::None},
      {"4x6 PNG stays PNG", testing::png_of(testing::gradient(1800, 1200)), CutMode::FourBySix},
      {"unclassified strip shape", testing::png_of(testing::gradient(900, 2000)), CutMode::None},
      {"2x6 strip", testing::jpeg_of(testing::gradient(600, 1800)), CutMode::TwoStrip},
      {"huge header, never decoded", testing::png_header_only(60'000, 60'000), CutMode::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = ensure_print_resolution(c.image, c.cut);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.image);
  }
}

TEST(EnsurePrintResolution, SmallImagesAreEnlargedToTheExactSizeAsJpeg) {
  struct Case {
    std::uint32_t width = 0, height = 0;
    CutMode cut{};
    PixelSize raised;
  };
  // The height sets the factor in these rows, and the width follows, rounded to the nearest pixel.
  // For 918x1000 the factor is 1.8 and 1652.4 becomes 1652; for 161x240 it is 7.5 and 1207.5
  // becomes 1208. The TwoStrip mode does not change the result for 918x1000, which is too wide for
  // a strip.
  const Case cases[] = {
      {1000, 1500, CutMode::None, {1200, 1800}},    {918, 1000, CutMode::None, {1652, 1800}},
      {918, 1000, CutMode::TwoStrip, {1652, 1800}}, {400, 1200, CutMode::TwoStrip, {600, 1800}},
      {161, 240, CutMode::None, {1208, 1800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const Raster source = testing::gradient(c.width, c.height);
    // PNG input is lossless, so the differences measured below come from the enlargement and the
    // one JPEG encode.
    const auto result = ensure_print_resolution(testing::png_of(source), c.cut);
    ASSERT_TRUE(result) << result.error();
    const auto info = read_image_info(*result);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, model::ImageFormat::Jpeg);
    EXPECT_EQ(info->size, c.raised);
    // The picture itself survives: the enlarged corners and centre hold the source's colours.
    const Raster raised = testing::decoded(*result);
    const std::uint32_t rw = c.raised.width - 1;
    const std::uint32_t rh = c.raised.height - 1;
    EXPECT_LE(testing::max_difference(raised.at(0, 0), source.at(0, 0)), 4);
    EXPECT_LE(testing::max_difference(raised.at(rw, rh), source.at(c.width - 1, c.height - 1)), 4);
    EXPECT_LE(testing::max_difference(raised.at(rw / 2, rh / 2), source.at(c.width / 2, c.height / 2)), 4);
  }
}

TEST(EnsurePrintResolution, FailuresUseTheirTexts) {
  struct Case {
    const char* name;
    Bytes image;
    std::string error;
  };
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  // Half the file keeps the header, so the size can be read. At 300x400 the picture needs raising,
  // and only the decoding that this requires runs into the missing data.
  const Bytes cut_jpeg = [] {
    Bytes whole = testing::jpeg_of(testing::gradient(300, 400));
    whole.resize(whole.size() / 2);
    return whole;
  }();
  // A zero side is refused by name, before it could be used as a divisor for the enlargement
  // factor. For the 1x40000 image the size limit is reported, not the lack of pixel data.
  const Case cases[] = {
      {"gif", gif, "Failed to read image dimensions: the data is neither a JPEG nor a PNG image"},
      {"text", Bytes{'h', 'i'}, "Failed to read image dimensions: the data is neither a JPEG nor a PNG image"},
      {"zero width", testing::png_header_only(0, 500), "Image has zero dimensions"},
      {"zero height", testing::png_header_only(500, 0), "Image has zero dimensions"},
      {"cut off while raising", cut_jpeg, "Failed to parse image data: Premature end of JPEG file"},
      // A 1-pixel-wide line is strip shaped: 600 wide means 24 million high, beyond any JPEG.
      {"raised beyond the JPEG limit", testing::png_header_only(1, 40'000),
       "Failed to encode 300 DPI JPEG: 600x24000000 pixels is beyond the limit of 65500 pixels a side and "
       "100000000 pixels in all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = ensure_print_resolution(c.image, CutMode::None);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

class PreparePrintImage : public ::testing::Test {
 protected:
  // ASSERT macros work only in functions that return void, so a failure is recorded with
  // ADD_FAILURE and an empty Raster is returned.
  static Raster prepared(const Bytes& image, CutMode cut, const ScaleOffset& adjust = {}) {
    const auto result = prepare_print_image(image, cut, adjust);
    if (!result) ADD_FAILURE() << result.error();
    return result ? testing::decoded(*result) : Raster{};
  }
};

TEST_F(PreparePrintImage, TwoStripUploadBecomesTwoCopiesSideBySide) {
  const Raster strip = testing::gradient(600, 1800);
  const Raster sheet = prepared(testing::png_of(strip), CutMode::TwoStrip);
  ASSERT_EQ(sheet.width, 1200U);
  ASSERT_EQ(sheet.height, 1800U);
  const Raster left = [&] {
    Raster part = make_raster(600, 1800, {});
    // Pasting cuts off what falls outside the target, so it serves as a crop here: at 0 the left
    // half of the sheet remains, and at -600 the right half.
    paste(part, sheet, 0, 0);
    return part;
  }();
  const Raster right = [&] {
    Raster part = make_raster(600, 1800, {});
    paste(part, sheet, -600, 0);
    return part;
  }();
  // 40 dB allows a mean squared error of about 6.5, or roughly 2.5 levels per sample, which leaves
  // room for JPEG loss but not for a misplaced copy.
  EXPECT_GT(testing::psnr(strip, left), 40.0);
  EXPECT_GT(testing::psnr(strip, right), 40.0);
}

TEST_F(PreparePrintImage, TwoStripModeTreatsAWidePictureLikeAnyPhoto) {
  const Raster photo = testing::gradient(1200, 1800);
  const Raster sheet = prepared(testing::png_of(photo), CutMode::TwoStrip);
  // A doubled picture would be 2400 wide; 1200 shows that the shape must fit as well as the cut
  // mode.
  ASSERT_EQ(sheet.width, 1200U);
  EXPECT_GT(testing::psnr(photo, sheet), 40.0);
}

TEST_F(PreparePrintImage, SmallStripIsRaisedBeforeBeingDoubled) {
  const Raster sheet = prepared(testing::png_of(testing::gradient(400, 1200)), CutMode::TwoStrip);
  // 400x1200 is raised by 1.5 to 600x1800, and two of those side by side make the sheet. Without
  // the raise it would be 800x1200.
  EXPECT_EQ(sheet.width, 1200U);
  EXPECT_EQ(sheet.height, 1800U);
}

TEST_F(PreparePrintImage, TwoStripScaleKeepsTheSecondCopyOneUnscaledWidthAway) {
  const Raster strip = make_raster(600, 1800, {20, 40, 200});
  // Half size: each copy is 300 x 900, centred in its own half, shifted 10 right.
  const Raster sheet = prepared(testing::png_of(strip), CutMode::TwoStrip, {0.5F, 10.0F, {}});
  ASSERT_EQ(sheet.width, 1200U);
  // The first copy covers x from 160 to 459, since (600 - 300) / 2 + 10 = 160, and the second
  // covers 760 to 1059. Both span y from 450 to 1349. The points keep about 10 pixels away from
  // these edges, where JPEG would blend the colours.
  for (const auto& [x, y, inside] : {std::tuple{170U, 900U, true},
                                     {450U, 900U, true},
                                     {770U, 900U, true},
                                     {1050U, 900U, true},
                                     {150U, 900U, false},
                                     {470U, 900U, false},
                                     {600U, 900U, false},
                                     {300U, 400U, false}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_LE(testing::max_difference(sheet.at(x, y), inside ? Rgb{20, 40, 200} : White), 6);
  }
}

TEST_F(PreparePrintImage, ScalesAndShiftsAPhoto) {
  const Raster photo = make_raster(1200, 1800, {200, 30, 30});
  const Raster page = prepared(testing::jpeg_of(photo), CutMode::None, {0.5F, {}, {}});
  // The 600x900 picture covers x from 300 to 899 and y from 450 to 1349. Each point lies about 10
  // pixels inside or outside an edge, and the tolerance allows for two JPEG encodes.
  for (const auto& [x, y, inside] : {std::tuple{600U, 900U, true},
                                     {310U, 460U, true},
                                     {890U, 1340U, true},
                                     {290U, 900U, false},
                                     {600U, 440U, false},
                                     {910U, 1360U, false}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_LE(testing::max_difference(page.at(x, y), inside ? Rgb{200, 30, 30} : White), 6);
  }
}

TEST_F(PreparePrintImage, NonFiniteScaleAndOffsetsCountAsAbsent) {
  const Bytes image = testing::jpeg_of(testing::gradient(1200, 1800));
  const float inf = std::numeric_limits<float>::infinity();
  const auto plain = prepare_print_image(image, CutMode::None);
  const auto odd = prepare_print_image(image, CutMode::None, {inf, std::nanf(""), -inf});
  ASSERT_TRUE(plain);
  ASSERT_TRUE(odd);
  // Comparing bytes works because encoding the same page twice gives the same file, so even a
  // shift by one pixel would be noticed.
  EXPECT_EQ(*odd, *plain);
}

TEST_F(PreparePrintImage, RaisedPictureIsEncodedOnlyOnce) {
  // Through the raise and one final encode, a smooth picture stays close to a direct enlargement.
  const Raster small = testing::gradient(800, 1200);
  const Raster page = prepared(testing::png_of(small), CutMode::None);
  ASSERT_EQ(page.width, 1200U);
  ASSERT_EQ(page.height, 1800U);
  const Raster direct = testing::decoded(*ensure_print_resolution(testing::png_of(small), CutMode::None));
  // Both paths have to enlarge and encode in the same way. An extra JPEG round between the raise
  // and the page would add its own loss and break the equality.
  EXPECT_EQ(page.pixels, direct.pixels);
}

// The page is encoded while its picture is decoded (and raised, band by band): the bytes must be
// those of the page drawn whole from the decoded (and raised) picture, then encoded.
TEST(PreparePrintImageStreaming, PagesMadeWhileDecodingAreTheDrawnPagesEncoded) {
  // The two flags steer only the reference page drawn by the test. The function under test has to
  // reach the same decisions from the image and the cut mode.
  struct Case {
    const char* name;
    Bytes image;
    CutMode cut;
    ScaleOffset adjust;
    bool raise;
    bool two_strip;
  };
  const Bytes strip = testing::jpeg_of(testing::gradient(600, 1800));
  // A shift of 37 sends the second copy to column 637, so its last 37 columns are cut off, and
  // -250 leaves 250 white rows at the bottom. A shift of -1300 moves a 1200-wide photo off the
  // page completely. The 801x1199 photo needs a factor that is not a simple ratio, which tests the
  // joins between enlarged bands.
  const Case cases[] = {
      {"2-strip sheet", strip, CutMode::TwoStrip, {}, false, true},
      {"2-strip sheet shifted", strip, CutMode::TwoStrip, {{}, 37.0F, -250.0F}, false, true},
      {"photo shifted",
       testing::jpeg_of(testing::gradient(1200, 1800)),
       CutMode::None,
       {{}, -1300.0F, 3.0F},
       false,
       false},
      {"photo as it is", testing::png_of(testing::gradient(1200, 1800)), CutMode::None, {}, false, false},
      {"small strip raised then doubled",
       testing::jpeg_of(testing::gradient(400, 1200)),
       CutMode::TwoStrip,
       {{}, 5.0F, -40.0F},
       true,
       true},
      {"small photo raised", testing::png_of(testing::gradient(801, 1199)), CutMode::None, {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raster picture = testing::decoded(c.image);
    if (c.raise) {
      const auto raised = raised_size({picture.width, picture.height}, c.cut);
      ASSERT_TRUE(raised);
      // The bytes are compared later, so the filter here has to be the one used in production.
      // Changing either one alone fails the raised cases.
      picture = resample(picture, raised->width, raised->height, ResampleFilter::Lanczos3);
    }
    // Placement starts from the raised picture, so offsets count in pixels of the final page and
    // not of the upload.
    const Placement p = place({picture.width, picture.height}, c.adjust);
    Raster page = make_raster(picture.width * (c.two_strip ? 2 : 1), picture.height, White);
    paste(page, picture, p.x, p.y);
    // The second copy lies one picture width further right and is drawn last.
    if (c.two_strip) paste(page, picture, p.x + picture.width, p.y);
    const auto prepared = prepare_print_image(c.image, c.cut, c.adjust);
    ASSERT_TRUE(prepared) << prepared.error();
    // jpeg_of encodes at quality 95, which ties the page encoder to the same setting.
    EXPECT_EQ(*prepared, testing::jpeg_of(page));
    // ensure_print_resolution neither shifts nor doubles, so its output can match the page only in
    // the cases without either.
    if (c.adjust.x_offset || c.adjust.y_offset || c.two_strip) continue;
    const auto raised = ensure_print_resolution(c.image, c.cut);
    ASSERT_TRUE(raised) << raised.error();
    // A large enough PNG comes back as the same PNG here, although prepare_print_image has just
    // turned it into a JPEG page.
    EXPECT_EQ(*raised, c.raise ? testing::jpeg_of(page) : c.image);
  }
}

TEST(PreparePrintImageStreaming, ASinkGetsTheReturnedBytesPieceByPiece) {
  struct Case {
    const char* name;
    Bytes image;
    CutMode cut;
    ScaleOffset adjust;
  };
  const Case cases[] = {
      {"2-strip sheet", testing::jpeg_of(testing::gradient(600, 1800)), CutMode::TwoStrip, {}},
      {"scaled photo", testing::jpeg_of(testing::gradient(1200, 1800)), CutMode::None, {0.7F, 10.0F, {}}},
      {"small strip raised", testing::png_of(testing::gradient(400, 1200)), CutMode::TwoStrip, {}},
      {"large enough already", testing::png_of(testing::gradient(1200, 1800)), CutMode::None, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t pieces = 0;
    Bytes streamed;
    auto sink = [&](std::span<const std::uint8_t> bytes) {
      ++pieces;
      streamed.insert(streamed.end(), bytes.begin(), bytes.end());
    };
    ASSERT_TRUE(prepare_print_image(c.image, c.cut, c.adjust, sink));
    // The call without a sink is the reference: joined in order, the pieces must give exactly the
    // bytes it returns.
    EXPECT_EQ(streamed, *prepare_print_image(c.image, c.cut, c.adjust));
    // More than one piece shows that the page is not collected first and handed over whole. The
    // count is checked before the sink is used again below.
    EXPECT_GT(pieces, 1U);
    // The same sink serves the next call and only appends, so the earlier bytes have to go first.
    streamed.clear();
    ASSERT_TRUE(ensure_print_resolution(c.image, c.cut, sink));
    EXPECT_EQ(streamed, *ensure_print_resolution(c.image, c.cut));
  }
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  const auto refused = prepare_print_image(gif, CutMode::None, {}, [](std::span<const std::uint8_t>) {});
  // With a sink, errors still arrive through the return value.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to read image dimensions: the data is neither a JPEG nor a PNG image");
}

TEST(PreparePrintImageStreaming, DataCutOffWhileThePageIsMadeIsRefused) {
  for (const auto& [name, w, h, cut] : {std::tuple{"2-strip sheet", 600U, 1800U, CutMode::TwoStrip},
                                        {"photo", 1200U, 1800U, CutMode::None},
                                        {"small strip raised", 400U, 1200U, CutMode::TwoStrip}}) {
    SCOPED_TRACE(name);
    Bytes image = testing::jpeg_of(testing::gradient(w, h));
    // Two thirds of the file leave the header whole, so work on the page starts and the error
    // comes up midway. The photo needs no change, yet it is refused too, which shows that it is
    // decoded all the same.
    image.resize(image.size() * 2 / 3);
    const auto result = prepare_print_image(image, cut);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to parse image data: Premature end of JPEG file");
    Bytes sunk;
    // A sink may already hold bytes when the call fails, so its owner must look at the result
    // before using them.
    const auto streamed = prepare_print_image(image, cut, {}, [&](std::span<const std::uint8_t> bytes) {
      sunk.insert(sunk.end(), bytes.begin(), bytes.end());
    });
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error(), result.error());
    // What reached the sink is not a whole JPEG: no band made without its picture rows went out.
    EXPECT_FALSE(sunk.size() >= 2 && sunk[sunk.size() - 2] == 0xFF && sunk.back() == 0xD9);
  }
}

TEST(PreparePrintImageLimits, RefuseOversizedPicturesBeforeDecodingThem) {
  struct Case {
    const char* name;
    Bytes image;
    CutMode cut;
    std::string error;
  };
  // 60000x60000 is 3.6 billion pixels and fails the decoding limit. 70000x1000 is only 70 million
  // and passes it, but one side exceeds the 65500 a JPEG page may have. The two-strip error names
  // the size of the upload, not of the doubled sheet.
  const Case cases[] = {
      {"decompression bomb", testing::png_header_only(60'000, 60'000), CutMode::None,
       "Failed to parse image data: image of 60000x60000 pixels exceeds the limit of 100000000 pixels"},
      {"tall two-strip bomb", testing::png_header_only(40'000, 72'000), CutMode::TwoStrip,
       "Failed to parse image data: image of 40000x72000 pixels exceeds the limit of 100000000 pixels"},
      {"wider than a JPEG", testing::png_header_only(70'000, 1'000), CutMode::None,
       "Failed to encode print JPEG: 70000x1000 pixels is beyond the limit of 65500 pixels a side and "
       "100000000 pixels in all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The images have no real pixel data, so these exact texts can come only from checks on the
    // header. ensure_print_resolution accepts the first image, because it has no need to decode
    // it.
    const auto result = prepare_print_image(c.image, c.cut);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace tavrin::imaging
