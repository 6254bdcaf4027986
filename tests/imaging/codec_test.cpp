/*
 * Runs pictures made in memory through the JPEG and PNG codecs and compares the results with an
 * independent source: TurboJPEG called directly for JPEG, hand-written samples for PNG. The
 * helpers at the top build or inspect raw JPEG bytes, so that a test can check the markers in a
 * file as well as its pixels. The refusal tests start from a valid file and cut it, lengthen it or
 * forge its header, then match the error text, so rewording an error in the codecs breaks them.
 * The last test measures the peak memory of the whole process, which earlier tests have already
 * raised.
 */
#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imaging/image_codec.h"
#include "imaging/image_limits.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"

namespace tavrin::imaging {
namespace {

using testing::Bytes;

// Matches the bytes at any position. That works for a marker such as FF DD because an FF inside
// coded data is followed by 00 or by a restart marker's second byte.
bool contains(const Bytes& bytes, std::initializer_list<std::uint8_t> pattern) {
  return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

// The same picture through libjpeg in one piece, via the TurboJPEG API (standard 4:2:0 baseline; the
// accurate DCT, which TurboJPEG uses by default only from quality 96).
Bytes jpeg_in_one_piece(const Raster& raster) {
  tjhandle handle = tjInitCompress();
  // A null buffer with size 0 makes TurboJPEG allocate the output itself. That memory must go back
  // through tjFree, so the bytes are copied out first.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The 0 after the width is the pitch and means tightly packed rows, here width * 3 bytes.
  const int rc =
      tjCompress2(handle, raster.pixels.data(), static_cast<int>(raster.width), 0, static_cast<int>(raster.height),
                  TJPF_RGB, &out, &size, TJSAMP_420, 95, TJFLAG_ACCURATEDCT);
  Bytes bytes = rc == 0 ? Bytes(out, out + size) : Bytes{};
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

// TurboJPEG's own decoder, told to stop at any warning (such as a restart marker out of turn).
Raster strictly_decoded(const Bytes& jpeg) {
  tjhandle handle = tjInitDecompress();
  int w = 0;
  int h = 0;
  int subsampling = 0;
  int colourspace = 0;
  Raster out;
  // The header has to be read first because the raster is sized from it. If that fails, the raster
  // is returned without pixels and the caller's comparison fails.
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &w, &h, &subsampling, &colourspace) == 0) {
    out = make_raster(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {});
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), out.pixels.data(), w, 0, h, TJPF_RGB, TJFLAG_STOPONWARNING) !=
        0) {
      // ADD_FAILURE records the error and carries on, so the handle below is still destroyed. An
      // ASSERT would return early, and does not compile in a function that returns a value.
      ADD_FAILURE() << tjGetErrorStr2(handle);
    }
  }
  tjDestroy(handle);
  return out;
}

// The restart markers after the start of scan, in order of appearance.
std::vector<int> restart_markers(const Bytes& jpeg) {
  const std::uint8_t sos[] = {0xFF, 0xDA};
  std::vector<int> markers;
  // Starting at the scan keeps table bytes in the headers from being counted as markers.
  for (auto p = std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos)); p + 1 < jpeg.end(); ++p) {
    if (p[0] == 0xFF && p[1] >= 0xD0 && p[1] <= 0xD7) markers.push_back(p[1] - 0xD0);
  }
  return markers;
}

