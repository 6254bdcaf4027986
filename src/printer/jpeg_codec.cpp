#include "printer/jpeg_codec.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "printer/image_codec.h"
#include "printer/image_limits.h"
#include "printer/parallel.h"

namespace tavrin::printer {
namespace {

// libjpeg reports fatal errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the function that called into libjpeg. Those functions keep no object with a destructor
// in their own frame, so the jump skips no clean-up.
struct JpegErrors {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

JpegErrors& errors_of(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrors*>(cinfo->err); }

[[noreturn]] void jump_with_message(j_common_ptr cinfo, const char* message) {
  JpegErrors& errors = errors_of(cinfo);
  std::snprintf(errors.message, sizeof errors.message, "%s", message);
  std::longjmp(errors.jump, 1);
}

[[noreturn]] void on_error(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  jump_with_message(cinfo, text);
}

// Warnings about recoverable damage are ignored, except running out of data: libjpeg would then pad
// the rest of the picture with grey and call it a success.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_error(cinfo);
}

void on_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor == 0) return;
  const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > MaxJpegScans) {
    JpegErrors& errors = errors_of(cinfo);
    std::snprintf(errors.message, sizeof errors.message, "JPEG has more than %d scans", MaxJpegScans);
    std::longjmp(errors.jump, 1);
  }
}

void install_errors(JpegErrors& errors) {
  jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = on_error;
  errors.mgr.emit_message = on_message;
}

struct Decoder {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  jpeg_progress_mgr progress{};
  std::vector<std::uint8_t> cmyk_row;
  Decoder() { install_errors(errors); }
  ~Decoder() { jpeg_destroy_decompress(&info); }  // safe on a zeroed or half-made struct
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

bool open_decoder(Decoder* d, std::span<const std::uint8_t> data) {
  if (setjmp(d->errors.jump) != 0) return false;
  d->info.err = &d->errors.mgr;
  jpeg_create_decompress(&d->info);
  d->info.mem->max_memory_to_use = MaxJpegDecoderMemory;
  d->progress.progress_monitor = on_progress;
  d->info.progress = &d->progress;
  jpeg_mem_src(&d->info, data.data(), data.size());
  jpeg_read_header(&d->info, TRUE);
  return true;
}

bool is_cmyk(const jpeg_decompress_struct& info) {
  return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Adobe's applications store CMYK inverted (0 = full ink) and mark such files; the naive conversion
// R = (1 - C)(1 - K) then reads R = C * K / 255 on the stored values.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255U - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? cmyk[c] : 255U - cmyk[c];
      rgb[c] = static_cast<std::uint8_t>((v * k + 127U) / 255U);
    }
  }
}

bool decode_pixels(Decoder* d, Raster* out) {
  if (setjmp(d->errors.jump) != 0) return false;
  jpeg_decompress_struct& info = d->info;
  const bool cmyk = is_cmyk(info);
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  out->width = info.output_width;
  out->height = info.output_height;
  out->pixels = PixelBuffer::uninitialised(out->stride() * out->height);
  if (cmyk) d->cmyk_row.resize(std::size_t{out->width} * 4);
  while (info.output_scanline < info.output_height) {
    // Several rows per call let libjpeg write whole row groups straight into the raster.
    JSAMPROW rows[16];
    const JDIMENSION first = info.output_scanline;
    const JDIMENSION wanted = cmyk ? 1 : std::min<JDIMENSION>(16, info.output_height - first);
    for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = cmyk ? d->cmyk_row.data() : out->row(first + i);
    if (jpeg_read_scanlines(&info, rows, wanted) == 0) {
      std::snprintf(d->errors.message, sizeof d->errors.message, "JPEG decoder stopped at row %u", first);
      return false;
    }
    if (cmyk) cmyk_to_rgb(d->cmyk_row.data(), out->row(first), out->width, info.saw_Adobe_marker != 0);
  }
  return true;
}

// ---- encoding ----

