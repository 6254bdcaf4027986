#pragma once

// Bounds on what image preparation accepts from the LAN. Every raster it allocates stays within the
// pixel budget, so one upload cannot exhaust memory however its header is forged.

#include <cstdint>

namespace tavrin::printer {

inline constexpr std::uint64_t MaxImagePixels = 100'000'000;

// The JPEG format cannot describe a larger side; libjpeg refuses anything beyond it.
inline constexpr std::uint32_t MaxJpegSide = 65'500;

// A progressive JPEG may carry thousands of tiny scans, each a full pass over the coefficients.
inline constexpr int MaxJpegScans = 500;

// libjpeg's own allocations (whole-image coefficient buffers of a progressive JPEG within the pixel
// budget: up to four components at two bytes per coefficient).
inline constexpr long MaxJpegDecoderMemory = 900'000'000;

}  // namespace tavrin::printer