// With 4:2:0 an MCU covers 16 x 16 pixels, so 1203 x 1811 leaves 3 columns and 3 rows over, 2400 x
// 3000 leaves 8 rows, and 37 x 21 leaves 5 of each. Pixels are compared, not bytes, because
// restart markers make the banded file differ from the reference.
TEST(JpegEncoding, BandsJoinedByRestartMarkersDecodeExactlyLikeOnePieceEncoding) {
  // Sizes with partial MCUs at the right and bottom, and enough rows for several bands.
  for (const auto& [w, h] : {std::pair{1203U, 1811U}, {2400U, 3000U}, {37U, 21U}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const Raster picture = testing::gradient(w, h);
    const Bytes banded = testing::jpeg_of(picture);
    const Bytes reference = jpeg_in_one_piece(picture);
    ASSERT_FALSE(reference.empty());
    // 37 x 21 is 777 pixels and skips the marker checks; the other two sizes have over 2 and 7
    // million.
    if (w * h > 1'000'000) {
      EXPECT_TRUE(contains(banded, {0xFF, 0xDD})) << "expected a restart interval";
      // RST0 to RST7 in turn between the bands.
      const std::vector<int> markers = restart_markers(banded);
      ASSERT_GE(markers.size(), 2U);
      // The number must wrap: the ninth marker, i = 8, is RST0 again. A band that started its own
      // count at 0 would fail here.
      for (std::size_t i = 0; i < markers.size(); ++i) ASSERT_EQ(markers[i], static_cast<int>(i % 8)) << i;
    }
    const Raster expected = testing::decoded(reference);
    EXPECT_EQ(testing::decoded(banded).pixels, expected.pixels);
    // Decoding a second time with warnings as errors catches a marker out of turn that a lenient
    // decoder might recover from without a word.
    EXPECT_EQ(strictly_decoded(banded).pixels, expected.pixels);
  }
}

TEST(JpegEncoding, OutputThatOutgrowsItsFirstBlockStaysIntact) {
  // Noise at quality 95 needs far more than the room reserved up front, so the output block grows
  // while the encoder writes.
  for (const auto& [w, h] : {std::pair{400U, 300U}, {1203U, 1811U}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    Raster noise = testing::gradient(w, h);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < noise.pixels.size(); ++i) {
      // A linear congruential generator: the unsigned product wraps modulo 2^32, and the top byte
      // is taken because the low bits of such a generator repeat quickly. The fixed seed gives the
      // same noise on each run.
      seed = seed * 1664525u + 1013904223u;
      noise.pixels.data()[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    const Bytes ours = testing::jpeg_of(noise);
    // Shows that the noise really resists compression: 400 x 300 must give more than 90,000 bytes,
    // a quarter of its raw RGB size.
    EXPECT_GT(ours.size(), std::size_t{w} * h * 3 / 4);
    EXPECT_EQ(testing::decoded(ours).pixels, testing::decoded(jpeg_in_one_piece(noise)).pixels);
  }
}

TEST(JpegEncoding, PicturesMadeRowByRowGiveTheBytesOfTheRasterTheyStandFor) {
  for (const auto& [w, h] : {std::pair{1203U, 1811U}, {37U, 21U}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const Raster picture = testing::gradient(w, h);
    // The encoder may prepare bands on several threads at once, so the shared list needs a lock.
    // The row counters go without one because each band touches different elements.
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
    std::vector<std::uint32_t> rows_read(h, 0);
    const RowSource source{{w, h},
                           [&](std::uint32_t first, std::uint32_t count) {
                             const std::lock_guard lock(mutex);
                             bands.emplace_back(first, count);
                             return true;
                           },
                           [&](std::uint32_t y, std::uint8_t* scratch) {
                             ++rows_read[y];  // each row is read once, by one band
                             std::memcpy(scratch, picture.row(y), picture.stride());
                             return scratch;
                           }};
    const auto made = encode_jpeg(source, 95);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, testing::jpeg_of(picture));
    // Bands can arrive in any order. Once sorted, each must start where the one before ended, so a
    // gap, an overlap or a repeat shows up. For 21 rows, bands (0, 16) and (16, 5) would move next
    // from 0 to 16 to 21.
    std::sort(bands.begin(), bands.end());
    std::uint32_t next = 0;
    for (const auto& [first, count] : bands) {
      EXPECT_EQ(first, next) << "bands are prepared once each and cover every row";
      next = first + count;
    }
    EXPECT_EQ(next, h);
    EXPECT_TRUE(std::all_of(rows_read.begin(), rows_read.end(), [](std::uint32_t n) { return n == 1; }));
  }
}

TEST(JpegEncoding, RefusesSizesTheFormatCannotHold) {
  // One pixel over libjpeg's largest side, 65500. With a single row the picture stays far below
  // the total pixel limit, so the side length alone must cause the refusal.
  const Raster wide = make_raster(65'501, 1, White);
  const auto result = encode_jpeg(wide, 95);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("65500"), std::string::npos) << result.error();
}

TEST(JpegDecoding, ConvertsGreyAndAdobeCmykToRgb) {
  // TurboJPEG writes CMYK as Adobe does: inverted, 255 meaning no ink, with an Adobe marker.
  const int w = 32;
  const int h = 16;
  std::vector<std::uint8_t> cmyk(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < cmyk.size(); i += 4) {
    // With inverted ink values each RGB channel is its ink value times K / 255. K is 255 here, so
    // 200, 100, 50 comes back unchanged as the expected colour.
    cmyk[i] = 200, cmyk[i + 1] = 100, cmyk[i + 2] = 50, cmyk[i + 3] = 255;
  }
  std::vector<std::uint8_t> grey(std::size_t{w} * h, 77);
  struct Case {
    const std::uint8_t* pixels = nullptr;
    int format = 0;
    int subsampling = 0;
    Rgb expected;
  };
  const Case cases[] = {{cmyk.data(), TJPF_CMYK, TJSAMP_444, {200, 100, 50}},
                        {grey.data(), TJPF_GRAY, TJSAMP_GRAY, {77, 77, 77}}};
  for (const auto& c : cases) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Pitch 0 lets one call serve both formats: TurboJPEG works out 4 bytes per pixel for CMYK and
    // 1 for grey.
    ASSERT_EQ(tjCompress2(handle, c.pixels, w, 0, h, c.format, &out, &size, c.subsampling, 98, 0), 0);
    const Bytes jpeg(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    const Raster raster = testing::decoded(jpeg);
    ASSERT_EQ(raster.width, 32U);
    // The picture is flat, so one pixel stands for all of them. The tolerance of 2 covers rounding
    // in the colour conversion and quantisation.
    EXPECT_LE(testing::max_difference(raster.at(5, 5), c.expected), 2);
  }
}

TEST(JpegDecoding, RefusesDataThatEndsBeforeThePictureDoes) {
  const Bytes whole = testing::jpeg_of(testing::gradient(300, 200));
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  EXPECT_EQ(read_image_info(cut)->size, (PixelSize{300, 200}));  // the header is intact
  const auto raster = decode_image(cut);
  ASSERT_FALSE(raster);
  // This is libjpeg's own text for what it treats as a warning, after which it would fill in the
  // missing rows. The decoder has to turn it into an error.
  EXPECT_EQ(raster.error(), "Premature end of JPEG file");
}

// A flat grey progressive JPEG whose last scan is repeated until it has `scans` scans in all: each
// scan is another pass over every block, however little data it carries.
Bytes progressive_with_scans(int w, int h, int scans) {
  const std::vector<std::uint8_t> grey(std::size_t(w) * std::size_t(h), 128);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, grey.data(), w, 0, h, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 50, TJFLAG_PROGRESSIVE);
  Bytes jpeg = rc == 0 ? Bytes(out, out + size) : Bytes{};
  tjFree(out);
  tjDestroy(handle);
  // 0xFF 0xDA starts a scan and never occurs inside coded data, where every 0xFF is followed by 0.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
  }
  // Also reached when compression failed, since jpeg is empty then. The caller sees an empty
  // result.
  if (starts.empty()) return {};
  // Runs from the last scan's marker to just before the end marker. Huffman tables come ahead of
  // the scan header, so the copies reuse those already in force.
  const Bytes last(jpeg.begin() + static_cast<std::ptrdiff_t>(starts.back()), jpeg.end() - 2);  // without EOI
  for (auto n = static_cast<int>(starts.size()); n < scans; ++n) {
    // Inserting before the final two bytes keeps the end marker last. The scan is held in its own
    // vector because inserting a range of jpeg into itself is not allowed. A file that starts with
    // 6 scans and needs 500 gets 494 copies.
    jpeg.insert(jpeg.end() - 2, last.begin(), last.end());
  }
  return jpeg;
}

TEST(JpegDecoding, RefusesProgressiveFilesWithMoreScansThanTheirSizeAllows) {
  // The limit is a budget of 2,000,000,000 pixel visits divided by the picture size and capped at
  // 500: 20,000,000 pixels allow 100 scans and 100,000,000 allow 20. The cap takes over at
  // 4,000,000 pixels and also answers for a size of zero.
  EXPECT_EQ(max_jpeg_scans(0), 500);
  EXPECT_EQ(max_jpeg_scans(4'000'000), 500);
  EXPECT_EQ(max_jpeg_scans(20'000'000), 100);
  EXPECT_EQ(max_jpeg_scans(MaxImagePixels), 20);

  const Bytes small = progressive_with_scans(64, 64, 500);
  ASSERT_FALSE(small.empty());
  // The limit is inclusive: exactly 500 scans decode, and 501 are refused below.
  EXPECT_TRUE(decode_image(small));
  struct Case {
    int width;
    int height;
    int scans;
    const char* error;
  };
  // The large one costs the whole budget, about a second, before it is refused.
  for (const auto& c :
       {Case{64, 64, 501, "JPEG has more than 500 scans"}, Case{5000, 4000, 101, "JPEG has more than 100 scans"}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const auto refused = decode_image(progressive_with_scans(c.width, c.height, c.scans));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
  }
}

TEST(ImageDecoding, IntoARasterPublishesItsRowsAndAlwaysFinishes) {
  const Raster picture = testing::gradient(301, 203);
  const Bytes jpeg = testing::jpeg_of(picture);
  const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
  struct Case {
    const char* name;
    Bytes data;
    // The size the caller took from the header beforehand. The two cases of another size give a
    // wrong one, which must be refused and not written into a raster of different dimensions.
    PixelSize preset;
    std::string error;  // empty for success
  };
  const Case cases[] = {
      {"jpeg", jpeg, {301, 203}, ""},
      {"png", testing::png_of(picture), {301, 203}, ""},
      {"jpeg cut short", cut, {301, 203}, "Premature end of JPEG file"},
      {"jpeg of another size", jpeg, {300, 203}, "JPEG decodes to 301x203 pixels, not the 300x203 of its header"},
      {"png of another size",
       testing::png_of(picture),
       {301, 200},
       "PNG decodes to 301x203 pixels, not the 301x200 of its header"},
      {"neither", Bytes{'h', 'i'}, {301, 203}, "the data is neither a JPEG nor a PNG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The raster starts with dimensions but no pixels.
    Raster out{c.preset.width, c.preset.height, {}};
    RowProgress progress;
    const auto decoded = decode_image_into(c.data, out, progress);
    // Finished either way: a wait for the last row returns at once.
    EXPECT_EQ(progress.wait_for(c.preset.height - 1), c.error.empty());
    if (!c.error.empty()) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.error);
      continue;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(out.pixels, testing::decoded(c.data).pixels);
  }
}

// Alpha is dropped, not blended: green at alpha 128 must stay 0, 255, 0, and a fully transparent
// pixel keeps its stored colour. Samples of 16 bits come down to 8, so 0x1234 becomes 18.
TEST(PngDecoding, EveryLayoutBecomesEightBitRgbKeepingColourUnderTransparency) {
  struct Case {
    const char* name;
    int colour_type;
    int bit_depth;
    bool interlaced;
    // Pixels under 8 bits are packed from the high bits down, and each row starts on a new byte.
    // In the 2-bit palette case 0x10 holds indices 0 and 1, and 0x80 holds 2 and 0.
    Bytes samples;  // 2 x 2 pixels, rows packed
    std::vector<png_color> palette;
    // Row by row from the top left: (0, 0), (1, 0), (0, 1), (1, 1).
    std::vector<Rgb> expected;
    // May be shorter than the palette, as PNG allows; entries past its end are opaque.
    Bytes palette_alpha = {};
  };
  const Case cases[] = {
      {"rgb",
       PNG_COLOR_TYPE_RGB,
       8,
       false,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {},
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
      {"rgba, transparent black stays black",
       PNG_COLOR_TYPE_RGBA,
       8,
       false,
       {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 128, 9, 9, 9, 255},
       {},
       {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {9, 9, 9}}},
      {"16-bit rgba",
       PNG_COLOR_TYPE_RGBA,
       16,
       false,
       {0xFF, 0xFF, 0,    0,    0x80, 0x80, 0,    0,    0, 0, 0xFF, 0xFF, 0, 0, 0,    0,
        0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0xFF, 0xFF, 0, 0, 0,    0,    0, 0, 0xFF, 0xFF},
       {},
       {{255, 0, 128}, {0, 255, 0}, {18, 18, 18}, {0, 0, 0}}},
      {"grey",
       PNG_COLOR_TYPE_GRAY,
       8,
       false,
       {0, 50, 100, 255},
       {},
       {{0, 0, 0}, {50, 50, 50}, {100, 100, 100}, {255, 255, 255}}},
      {"1-bit grey",
       PNG_COLOR_TYPE_GRAY,
       1,
       false,
       {0x80, 0x40},
       {},
       {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}}},
      {"grey + alpha",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       8,
       false,
       {10, 0, 20, 255, 30, 0, 40, 255},
       {},
       {{10, 10, 10}, {20, 20, 20}, {30, 30, 30}, {40, 40, 40}}},
      {"2-bit palette",
       PNG_COLOR_TYPE_PALETTE,
       2,
       false,
       {0x10, 0x80},
       {{9, 8, 7}, {1, 2, 3}, {200, 100, 0}},
       {{9, 8, 7}, {1, 2, 3}, {200, 100, 0}, {9, 8, 7}}},
      {"8-bit palette with transparent entries",
       PNG_COLOR_TYPE_PALETTE,
       8,
       false,
       {0, 1, 2, 1},
       {{9, 8, 7}, {1, 2, 3}, {200, 100, 0}},
       {{9, 8, 7}, {1, 2, 3}, {200, 100, 0}, {1, 2, 3}},
       {0, 128}},
      {"interlaced rgb",
       PNG_COLOR_TYPE_RGB,
       8,
       true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {},
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png =
        testing::write_png(2, 2, c.colour_type, c.bit_depth, c.interlaced, c.samples, c.palette, c.palette_alpha);
    const Raster raster = testing::decoded(png);
    ASSERT_EQ(raster.width, 2U);
    ASSERT_EQ(raster.height, 2U);
    EXPECT_EQ(raster.at(0, 0), c.expected[0]);
    EXPECT_EQ(raster.at(1, 0), c.expected[1]);
    EXPECT_EQ(raster.at(0, 1), c.expected[2]);
    EXPECT_EQ(raster.at(1, 1), c.expected[3]);
  }
}

TEST(PngCodec, RoundTripsExactly) {
  // PNG is lossless, so equality is exact. A width of 333 makes rows of 999 bytes, not a multiple
  // of four, so a wrong stride would shift pixels.
  const Raster picture = testing::gradient(333, 77);
  EXPECT_EQ(testing::decoded(testing::png_of(picture)).pixels, picture.pixels);
}

TEST(ImageInfo, ReadsOnlyJpegAndPngAndReportsZeroSizes) {
  const auto jpeg = read_image_info(testing::jpeg_of(testing::gradient(40, 30)));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->format, model::ImageFormat::Jpeg);
  EXPECT_EQ(jpeg->size, (PixelSize{40, 30}));

  // A zero width counts as a successful read, so users of read_image_info must check the size
  // themselves before relying on it.
  const auto zero_wide = read_image_info(testing::png_header_only(0, 30));
  ASSERT_TRUE(zero_wide);
  EXPECT_EQ(zero_wide->size, (PixelSize{0, 30}));

  // The explicit length 10 keeps the zero bytes of the GIF header; without it the string would
  // stop after 7 bytes.
  for (const std::string& other : {std::string("GIF89a\x01\x00\x01\x00", 10), std::string("hello"), std::string()}) {
    const Bytes bytes(other.begin(), other.end());
    const auto info = read_image_info(bytes);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), "the data is neither a JPEG nor a PNG image");
  }
}

