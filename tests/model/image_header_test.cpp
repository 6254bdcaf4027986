/*
 * Checks the path from raw image bytes to a paper size: detect_image_format names a format from
 * the leading bytes, read_image_dimensions takes width and height out of a PNG or JPEG, and
 * paper_size_from_image turns them into a PaperSize. The input is built in memory by functions
 * that nest: cat joins pieces, png_chunk and segment add the framing of their format, and png and
 * jpeg stack those into images. Tables of cases then run through these, often by way of
 * expect_dimensions, where an empty optional means the reader must give nothing. No state is
 * changed between cases, so their order is free.
 */
#include "model/image_header.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/paper_size.h"

namespace tavrin::model {
namespace {

// Small byte builders: every test image is made here, field by field, so that each case shows the
// one byte it breaks.

using Bytes = std::vector<std::uint8_t>;

// A braced part such as {0xFF, 0xD8} becomes a Bytes holding those two values, so callers can mix
// literal bytes with the results of other builders.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Parentheses pick the count-and-value constructor; braces would ask for a list of two bytes
// instead.
Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// High byte first, as PNG and JPEG store numbers: 600 is 0x0258 and gives 02 58. Bits above the
// low sixteen are dropped.
Bytes u16_be(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 8 & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

// 1800 is 0x0708 and gives 00 00 07 08.
Bytes u32_be(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16 & 0xFF),
          static_cast<std::uint8_t>(value >> 8 & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

// Low byte first, for GIF and BMP: 600 gives 58 02.
Bytes u16_le(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8 & 0xFF)};
}

Bytes u32_le(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8 & 0xFF),
          static_cast<std::uint8_t>(value >> 16 & 0xFF), static_cast<std::uint8_t>(value >> 24)};
}

// The length must not exceed bytes.size(), because the end iterator is not checked. The cast is
// there since iterator offsets are signed.
Bytes prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// ---- PNG ----

std::uint32_t test_crc32(const Bytes& bytes) {
  // CRC-32 as PNG uses it: start with all bits set, work from the low bit up, and invert at the
  // end.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (auto b : bytes) {
    crc ^= b;
    // A set low bit is shifted out and the reflected polynomial is mixed in; a clear one is only
    // shifted out. Eight rounds consume one input byte.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The length counts the data alone, while the checksum covers type and data but not the length. An
// empty chunk is therefore 12 bytes: 4 of length, 4 of type, 4 of checksum.
Bytes png_chunk(std::string_view type, const Bytes& data) {
  const auto type_and_data = cat({text_bytes(type), data});
  return cat({u32_be(static_cast<std::uint32_t>(data.size())), type_and_data, u32_be(test_crc32(type_and_data))});
}

// Its 8 bytes fix the offsets used below: the IHDR length is at 8, the type at 12, the data at 16,
// the checksum at 29, and the chunk ends at 33.
const Bytes PngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The member order matters, because cases fill it by position: {3, 5, 16, 0} means width 3, height
// 5, depth 16, colour type 0. Members left out keep their defaults, which describe a valid 8-bit
// RGB image without interlacing.
struct Ihdr {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 8;
  std::uint8_t colour_type = 2;
  std::uint8_t compression = 0;
  std::uint8_t filter = 0;
  std::uint8_t interlace = 0;
};

// Two 4-byte sizes and five single bytes make the 13 bytes that IHDR must have.
Bytes ihdr_data(const Ihdr& h) {
  return cat({u32_be(h.width), u32_be(h.height), {h.depth, h.colour_type, h.compression, h.filter, h.interlace}});
}

// Signature, IHDR and IEND: enough for the header reader, which never looks past IHDR.
Bytes png(const Ihdr& h) { return cat({PngSignature, png_chunk("IHDR", ihdr_data(h)), png_chunk("IEND", {})}); }

// ---- JPEG ----

const Bytes Soi{0xFF, 0xD8};
const Bytes Eoi{0xFF, 0xD9};

// The length field counts its own two bytes but not the marker. A payload of 65533 bytes gives
// 65535, the most that 16 bits can hold.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
  return cat({{0xFF, marker}, u16_be(static_cast<std::uint32_t>(payload.size() + 2)), payload});
}

