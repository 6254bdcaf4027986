#pragma once

// JPEG through libjpeg(-turbo). Messages in errors are libjpeg's own texts.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "imaging/parallel.h"
#include "imaging/raster.h"

namespace tavrin::imaging {

// Width and height from the markers before the first scan; no pixel is decoded.
Result<PixelSize> read_jpeg_size(std::span<const std::uint8_t> data);

// Greyscale, YCbCr and RGB JPEGs decode directly; CMYK and YCCK ones are converted to RGB without
// colour management. Refused before anything is allocated: images over the pixel budget. Refused
// while decoding: data that ends before the image does (a cut upload would print grey), and
// progressive files with an absurd number of scans.
Result<Raster> decode_jpeg(std::span<const std::uint8_t> data);

// The same into `out`, whose width and height already hold the size read_jpeg_size gives and which
// no one else writes; each row is published to `progress` once written. Other threads may read
// published rows while the rest are being decoded.
Result<void> decode_jpeg_into(std::span<const std::uint8_t> data, Raster& out, RowProgress& progress);

// The rows of a picture that need not exist as a whole. The encoder reads it in bands of rows, each
// band top to bottom on one thread, several bands at once on different threads. Before reading rows
// [first, first + count) it calls prepare(first, count), if given, on the band's thread; row(y,
// scratch) then returns row y, either where it already lies or written into `scratch` (width * 3
// bytes, owned by the caller). A prepare that answers false, or a row that is null, means those
// rows cannot be had: the encoding fails, and no band from there on reaches a sink.
struct RowSource {
  PixelSize size;
  std::function<bool(std::uint32_t first, std::uint32_t count)> prepare;
  std::function<const std::uint8_t*(std::uint32_t y, std::uint8_t* scratch)> row;
};

// Where an encoded image goes, a piece at a time and in order, as it is made: it can be written out
// while the rest is still being encoded. Called on any thread, one call at a time.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

// Baseline, 4:2:0, standard tables. Large pictures are encoded in bands on several threads
// (`threads` in all, or as many as coding this many pixels is worth when 0) and joined with restart
// markers; the result is one ordinary JPEG. With `alongside`, the caller runs it while the bands
// start encoding, as parallel_for runs a lead: the rows may wait for its work.
Result<std::vector<std::uint8_t>> encode_jpeg(const RowSource& source, int quality,
                                              const std::function<void()>& alongside = {}, std::size_t threads = 0);

// The same handed to `sink`, which on a failure may have had part of the image.
Result<void> encode_jpeg_to(const RowSource& source, int quality, const ByteSink& sink,
                            const std::function<void()>& alongside = {}, std::size_t threads = 0);
Result<std::vector<std::uint8_t>> encode_jpeg(const Raster& raster, int quality);

}  // namespace tavrin::imaging
