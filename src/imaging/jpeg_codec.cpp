#include "imaging/jpeg_codec.h"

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
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "imaging/image_codec.h"
#include "imaging/image_limits.h"
#include "imaging/parallel.h"

namespace tavrin::imaging {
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
  const int allowed = max_jpeg_scans(std::uint64_t{dinfo->image_width} * dinfo->image_height);
  if (dinfo->input_scan_number > allowed) {
    JpegErrors& errors = errors_of(cinfo);
    std::snprintf(errors.message, sizeof errors.message, "JPEG has more than %d scans", allowed);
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

// Into `out`, which holds the picture's size as its header gives it; rows are published to `progress`
// as they are written.
bool decode_pixels(Decoder* d, Raster* out, RowProgress* progress) {
  if (setjmp(d->errors.jump) != 0) return false;
  jpeg_decompress_struct& info = d->info;
  const bool cmyk = is_cmyk(info);
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_width != out->width || info.output_height != out->height) {
    std::snprintf(d->errors.message, sizeof d->errors.message,
                  "JPEG decodes to %ux%u pixels, not the %ux%u of its header", info.output_width, info.output_height,
                  out->width, out->height);
    return false;
  }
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
    if (progress != nullptr) progress->publish(info.output_scanline);
  }
  return true;
}

Result<void> decode_into(std::span<const std::uint8_t> data, Raster& out, RowProgress* progress) {
  Decoder d;
  if (!open_decoder(&d, data)) return Err{std::string(d.errors.message)};
  if (auto budget = check_pixel_budget({d.info.image_width, d.info.image_height}); !budget) {
    return Err{budget.error()};
  }
  if (out.width == 0 && out.height == 0) out = {d.info.image_width, d.info.image_height, {}};
  if (!decode_pixels(&d, &out, progress)) return Err{std::string(d.errors.message)};
  return {};
}

// ---- encoding ----

// The compressed bytes of one band. They start in the band's room in a block shared by all bands:
// one allocation, offered huge pages, instead of one per band, each a fresh run of pages to fault
// in. A band that outgrows its room moves to a malloc'd block of its own, grown with realloc.
struct FreeDeleter {
  void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

struct Output {
  std::span<std::uint8_t> room;
  std::unique_ptr<std::uint8_t, FreeDeleter> grown;
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;  // set when the encoder finishes
  std::span<const std::uint8_t> bytes() const { return {data, size}; }
};

struct Destination {
  jpeg_destination_mgr mgr{};
  Output* out = nullptr;
};

void point_at(Destination* dest, std::size_t used) {
  dest->mgr.next_output_byte = dest->out->data + used;
  dest->mgr.free_in_buffer = dest->out->capacity - used;
}

void init_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  dest->out->data = dest->out->room.data();
  dest->out->capacity = dest->out->room.size();
  point_at(dest, 0);
}

// libjpeg calls this when the whole buffer is full, and may not have brought free_in_buffer up to
// date first: the whole buffer counts as written, as its interface says.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  Output& out = *dest->out;
  const std::size_t used = out.capacity;
  const std::size_t capacity = std::max<std::size_t>(used * 2, 1U << 16);
  auto* grown = static_cast<std::uint8_t*>(std::realloc(out.grown.get(), capacity));
  if (grown == nullptr) jump_with_message(reinterpret_cast<j_common_ptr>(cinfo), "out of memory for the JPEG output");
  if (out.grown == nullptr && used > 0) std::memcpy(grown, out.data, used);  // leaving the shared room
  static_cast<void>(out.grown.release());
  out.grown.reset(grown);
  out.data = grown;
  out.capacity = capacity;
  point_at(dest, used);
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

// Rows [first_row, first_row + rows) of the picture as a JPEG of their own.
bool encode_rows(Encoder* e, const RowSource* source, std::uint32_t first_row, std::uint32_t rows, int quality,
                 std::uint8_t* scratch) {
  if (setjmp(e->errors.jump) != 0) return false;
  jpeg_compress_struct& info = e->info;
  info.err = &e->errors.mgr;
  jpeg_create_compress(&info);
  info.dest = &e->dest.mgr;
  info.image_width = source->size.width;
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
    auto* row = const_cast<JSAMPLE*>(source->row(first_row + info.next_scanline, scratch));
    if (row == nullptr) return false;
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
// image with a restart interval of one band. Bands go to the sink in order as soon as they and all
// before them are encoded, by whichever thread finishes the one that was missing: the copying or
// writing overlaps the encoding of later bands.
class BandJoiner {
 public:
  BandJoiner(const std::vector<Output>& bands, std::uint32_t height, std::uint32_t restart_interval,
             const ByteSink& sink)
      : bands_(bands), done_(bands.size(), false), height_(height), restart_interval_(restart_interval), sink_(sink) {}

  // Thread-safe. After a band that failed nothing more goes out: the result is not used.
  void finished(std::size_t band, bool ok) {
    const std::lock_guard lock(mutex_);
    done_[band] = true;
    failed_ = failed_ || !ok;
    for (; !failed_ && next_ < bands_.size() && done_[next_]; ++next_) send(next_);
  }

 private:
  void send(std::size_t i) {
    const std::span<const std::uint8_t> band = bands_[i].bytes();
    if (bands_.size() == 1) {
      sink_(band);
      return;
    }
    std::size_t from = 0;
    if (i == 0) {
      const BandLayout first = layout_of(band);
      std::vector<std::uint8_t> head(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(first.sos));
      head[first.frame + 5] = static_cast<std::uint8_t>(height_ >> 8);
      head[first.frame + 6] = static_cast<std::uint8_t>(height_ & 0xFF);
      head.insert(head.end(), {0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(restart_interval_ >> 8),
                               static_cast<std::uint8_t>(restart_interval_ & 0xFF)});
      sink_(head);
      from = first.sos;
    } else {
      const std::uint8_t restart[] = {0xFF, static_cast<std::uint8_t>(0xD0 + (i - 1) % 8)};
      sink_(restart);
      from = layout_of(band).data;
    }
    sink_(band.subspan(from, band.size() - from - 2));  // without EOI
    if (i + 1 == bands_.size()) {
      const std::uint8_t end[] = {0xFF, 0xD9};
      sink_(end);
    }
  }

  const std::vector<Output>& bands_;
  std::mutex mutex_;
  std::vector<bool> done_;
  bool failed_ = false;
  std::size_t next_ = 0;
  std::uint32_t height_;
  std::uint32_t restart_interval_;
  const ByteSink& sink_;
};

constexpr const char* MissingRows = "the picture's rows are missing";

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
  Raster raster;
  if (auto decoded = decode_into(data, raster, nullptr); !decoded) return Err{decoded.error()};
  return raster;
}

