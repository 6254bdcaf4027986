/*
 * Decodes PNG bytes held in memory into 8-bit RGB rasters and encodes such rasters back, through
 * libpng. The public function owns a Reader or Writer holding the libpng structs, the error text
 * and the buffers, so the destructor frees them even after a longjmp cut the work short. Decoding
 * runs in two stages on one Reader: open_reader parses the header, the caller can then check the
 * size, and read_pixels converts and reads the rows. A libpng error makes these helpers return
 * false, and the public function then copies the message into its result.
 */
#include "imaging/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "imaging/image_codec.h"

namespace tavrin::imaging {
namespace {

// libpng's error callback must not return: it jumps back to the setjmp of the function that called
// into libpng. Those functions keep no object with a destructor in their own frame.
struct PngErrors {
  std::jmp_buf jump{};
  char message[256] = {};
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  std::longjmp(errors->jump, 1);
}

void on_warning(png_structp /*png*/, png_const_charp /*message*/) {}

struct Reader {
  PngErrors errors;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const std::uint8_t> data;
  std::size_t offset = 0;
  std::vector<png_bytep> rows;
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

void read_bytes(png_structp png, png_bytep out, std::size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // The offset stays at or below data.size(), so this subtraction cannot wrap, whereas offset +
  // length could. With 100 bytes and offset 90, a request for 11 is refused and one for 10 ends
  // exactly at the end.
  if (length > reader->data.size() - reader->offset) png_error(png, "PNG data ends early");
  std::memcpy(out, reader->data.data() + reader->offset, length);
  reader->offset += length;
}

// Ancillary chunks that cost work (some are compressed) and cannot change the pixels we keep.
constexpr png_byte IgnoredChunks[] = {'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 't', 'E', 'X', 't', '\0',
                                      'z', 'T', 'X', 't', '\0', 's', 'P', 'L', 'T', '\0', 'e', 'X', 'I', 'f', '\0'};

bool open_reader(Reader* r) {
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r->errors, on_error, on_warning);
  if (r->png == nullptr) {
    std::snprintf(r->errors.message, sizeof r->errors.message, "out of memory");
    return false;
  }
  if (setjmp(r->errors.jump) != 0) return false;
  r->info = png_create_info_struct(r->png);
  if (r->info == nullptr) png_error(r->png, "out of memory");
  png_set_read_fn(r->png, r, read_bytes);
  // Five bytes a name, four letters and a zero, make 30 / 5 = 6 chunks. This has to precede
  // png_read_info, which already handles the chunks ahead of the pixels.
  png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, IgnoredChunks, sizeof IgnoredChunks / 5);
  png_read_info(r->png, r->info);
  return true;
}

bool read_pixels(Reader* r, Raster* out) {
  // Armed again because the jump buffer filled in open_reader became invalid when that function
  // returned; jumping to it from here would be undefined.
  if (setjmp(r->errors.jump) != 0) return false;
  png_structp png = r->png;
  png_infop info = r->info;
  const int colour = png_get_color_type(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  // Expanding a palette also turns its transparency entries into an alpha channel.
  if ((colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  // Applies the requested conversions to info, so they have to be set before it and the row size
  // read after it. An 8-bit RGBA row of 100 pixels then reports 300 bytes, not 400.
  png_read_update_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != out->stride()) png_error(png, "unexpected row layout after conversion");
  out->pixels = PixelBuffer::uninitialised(out->stride() * out->height);
  // The row pointers live in the Reader because a longjmp out of png_read_image would skip the
  // destructor of a local vector.
  r->rows.resize(out->height);
  for (std::uint32_t y = 0; y < out->height; ++y) r->rows[y] = out->row(y);
  png_read_image(png, r->rows.data());
  return true;
}

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// The IHDR's width and height, read at their fixed place after the signature.
std::optional<PixelSize> declared_size(std::span<const std::uint8_t> data) {
  // 24 bytes cover the 8-byte signature, the chunk's length and type at 4 each, and two 4-byte
  // sides. The length test comes first so that memcmp stays inside the data.
  if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  return PixelSize{read_u32(data.data() + 16), read_u32(data.data() + 20)};
}

struct Writer {
  PngErrors errors;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> bytes;
  bool out_of_memory = false;
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

void write_bytes(png_structp png, png_bytep data, std::size_t length) {
  auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
  try {
    writer->bytes.insert(writer->bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    writer->out_of_memory = true;
  }
  // Raised outside the catch block, since a longjmp out of a handler would leave the caught
  // exception unfinished. The bad_alloc is caught above because it must not unwind through
  // libpng's C frames.
  if (writer->out_of_memory) png_error(png, "out of memory for the PNG output");
}

void flush_bytes(png_structp /*png*/) {}

bool write_image(Writer* w, const Raster* raster) {
  w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w->errors, on_error, on_warning);
  if (w->png == nullptr) {
    std::snprintf(w->errors.message, sizeof w->errors.message, "out of memory");
    return false;
  }
  if (setjmp(w->errors.jump) != 0) return false;
  w->info = png_create_info_struct(w->png);
  if (w->info == nullptr) png_error(w->png, "out of memory");
  png_set_write_fn(w->png, w, write_bytes, flush_bytes);
  png_set_IHDR(w->png, w->info, raster->width, raster->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w->png, Z_BEST_SPEED);
  // Sub stores each byte as its difference from the same channel of the pixel to the left; one
  // fixed filter spares libpng trying several on each row.
  png_set_filter(w->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(w->png, w->info);
  for (std::uint32_t y = 0; y < raster->height; ++y) png_write_row(w->png, raster->row(y));
  png_write_end(w->png, nullptr);
  return true;
}

}  // namespace

Result<PixelSize> read_png_size(std::span<const std::uint8_t> data) {
  // libpng rejects a zero width or height as a malformed header without saying which; the size
  // itself is what callers report.
  if (const auto declared = declared_size(data); declared && (declared->width == 0 || declared->height == 0)) {
    return *declared;
  }
  Reader r;
  r.data = data;
  if (!open_reader(&r)) return Err{std::string(r.errors.message)};
  return PixelSize{png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)};
}

Result<Raster> decode_png(std::span<const std::uint8_t> data) {
  Reader r;
  r.data = data;
  if (!open_reader(&r)) return Err{std::string(r.errors.message)};
  if (auto budget = check_pixel_budget({png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)});
      !budget) {
    return Err{budget.error()};
  }
  Raster raster;
  if (!read_pixels(&r, &raster)) return Err{std::string(r.errors.message)};
  return raster;
}

Result<std::vector<std::uint8_t>> encode_png(const Raster& raster) {
  Writer w;
  // A first guess of an eighth of the raw size: 1200 x 1800 pixels are 6,480,000 bytes, so 811,024
  // are reserved. The vector grows if that is too little.
  w.bytes.reserve(raster.pixels.size() / 8 + 1024);
  if (!write_image(&w, &raster)) return Err{std::string(w.errors.message)};
  return std::move(w.bytes);
}

}  // namespace tavrin::imaging
