#pragma once

// Bounds on what image preparation accepts from the LAN. Every raster it allocates stays within the
// pixel budget, so one upload cannot exhaust memory however its header is forged.

#include <cstdint>

namespace tavrin::imaging {

inline constexpr std::uint64_t MaxImagePixels = 100'000'000;

// The JPEG format cannot describe a larger side; libjpeg refuses anything beyond it.
inline constexpr std::uint32_t MaxJpegSide = 65'500;

// A progressive JPEG may carry thousands of tiny scans, each a full pass over the coefficients: at
// most this many, and fewer for large pictures, so that scans times pixels stays within a budget of
// about a second of decoding (twenty passes over the largest picture; ordinary progressive files
// have ten or fewer).
inline constexpr int MaxJpegScans = 500;
inline constexpr std::uint64_t MaxJpegScanPixels = 20 * MaxImagePixels;

// The scans a progressive JPEG of this many pixels may have.
constexpr int max_jpeg_scans(std::uint64_t pixels) {
  if (pixels == 0 || MaxJpegScanPixels / pixels >= MaxJpegScans) return MaxJpegScans;
  return static_cast<int>(MaxJpegScanPixels / pixels);
}

// libjpeg's own allocations (whole-image coefficient buffers of a progressive JPEG within the pixel
// budget: up to four components at two bytes per coefficient).
inline constexpr long MaxJpegDecoderMemory = 900'000'000;

}  // namespace tavrin::imaging