long peak_rss_kb() {
  // ru_maxrss is in kilobytes on Linux and is a high-water mark that does not fall when memory is
  // freed. A difference of two readings therefore shows growth beyond the earlier peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(DecompressionBomb, IsRefusedFromItsHeaderQuicklyAndWithoutAllocating) {
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes forged_jpeg = testing::jpeg_of(testing::gradient(64, 64));
  // Rewrite the frame header's height and width (after FF C0, length and precision) to 60000.
  const std::uint8_t frame_marker[] = {0xFF, 0xC0};
  const auto sof =
      std::search(forged_jpeg.begin(), forged_jpeg.end(), std::begin(frame_marker), std::end(frame_marker));
  // Must come before the writes below, which would run past the end if no baseline frame header
  // was found.
  ASSERT_NE(sof, forged_jpeg.end());
  // Both fields are big-endian 16-bit values, and 0xEA60 is 60000. Each side is within the 65500
  // limit, so it is the pixel count, 3,600,000,000, that must be refused.
  sof[5] = 0xEA, sof[6] = 0x60, sof[7] = 0xEA, sof[8] = 0x60;
  const Case cases[] = {{"png", testing::png_header_only(60'000, 60'000)}, {"jpeg", forged_jpeg}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long rss_before = peak_rss_kb();
    const auto started = std::chrono::steady_clock::now();
    const auto raster = decode_image(c.data);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(raster);
    EXPECT_EQ(raster.error(), "image of 60000x60000 pixels exceeds the limit of 100000000 pixels");
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
    // Allows 32 MB of growth, while an RGB raster of this size would need 10.8 GB.
    EXPECT_LT(peak_rss_kb() - rss_before, 32 * 1024);
  }
}

}  // namespace
}  // namespace tavrin::imaging