// JPEG puts the height before the width, the reverse of the parameter order. The payload is 6
// bytes plus 3 for each component, so three components give 15 bytes and a segment length of 17.
Bytes frame_payload(std::uint32_t width, std::uint32_t height, std::uint8_t components = 3) {
  Bytes payload = cat({{8}, u16_be(height), u16_be(width), {components}});
  for (std::uint8_t id = 1; id <= components; ++id) payload.insert(payload.end(), {id, 0x11, 0x00});
  return payload;
}

// With three components the whole segment takes 19 bytes: 2 of marker and 17 counted by the
// length. The marker can be changed to make other frame types, such as 0xC2 for progressive.
Bytes sof(std::uint32_t width, std::uint32_t height, std::uint8_t marker = 0xC0) {
  return segment(marker, frame_payload(width, height));
}

// The first 0 ends the JFIF name, since text_bytes adds no terminator. The segment takes 18 bytes
// in total.
Bytes app0_jfif() { return segment(0xE0, cat({text_bytes("JFIF"), {0, 1, 1, 0}, u16_be(72), u16_be(72), {0, 0}})); }
// One table number byte and 64 entries, 69 bytes with marker and length.
Bytes dqt() { return segment(0xDB, cat({{0x00}, repeat(1, 64)})); }
// The 1 and the 15 zeros are the counts for the 16 code lengths; they add up to one, so exactly
// one symbol follows.
Bytes dht() { return segment(0xC4, cat({{0x00, 1}, repeat(0, 15), {0}})); }
Bytes sos() { return segment(0xDA, {1, 1, 0x00, 0, 63, 0}); }

// A baseline JPEG laid out as encoders write it; the scan data is a placeholder.
Bytes jpeg(std::uint32_t width, std::uint32_t height) {
  // The frame header starts at offset 2 + 18 + 69 = 89 and ends at 108.
  return cat({Soi, app0_jfif(), dqt(), sof(width, height), dht(), sos(), {0x3F, 0x00}, Eoi});
}

// ---- other formats, each declaring 600 x 1800 pixels ----

Bytes gif() { return cat({text_bytes("GIF89a"), u16_le(600), u16_le(1800), {0x00, 0x00, 0x00}, {0x3B}}); }

// A 14-byte file header and a 40-byte info header, which add up to the declared size of 54. No
// pixel data follows.
Bytes bmp() {
  return cat({text_bytes("BM"), u32_le(54), u32_le(0), u32_le(54), u32_le(40), u32_le(600), u32_le(1800), u16_le(1),
              u16_le(24), repeat(0, 24)});
}

Bytes webp() {
  // VP8X stores each side minus one in three bytes, low byte first: 57 02 00 is 599 and 07 07 00
  // is 1799.
  const auto vp8x = cat({text_bytes("VP8X"), u32_le(10), repeat(0, 4), {0x57, 0x02, 0x00}, {0x07, 0x07, 0x00}});
  // The RIFF size leaves out its own 8-byte header: 4 for WEBP plus 18 for the chunk gives 22.
  return cat({text_bytes("RIFF"), u32_le(static_cast<std::uint32_t>(4 + vp8x.size())), text_bytes("WEBP"), vp8x});
}

std::optional<ImageDimensions> read(const Bytes& bytes) { return read_image_dimensions(bytes); }

// Holds no format, because the dimension tables each deal with a single format and pass it
// separately.
struct Expected {
  std::uint32_t width;
  std::uint32_t height;
};

