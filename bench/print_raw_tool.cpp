// The RAW print benchmark's helper.
//
//   print_raw_tool prepare FOLDER N      N different 4x6 photos, prepared for print, as FOLDER/photo-NNN.jpg
//   print_raw_tool send QUEUE FILE...    each file as one RAW job through our spooler backend, in order
//
// "send" reads every file first and then prints the seconds from the first job to the last one
// handed to the scheduler on standard output; the scheduler is the one libcups finds (CUPS_SERVER).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "imaging/print_image.h"
#include "imaging/raster.h"
#include "platform/spool_api.h"
#include "printer/spooler_backend.h"

namespace {

using tavrin::imaging::Bytes;

// A photo-like picture at half the print resolution: gradients and a block that differs per photo.
Bytes photo(unsigned index) {
  constexpr std::uint32_t Width = 600;
  constexpr std::uint32_t Height = 900;
  auto raster = tavrin::imaging::make_raster(Width, Height, {});
  for (std::uint32_t y = 0; y < Height; ++y) {
    auto* row = raster.row(y);
    for (std::uint32_t x = 0; x < Width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>((x * 255) / Width);
      row[3 * x + 1] = static_cast<std::uint8_t>((y * 255) / Height);
      row[3 * x + 2] = static_cast<std::uint8_t>(((x ^ y) + index * 37) & 0xFF);
    }
  }
  const std::int64_t at = 20 + static_cast<std::int64_t>(index % 40) * 12;
  tavrin::imaging::fill_rect(raster, at, at, at + 120, at + 200, {static_cast<std::uint8_t>(index * 7), 40, 90});
  return *tavrin::imaging::encode_jpeg(raster, 92);
}

int prepare(const std::filesystem::path& folder, unsigned count) {
  std::filesystem::create_directories(folder);
  for (unsigned i = 0; i < count; ++i) {
    const auto prepared = tavrin::imaging::prepare_print_image(photo(i), tavrin::model::CutMode::None);
    if (!prepared) {
      std::fprintf(stderr, "prepare: %s\n", prepared.error().c_str());
      return 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "photo-%03u.jpg", i);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(prepared->data()), static_cast<std::streamsize>(prepared->size()));
  }
  return 0;
}

int send(const std::string& queue, const std::vector<std::string>& files) {
  std::vector<Bytes> images;
  images.reserve(files.size());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  tavrin::printer::SpoolerPrinterBackend backend(tavrin::platform::make_system_spool_api());
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto sent = backend.print_raw(queue, files[i], images[i]);
    if (!sent) {
      std::fprintf(stderr, "send %s: %s\n", files[i].c_str(), sent.error().c_str());
      return 1;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f\n", took.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "prepare") return prepare(args[1], static_cast<unsigned>(std::stoul(args[2])));
  if (args.size() >= 3 && args[0] == "send") return send(args[1], {args.begin() + 2, args.end()});
  std::fprintf(stderr, "usage: print_raw_tool prepare FOLDER N | send QUEUE FILE...\n");
  return 2;
}
