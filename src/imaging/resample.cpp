#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "imaging/parallel.h"

// Coverage tracing of these arithmetic loops tells a fuzzer nothing and slows it a hundredfold; the
// sanitizers still check them.
#if defined(__clang__)
#define TAVRIN_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define TAVRIN_NO_COVERAGE
#endif

namespace tavrin::imaging {
namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double filter_weight(ResampleFilter filter, double x) {
  if (filter == ResampleFilter::Lanczos3) return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0;
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double filter_radius(ResampleFilter filter) { return filter == ResampleFilter::Lanczos3 ? 3.0 : 1.0; }

// The source pixels that make each output pixel along one axis, with normalised weights. Every
// output has `stride` weight slots; only the first count[i] are used.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;
  std::uint32_t stride = 0;
};

// Taps for outputs out_begin .. out_begin + n - 1 of an axis resized from in_size to out_size. When
// shrinking, the filter is widened by the shrink factor so that every source pixel contributes.
TAVRIN_NO_COVERAGE Taps compute_taps(std::uint32_t in_size, std::uint64_t out_size, std::uint64_t out_begin,
                                     std::uint32_t n, ResampleFilter filter) {
  const double scale = static_cast<double>(in_size) / static_cast<double>(out_size);
  const double widen = std::max(scale, 1.0);
  const double support = filter_radius(filter) * widen;
  Taps taps;
  taps.stride = static_cast<std::uint32_t>(std::ceil(2.0 * support)) + 1;
  taps.first.resize(n);
  taps.count.resize(n);
  taps.weights.assign(std::size_t{n} * taps.stride, 0.0F);
  const double last = static_cast<double>(in_size);
  std::vector<double> w(taps.stride);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double center = (static_cast<double>(out_begin + i) + 0.5) * scale;
    const double lo = std::clamp(std::floor(center - support + 0.5), 0.0, last - 1.0);
    const double hi = std::clamp(std::floor(center + support + 0.5), lo + 1.0, last);
    const auto first = static_cast<std::uint32_t>(lo);
    const auto count = std::min(static_cast<std::uint32_t>(hi - lo), taps.stride);
    double total = 0.0;
    for (std::uint32_t k = 0; k < count; ++k) {
      w[k] = filter_weight(filter, (static_cast<double>(first + k) - center + 0.5) / widen);
      total += w[k];
    }
    float* out = &taps.weights[std::size_t{i} * taps.stride];
    for (std::uint32_t k = 0; k < count; ++k) out[k] = static_cast<float>(total != 0.0 ? w[k] / total : 0.0);
    taps.first[i] = first;
    taps.count[i] = count;
  }
  return taps;
}

// One pixel as four floats (R, G, B and an unused lane): one SIMD register, so that a filter tap is
// a single multiply-add for all three channels.
using Pixel4 = float __attribute__((vector_size(16)));

// Source columns [begin, end) of a row as Pixel4.
TAVRIN_NO_COVERAGE void widen_row(const std::uint8_t* src, std::uint32_t begin, std::uint32_t end, Pixel4* out) {
  for (const std::uint8_t* p = src + std::size_t{begin} * 3; begin < end; ++begin, p += 3, ++out) {
    *out = Pixel4{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0.0F};
  }
}

// One horizontally filtered row; `line` holds the source row from column taps.first[0] on.
TAVRIN_NO_COVERAGE void filter_row(const Pixel4* line, const Taps& taps, std::uint32_t columns, Pixel4* out) {
  const std::uint32_t base = taps.first[0];
  for (std::uint32_t i = 0; i < columns; ++i) {
    const Pixel4* s = line + (taps.first[i] - base);
    const float* w = &taps.weights[std::size_t{i} * taps.stride];
    Pixel4 sum{};
    for (std::uint32_t k = 0; k < taps.count[i]; ++k) sum += w[k] * s[k];
    out[i] = sum;
  }
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5F, 0.0F, 255.0F)); }

// Working rows of one band, carved from a block shared by all bands: source columns widened to
// Pixel4 (with room for the widest tap), the ring of horizontally filtered rows, and the vertical sums.
struct Workspace {
  Pixel4* line;
  Pixel4* ring;
  Pixel4* sum;
};