// Without an expected size the format argument is ignored, so rejected cases can share the call.
void expect_dimensions(const Bytes& bytes, std::optional<Expected> expected, ImageFormat format) {
  const auto got = read(bytes);
  if (!expected) {
    // The streamed text is evaluated only when the check fails, which is when got holds a value,
    // so the dereference is valid.
    EXPECT_FALSE(got.has_value()) << "read " << got->width << " x " << got->height;
    return;
  }
  // Stops this helper before the dereferences below; the caller's loop still goes on to its next
  // case.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->format, format);
  EXPECT_EQ(got->width, expected->width);
  EXPECT_EQ(got->height, expected->height);
}

// Tests the builder rather than the reader. With a wrong checksum here, the PNG cases that expect
// a rejection could pass for the wrong reason.
TEST(ImageHeaderBuilders, CrcMatchesTheKnownIendChecksum) {
  EXPECT_EQ(png_chunk("IEND", {}), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(DetectImageFormat, FromTheLeadingBytesOnly) {
  struct Case {
    std::string_view name;
    Bytes bytes;
    std::optional<ImageFormat> expected;
  };
  // PNG needs its full 8 bytes and JPEG needs FF D8 FF, with nothing required after them. The text
  // case shares the first four signature bytes and then has a space where 0x0D belongs.
  const Case cases[] = {
      {"png signature", PngSignature, ImageFormat::Png},
      {"png", png({600, 1800}), ImageFormat::Png},
      {"jpeg start", {0xFF, 0xD8, 0xFF}, ImageFormat::Jpeg},
      {"jpeg", jpeg(600, 1800), ImageFormat::Jpeg},
      {"empty", {}, std::nullopt},
      {"soi without a marker after it", {0xFF, 0xD8}, std::nullopt},
      {"soi then a non-marker byte", {0xFF, 0xD8, 0x00}, std::nullopt},
      {"png signature missing its last byte", prefix(PngSignature, 7), std::nullopt},
      {"png signature with a changed byte", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x00}, std::nullopt},
      {"gif", gif(), std::nullopt},
      {"bmp", bmp(), std::nullopt},
      {"webp", webp(), std::nullopt},
      {"text", text_bytes("\x89PNG is a format"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(detect_image_format(c.bytes), c.expected);
  }
}

TEST(ReadPngDimensions, ReadsIhdrAndRejectsWhatPngRejects) {
  // PNG limits each side to 2^31 - 1. Max + 1 still fits in the unsigned type, so the cases can
  // step just over the limit.
  constexpr std::uint32_t Max = 0x7FFFFFFF;
  struct Case {
    std::string_view name;
    Bytes bytes;
    std::optional<Expected> expected;
  };
  const auto good = png({600, 1800});
  auto bad_crc = good;
  // Offset 29 is the first checksum byte: 8 of signature, 4 of length, 4 of type and 13 of data
  // come before it.
  bad_crc[29] ^= 0x01;
  auto changed_after_crc = good;
  // Depth 16 is legal for RGB, so the stale checksum is the one thing wrong with this image.
  changed_after_crc[24] = 16;  // bit depth changed, CRC left as it was
  // Cases with a bad field still get a matching checksum from png_chunk, so the field itself must
  // cause the rejection. The same holds for the lengths 12 and 14, whose length fields agree with
  // their data.
  const Case cases[] = {
      {"600 x 1800 rgb", good, Expected{600, 1800}},
      {"header only, no IEND", prefix(good, 33), Expected{600, 1800}},
      {"1 x 1", png({1, 1}), Expected{1, 1}},
      {"largest values PNG allows", png({Max, Max}), Expected{Max, Max}},
      {"grey 16-bit", png({3, 5, 16, 0}), Expected{3, 5}},
      {"grey 1-bit", png({3, 5, 1, 0}), Expected{3, 5}},
      {"palette 4-bit", png({3, 5, 4, 3}), Expected{3, 5}},
      {"grey and alpha 8-bit", png({3, 5, 8, 4}), Expected{3, 5}},
      {"rgba 16-bit", png({3, 5, 16, 6}), Expected{3, 5}},
      {"interlaced", png({3, 5, 8, 2, 0, 0, 1}), Expected{3, 5}},
      {"width 2^31", png({Max + 1, 5}), std::nullopt},
      {"height 2^31", png({5, Max + 1}), std::nullopt},
      {"width 2^32 - 1", png({0xFFFFFFFF, 5}), std::nullopt},
      {"zero width", png({0, 5}), std::nullopt},
      {"zero height", png({5, 0}), std::nullopt},
      {"rgb 4-bit", png({3, 5, 4, 2}), std::nullopt},
      {"palette 16-bit", png({3, 5, 16, 3}), std::nullopt},
      {"grey 3-bit", png({3, 5, 3, 0}), std::nullopt},
      {"colour type 1", png({3, 5, 8, 1}), std::nullopt},
      {"colour type 5", png({3, 5, 8, 5}), std::nullopt},
      {"compression 1", png({3, 5, 8, 2, 1}), std::nullopt},
      {"filter 1", png({3, 5, 8, 2, 0, 1}), std::nullopt},
      {"interlace 2", png({3, 5, 8, 2, 0, 0, 2}), std::nullopt},
      {"bad crc", bad_crc, std::nullopt},
      {"field changed after the crc was made", changed_after_crc, std::nullopt},
      {"ihdr length 12", cat({PngSignature, png_chunk("IHDR", prefix(ihdr_data({600, 1800}), 12))}), std::nullopt},
      {"ihdr length 14", cat({PngSignature, png_chunk("IHDR", cat({ihdr_data({600, 1800}), {0}}))}), std::nullopt},
      {"lower-case type", cat({PngSignature, png_chunk("IHDr", ihdr_data({600, 1800}))}), std::nullopt},
      {"another chunk first",
       cat({PngSignature, png_chunk("gAMA", u32_be(45455)), png_chunk("IHDR", ihdr_data({600, 1800}))}), std::nullopt},
      {"signature only", PngSignature, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    expect_dimensions(c.bytes, c.expected, ImageFormat::Png);
  }
}

TEST(ReadPngDimensions, EveryCutBeforeTheEndOfIhdrGivesNothing) {
  const auto good = png({600, 1800});
  // Covers 0 to 32 bytes, from no recognisable signature up to a checksum that lacks its last
  // byte.
  for (std::size_t length = 0; length < 33; ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(read(prefix(good, length)).has_value());
  }
  // One more byte completes IHDR and is enough, which shows that the bound of 33 is exact.
  EXPECT_TRUE(read(prefix(good, 33)).has_value());
}

// The walk must skip fill bytes, step over markers that have no length, jump other segments by
// their length, and stop at the first frame header, a scan or the end of the image.
TEST(ReadJpegDimensions, WalksTheMarkerSegments) {
  struct Case {
    std::string_view name;
    Bytes bytes;
    std::optional<Expected> expected;
  };
  // A frame header hidden inside the payload of segments that must be skipped by their length.
  const auto fake_frame = cat({{0xFF, 0xC0}, u16_be(17), frame_payload(1, 1)});
  // Standalone markers must not be read as segments: taking FF D1 after FF D0 for a length would
  // skip 65489 bytes. A frame length must match its component count exactly; three components need
  // 17, so 12 and 18 are rejected. Length 7 ends before the component count. A length below 2
  // cannot even cover its own field. The cut at 20 bytes drops just the last byte of a 21-byte
  // image.
  const Case cases[] = {
      {"baseline with jfif", jpeg(600, 1800), Expected{600, 1800}},
      {"sof directly after soi", cat({Soi, sof(1800, 1200)}), Expected{1800, 1200}},
      {"largest size", cat({Soi, sof(65535, 65535)}), Expected{65535, 65535}},
      {"one component", cat({Soi, segment(0xC0, frame_payload(8, 16, 1))}), Expected{8, 16}},
      {"fill bytes before markers", cat({Soi, {0xFF, 0xFF}, app0_jfif(), {0xFF, 0xFF, 0xFF}, sof(7, 9)}),
       Expected{7, 9}},
      {"fill bytes right after soi", cat({Soi, repeat(0xFF, 40), sof(7, 9)}), Expected{7, 9}},
      {"rst0..rst7, tem and a second soi stand alone",
       cat({Soi,
            {0xFF, 0xD0, 0xFF, 0xD1, 0xFF, 0xD2, 0xFF, 0xD3, 0xFF, 0xD4, 0xFF, 0xD5, 0xFF, 0xD6, 0xFF, 0xD7},
            {0xFF, 0x01},
            Soi,
            sof(7, 9)}),
       Expected{7, 9}},
      {"app1 exif with a frame header inside",
       cat({Soi, segment(0xE1, cat({text_bytes("Exif"), {0, 0}, fake_frame})), sof(4032, 3024)}), Expected{4032, 3024}},
      {"every appn, com, dqt, dri skipped",
       cat({Soi, segment(0xE0, {}), segment(0xE2, {1}), segment(0xEF, repeat(0xFF, 5)), segment(0xFE, text_bytes("hi")),
            dqt(), segment(0xDD, u16_be(4)), sof(5, 6)}),
       Expected{5, 6}},
      {"dht, jpg and dac are not frame headers",
       cat({Soi, segment(0xC4, frame_payload(1, 1)), segment(0xC8, frame_payload(2, 2)),
            segment(0xCC, frame_payload(3, 3)), sof(10, 20)}),
       Expected{10, 20}},
      {"reserved and jpgn markers skipped by length",
       cat({Soi, segment(0x02, {}), segment(0xBF, {9}), segment(0xF0, {}), segment(0xFD, {1, 2}), sof(5, 6)}),
       Expected{5, 6}},
      {"a segment of 65535 bytes", cat({Soi, segment(0xE1, repeat(0xC0, 65533)), sof(5, 6)}), Expected{5, 6}},
      {"frame header first of two", cat({Soi, sof(5, 6), sof(7, 8)}), Expected{5, 6}},
      {"zero height (dnl)", cat({Soi, sof(600, 0)}), std::nullopt},
      {"zero width", cat({Soi, sof(0, 600)}), std::nullopt},
      {"no components", cat({Soi, segment(0xC0, cat({{8}, u16_be(5), u16_be(6), {0}}))}), std::nullopt},
      {"frame length short of its components", cat({Soi, segment(0xC0, prefix(frame_payload(5, 6), 10))}),
       std::nullopt},
      {"frame length beyond its components", cat({Soi, segment(0xC0, cat({frame_payload(5, 6), {0}}))}), std::nullopt},
      {"frame length 7", cat({Soi, {0xFF, 0xC0}, u16_be(7), {8, 0, 6, 0, 5}}), std::nullopt},
      {"segment length 0", cat({Soi, {0xFF, 0xE0, 0x00, 0x00}, sof(5, 6)}), std::nullopt},
      {"segment length 1", cat({Soi, {0xFF, 0xE0, 0x00, 0x01}, sof(5, 6)}), std::nullopt},
      {"segment running past the end", cat({Soi, {0xFF, 0xE1}, u16_be(100), repeat(0, 50)}), std::nullopt},
      {"frame header running past the end", prefix(cat({Soi, sof(5, 6)}), 20), std::nullopt},
      {"a byte that is no marker between segments", cat({Soi, app0_jfif(), {0x00}, sof(5, 6)}), std::nullopt},
      {"a stuffed zero as marker", cat({Soi, {0xFF, 0x00}, sof(5, 6)}), std::nullopt},
      {"scan before any frame header", cat({Soi, dqt(), sos(), {0x3F}, sof(5, 6)}), std::nullopt},
      {"end of image before any frame header", cat({Soi, app0_jfif(), Eoi, sof(5, 6)}), std::nullopt},
      {"only soi and fill bytes", cat({Soi, repeat(0xFF, 100000)}), std::nullopt},
      {"only standalone markers", cat({Soi, {0xFF, 0xD0, 0xFF, 0xD1}}), std::nullopt},
      {"ends after a marker byte", cat({Soi, {0xFF, 0xE0}}), std::nullopt},
      {"ends inside a length", cat({Soi, {0xFF, 0xE0, 0x00}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    expect_dimensions(c.bytes, c.expected, ImageFormat::Jpeg);
  }
}

TEST(ReadJpegDimensions, EverySofMarkerCarriesTheFrameHeader) {
  for (int marker = 0xC0; marker <= 0xCF; ++marker) {
    // These three values lie inside the range but mark a Huffman table, a reserved segment and
    // arithmetic coding conditions; the other thirteen are frame headers.
    if (marker == 0xC4 || marker == 0xC8 || marker == 0xCC) continue;
    // The marker is an int, so it prints as a hexadecimal number and not as a character.
    SCOPED_TRACE(testing::Message() << std::hex << marker);
    expect_dimensions(cat({Soi, app0_jfif(), sof(321, 123, static_cast<std::uint8_t>(marker))}), Expected{321, 123},
                      ImageFormat::Jpeg);
  }
}

TEST(ReadJpegDimensions, EveryCutBeforeTheEndOfTheFrameHeaderGivesNothing) {
  // Ends right after the frame header, at byte 108, which makes head.size() the boundary for both
  // loops.
  const auto head = cat({Soi, app0_jfif(), dqt(), sof(600, 1800)});
  const auto whole = cat({head, dht(), sos(), {0x3F, 0x00}, Eoi});
  for (std::size_t length = 0; length < head.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(read(prefix(whole, length)).has_value());
  }
  // From here on the size is readable even when the tables, the scan or the end marker are cut
  // off.
  for (std::size_t length = head.size(); length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_TRUE(read(prefix(whole, length)).has_value());
  }
}

TEST(PaperSizeFromImage, ClassifiesPngAndJpegAndNothingElse) {
  struct Case {
    std::string_view name;
    Bytes bytes;
    PaperSize expected;
  };
  const auto full_jpeg = jpeg(600, 1800);
  // Offset of the frame header's marker, 89, computed from the builders so that it follows any
  // change to them.
  const auto frame_at = Soi.size() + app0_jfif().size() + dqt().size();
  // The cut at frame_at + 10 already contains height, width and component count, yet gives
  // Undetermined because the segment is incomplete. PNG 10 x 1 differs from the other Undetermined
  // rows: its header is valid, but the ratio 0.1 fits no paper.
  const Case cases[] = {
      {"png 600 x 1800", png({600, 1800}), PaperSize::Strip2x6},
      {"png 1800 x 1200", png({1800, 1200}), PaperSize::Print4x6},
      {"png 4000 x 6000", png({4000, 6000}), PaperSize::Print4x6},
      {"jpeg 600 x 1800", full_jpeg, PaperSize::Strip2x6},
      {"jpeg 1920 x 1080", jpeg(1920, 1080), PaperSize::Ratio16x9},
      {"progressive jpeg 3024 x 4032", cat({Soi, app0_jfif(), sof(3024, 4032, 0xC2)}), PaperSize::Print6x8},
      {"png 10 x 1", png({10, 1}), PaperSize::Undetermined},
      {"jpeg cut before its frame header", prefix(full_jpeg, frame_at), PaperSize::Undetermined},
      {"jpeg cut inside its frame header", prefix(full_jpeg, frame_at + 10), PaperSize::Undetermined},
      {"png cut inside ihdr", prefix(png({600, 1800}), 20), PaperSize::Undetermined},
      {"jpeg with zero height", cat({Soi, sof(600, 0)}), PaperSize::Undetermined},
      {"gif", gif(), PaperSize::Undetermined},
      {"bmp", bmp(), PaperSize::Undetermined},
      {"webp", webp(), PaperSize::Undetermined},
      {"empty", {}, PaperSize::Undetermined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(paper_size_from_image(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace tavrin::model