// The compressed bytes of one encoder, in a malloc'd block grown with realloc: large blocks grow by
// remapping, and only the pages actually written are ever touched.
struct FreeDeleter {
  void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

struct Output {
  std::unique_ptr<std::uint8_t, FreeDeleter> data;
  std::size_t capacity = 0;
  std::size_t size = 0;  // set when the encoder finishes
  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

struct Destination {
  jpeg_destination_mgr mgr{};
  Output* out = nullptr;
};

constexpr std::size_t MinimumOutput = 1U << 16;

// Moves the block to `capacity` bytes, of which the first `used` are written output.
void grow(j_compress_ptr cinfo, std::size_t capacity, std::size_t used) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  Output& out = *dest->out;
  void* grown = std::realloc(out.data.get(), capacity);
  if (grown == nullptr) jump_with_message(reinterpret_cast<j_common_ptr>(cinfo), "out of memory for the JPEG output");
  static_cast<void>(out.data.release());
  out.data.reset(static_cast<std::uint8_t*>(grown));
  out.capacity = capacity;
  dest->mgr.next_output_byte = out.data.get() + used;
  dest->mgr.free_in_buffer = capacity - used;
}

// Room for a pessimistic 3 bytes per 4 pixels up front: a large block's unused pages are never
// touched, and growing it later would copy what was written.
void init_destination(j_compress_ptr cinfo) {
  const std::size_t pixels = std::size_t{cinfo->image_width} * cinfo->image_height;
  grow(cinfo, std::max(MinimumOutput, pixels / 4 * 3), 0);
}

// libjpeg calls this when the whole buffer is full, and may not have brought free_in_buffer up to
// date first: the whole block counts as written, as its interface says.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  const std::size_t capacity = reinterpret_cast<Destination*>(cinfo->dest)->out->capacity;
  grow(cinfo, capacity * 2, capacity);
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  dest->out->size = dest->out->capacity - dest->mgr.free_in_buffer;
}