Result<void> decode_jpeg_into(std::span<const std::uint8_t> data, Raster& out, RowProgress& progress) {
  return decode_into(data, out, &progress);
}

Result<void> encode_jpeg_to(const RowSource& source, int quality, const ByteSink& sink,
                            const std::function<void()>& alongside, std::size_t threads) {
  // Plain copies, not a structured binding: clang 14 cannot capture bindings in the band lambda.
  const std::uint32_t width = source.size.width;
  const std::uint32_t height = source.size.height;
  if (width == 0 || height == 0 || width > MaxJpegSide || height > MaxJpegSide) {
    return Err{fmt::format("a JPEG cannot hold {}x{} pixels (1 to {} a side)", width, height, MaxJpegSide)};
  }
  const std::uint32_t mcu_columns = (width + McuSide - 1) / McuSide;
  const std::uint32_t mcu_rows = (height + McuSide - 1) / McuSide;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (threads == 0) threads = threads_for(pixels);
  const auto wanted_bands = std::clamp<std::uint64_t>(pixels / PixelsPerBand, 1, std::uint64_t{threads} * 3);
  // A restart interval counts MCUs in 16 bits.
  const std::uint32_t rows_per_band = std::clamp<std::uint32_t>(
      static_cast<std::uint32_t>((mcu_rows + wanted_bands - 1) / wanted_bands), 1, 0xFFFFU / mcu_columns);
  const std::uint32_t band_count = (mcu_rows + rows_per_band - 1) / rows_per_band;

  // Each band's room holds a pessimistic 3 bytes per 4 pixels and a scratch row for the source; only
  // the pages actually written are ever touched.
  const std::size_t row_bytes = std::size_t{width} * 3;
  const std::size_t room = std::max<std::size_t>(std::size_t{width} * rows_per_band * McuSide / 4 * 3, 1024);
  PixelBuffer block = PixelBuffer::uninitialised((room + row_bytes) * band_count);
  std::vector<Output> bands(band_count);
  std::vector<std::string> failures(band_count);
  BandJoiner joined(bands, height, rows_per_band * mcu_columns, sink);
  parallel_for(
      band_count,
      [&](std::size_t i) {
        const auto first_row = static_cast<std::uint32_t>(i * rows_per_band * McuSide);
        const std::uint32_t rows = std::min(rows_per_band * McuSide, height - first_row);
        std::uint8_t* mine = block.data() + i * (room + row_bytes);
        bands[i].room = {mine, room};
        Encoder e(&bands[i]);
        const bool had_rows = !source.prepare || source.prepare(first_row, rows);
        const bool ok = had_rows && encode_rows(&e, &source, first_row, rows, quality, mine + room);
        if (!ok) failures[i] = e.errors.message[0] != '\0' ? e.errors.message : MissingRows;
        joined.finished(i, ok);
      },
      threads, alongside);
  for (const auto& failure : failures) {
    if (!failure.empty()) return Err{failure};
  }
  return {};
}

Result<std::vector<std::uint8_t>> encode_jpeg(const RowSource& source, int quality,
                                              const std::function<void()>& alongside, std::size_t threads) {
  std::vector<std::uint8_t> out;
  // A pessimistic 3 bytes per 4 pixels: the pages beyond what is written are never touched.
  out.reserve(std::size_t{source.size.width} * source.size.height / 4 * 3 + (1U << 16));
  auto encoded = encode_jpeg_to(
      source, quality, [&](std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); },
      alongside, threads);
  if (!encoded) return Err{encoded.error()};
  return out;
}

Result<std::vector<std::uint8_t>> encode_jpeg(const Raster& raster, int quality) {
  return encode_jpeg({{raster.width, raster.height}, {}, [&](std::uint32_t y, std::uint8_t*) { return raster.row(y); }},
                     quality);
}

}  // namespace tavrin::imaging