// Output rows [row_begin, row_end) of the window. Source rows are filtered horizontally at most once
// per band: an output row's taps never start before the previous row's, so a ring of `stride` rows
// always holds what the current row needs.
TAVRIN_NO_COVERAGE void resample_rows(const Raster& src, const Taps& tx, const Taps& ty, std::uint32_t columns,
                                      std::uint32_t row_begin, std::uint32_t row_end, const Workspace& work,
                                      Raster& dst, std::uint32_t dst_x, std::uint32_t dst_y) {
  const std::uint32_t source_begin = tx.first[0];
  const std::uint32_t source_end = tx.first[columns - 1] + tx.count[columns - 1];
  std::uint32_t next = ty.first[row_begin];
  for (std::uint32_t j = row_begin; j < row_end; ++j) {
    const std::uint32_t first = ty.first[j];
    const std::uint32_t count = ty.count[j];
    for (next = std::max(next, first); next < first + count; ++next) {
      widen_row(src.row(next), source_begin, source_end, work.line);
      filter_row(work.line, tx, columns, work.ring + (next % ty.stride) * std::size_t{columns});
    }
    const float* w = &ty.weights[std::size_t{j} * ty.stride];
    std::fill(work.sum, work.sum + columns, Pixel4{});
    for (std::uint32_t k = 0; k < count; ++k) {
      const Pixel4* row = work.ring + ((first + k) % ty.stride) * std::size_t{columns};
      const float wk = w[k];
      for (std::uint32_t i = 0; i < columns; ++i) work.sum[i] += wk * row[i];
    }
    std::uint8_t* out = dst.row(dst_y + j) + std::size_t{dst_x} * 3;
    for (std::uint32_t i = 0; i < columns; ++i, out += 3) {
      out[0] = to_byte(work.sum[i][0]);
      out[1] = to_byte(work.sum[i][1]);
      out[2] = to_byte(work.sum[i][2]);
    }
  }
}

}  // namespace

void resample_window(const Raster& src, std::uint64_t out_width, std::uint64_t out_height, ResampleFilter filter,
                     const ResampleWindow& window, Raster& dst, std::uint32_t dst_x, std::uint32_t dst_y,
                     std::size_t threads) {
  if (window.width == 0 || window.height == 0) return;
  const Taps tx = compute_taps(src.width, out_width, window.x, window.width, filter);
  const Taps ty = compute_taps(src.height, out_height, window.y, window.height, filter);
  const std::uint64_t pixels = std::uint64_t{window.width} * window.height;
  const auto bands = static_cast<std::uint32_t>(std::min<std::uint64_t>({threads_for(pixels), threads, window.height}));

  // One block for every band's working rows: big enough for huge pages, it costs a fault or two
  // where separate per-thread vectors cost hundreds.
  const std::size_t columns = window.width;
  const std::size_t line = tx.first[columns - 1] + tx.count[columns - 1] - tx.first[0];
  const std::size_t per_band = line + columns * ty.stride + columns;
  PixelBuffer block = PixelBuffer::uninitialised(per_band * bands * sizeof(Pixel4));
  auto* base = reinterpret_cast<Pixel4*>(block.data());

  parallel_for(bands, [&](std::size_t band) {
    const auto begin = static_cast<std::uint32_t>(std::uint64_t{window.height} * band / bands);
    const auto end = static_cast<std::uint32_t>(std::uint64_t{window.height} * (band + 1) / bands);
    Pixel4* mine = base + band * per_band;
    const Workspace work{mine, mine + line, mine + line + columns * ty.stride};
    resample_rows(src, tx, ty, window.width, begin, end, work, dst, dst_x, dst_y);
  });
}

std::uint32_t source_rows_read(std::uint32_t src_height, std::uint64_t out_height, ResampleFilter filter,
                               std::uint64_t out_rows) {
  if (out_rows == 0) return 0;
  // The taps of later rows never end before those of earlier ones.
  const Taps last = compute_taps(src_height, out_height, out_rows - 1, 1, filter);
  return last.first[0] + last.count[0];
}

Raster resample(const Raster& src, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
  Raster out{width, height, PixelBuffer::uninitialised(std::size_t{width} * height * 3)};
  resample_window(src, width, height, filter, {0, 0, width, height}, out, 0, 0);
  return out;
}

}  // namespace tavrin::imaging