struct Encoder {
  jpeg_compress_struct info{};
  JpegErrors errors;
  Destination dest;
  explicit Encoder(Output* out) {
    install_errors(errors);
    dest.mgr.init_destination = init_destination;
    dest.mgr.empty_output_buffer = empty_output_buffer;
    dest.mgr.term_destination = term_destination;
    dest.out = out;
  }
  ~Encoder() { jpeg_destroy_compress(&info); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

// Rows [first_row, first_row + rows) of the raster as a JPEG of their own.
bool encode_rows(Encoder* e, const Raster* raster, std::uint32_t first_row, std::uint32_t rows, int quality) {
  if (setjmp(e->errors.jump) != 0) return false;
  jpeg_compress_struct& info = e->info;
  info.err = &e->errors.mgr;
  jpeg_create_compress(&info);
  info.dest = &e->dest.mgr;
  info.image_width = raster->width;
  info.image_height = rows;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.comp_info[0].h_samp_factor = 2;  // 4:2:0; the band joining below relies on 16-row MCUs
  info.comp_info[0].v_samp_factor = 2;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const, but it only reads input rows.
    auto* row = const_cast<JSAMPLE*>(raster->row(first_row + info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

constexpr std::uint32_t McuSide = 16;

std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Positions inside one of our own band JPEGs (well-formed by construction): the frame header and the
// first byte of entropy-coded data.
struct BandLayout {
  std::size_t frame = 0;
  std::size_t sos = 0;
  std::size_t data = 0;
};

BandLayout layout_of(std::span<const std::uint8_t> jpeg) {
  BandLayout layout;
  std::size_t pos = 2;  // after SOI
  while (pos + 4 <= jpeg.size()) {
    const std::uint8_t marker = jpeg[pos + 1];
    const std::size_t length = read_u16(&jpeg[pos + 2]);
    if (marker == 0xC0) layout.frame = pos;
    if (marker == 0xDA) {
      layout.sos = pos;
      layout.data = pos + 2 + length;
      break;
    }
    pos += 2 + length;
  }
  return layout;
}

// Every band starts at an MCU row boundary and is coded from fresh DC predictions, exactly what
// follows a restart marker; so the bands' entropy-coded data, separated by RST0..RST7, decode as one
// image with a restart interval of one band.
std::vector<std::uint8_t> join_bands(const std::vector<Output>& bands, std::uint32_t height,
                                     std::uint32_t restart_interval) {
  const std::span<const std::uint8_t> head = bands[0].bytes();
  const BandLayout first = layout_of(head);
  std::size_t total = 6;
  for (const auto& band : bands) total += band.size + 2;
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(first.sos));
  out[first.frame + 5] = static_cast<std::uint8_t>(height >> 8);
  out[first.frame + 6] = static_cast<std::uint8_t>(height & 0xFF);
  const std::uint8_t dri[] = {0xFF,
                              0xDD,
                              0x00,
                              0x04,
                              static_cast<std::uint8_t>(restart_interval >> 8),
                              static_cast<std::uint8_t>(restart_interval & 0xFF)};
  out.insert(out.end(), std::begin(dri), std::end(dri));
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const std::span<const std::uint8_t> band = bands[i].bytes();
    const std::size_t from = i == 0 ? first.sos : layout_of(band).data;
    if (i > 0) {
      out.push_back(0xFF);
      out.push_back(static_cast<std::uint8_t>(0xD0 + (i - 1) % 8));
    }
    out.insert(out.end(), band.begin() + static_cast<std::ptrdiff_t>(from), band.end() - 2);  // without EOI
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Bands big enough that per-band set-up is noise, and a few per thread for an even finish.
constexpr std::uint64_t PixelsPerBand = 1U << 18;

}  // namespace

Result<PixelSize> read_jpeg_size(std::span<const std::uint8_t> data) {
  Decoder d;
  if (open_decoder(&d, data)) return PixelSize{d.info.image_width, d.info.image_height};
  // libjpeg refuses a frame of zero width or height after storing the size it read.
  if (d.errors.mgr.msg_code == JERR_EMPTY_IMAGE) return PixelSize{d.info.image_width, d.info.image_height};
  return Err{std::string(d.errors.message)};
}

Result<Raster> decode_jpeg(std::span<const std::uint8_t> data) {
  Decoder d;
  if (!open_decoder(&d, data)) return Err{std::string(d.errors.message)};
  if (auto budget = check_pixel_budget({d.info.image_width, d.info.image_height}); !budget) {
    return Err{budget.error()};
  }
  Raster raster;
  if (!decode_pixels(&d, &raster)) return Err{std::string(d.errors.message)};
  return raster;
}

Result<std::vector<std::uint8_t>> encode_jpeg(const Raster& raster, int quality) {
  if (raster.width == 0 || raster.height == 0 || raster.width > MaxJpegSide || raster.height > MaxJpegSide) {
    return Err{
        fmt::format("a JPEG cannot hold {}x{} pixels (1 to {} a side)", raster.width, raster.height, MaxJpegSide)};
  }
  const std::uint32_t mcu_columns = (raster.width + McuSide - 1) / McuSide;
  const std::uint32_t mcu_rows = (raster.height + McuSide - 1) / McuSide;
  const std::uint64_t pixels = std::uint64_t{raster.width} * raster.height;
  const auto wanted_bands = std::clamp<std::uint64_t>(pixels / PixelsPerBand, 1, std::uint64_t{worker_count()} * 3);
  // A restart interval counts MCUs in 16 bits.
  const std::uint32_t rows_per_band = std::clamp<std::uint32_t>(
      static_cast<std::uint32_t>((mcu_rows + wanted_bands - 1) / wanted_bands), 1, 0xFFFFU / mcu_columns);
  const std::uint32_t band_count = (mcu_rows + rows_per_band - 1) / rows_per_band;

  std::vector<Output> bands(band_count);
  std::vector<std::string> failures(band_count);
  parallel_for(band_count, [&](std::size_t i) {
    const auto first_row = static_cast<std::uint32_t>(i * rows_per_band * McuSide);
    const std::uint32_t rows = std::min(rows_per_band * McuSide, raster.height - first_row);
    Encoder e(&bands[i]);
    if (!encode_rows(&e, &raster, first_row, rows, quality)) failures[i] = e.errors.message;
  });
  for (const auto& failure : failures) {
    if (!failure.empty()) return Err{failure};
  }
  if (band_count == 1) return std::vector<std::uint8_t>(bands[0].bytes().begin(), bands[0].bytes().end());
  return join_bands(bands, raster.height, rows_per_band * mcu_columns);
}

}  // namespace tavrin::printer
