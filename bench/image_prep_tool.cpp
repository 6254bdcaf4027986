// Prepares one image file the way the print path does, for timing as a whole process.
//
//   image_prep_tool raise   IN OUT [--cut none|2-strip|4x6] [--repeat N]
//   image_prep_tool prepare IN OUT [--cut none|2-strip|4x6] [--scale S] [--x DX] [--y DY] [--repeat N]
//
// "raise" is the resolution step alone; "prepare" is the final print image. With --repeat the work
// runs once to warm up and then N more times in this process, and the median milliseconds of those
// runs (decoding, preparing and encoding in memory, without file I/O) is printed: the in-process
// figure that compares with a library timed inside a warm interpreter.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "printer/spooler.h"

namespace {

using tavrin::model::CutMode;
using tavrin::printer::spooler::Bytes;

std::optional<Bytes> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

bool write_file(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int usage() {
  std::cerr << "usage: image_prep_tool raise|prepare IN OUT [--cut none|2-strip|4x6] [--scale S] [--x DX] [--y DY]"
               " [--repeat N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string_view mode = argv[1];
  CutMode cut = CutMode::None;
  tavrin::printer::spooler::ScaleOffset placement;
  int repeat = 0;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--cut") {
      cut = value == "2-strip" ? CutMode::TwoStrip : value == "4x6" ? CutMode::FourBySix : CutMode::None;
    } else if (flag == "--scale") {
      placement.scale = std::stof(value);
    } else if (flag == "--x") {
      placement.x_offset = std::stof(value);
    } else if (flag == "--y") {
      placement.y_offset = std::stof(value);
    } else if (flag == "--repeat") {
      repeat = std::stoi(value);
    } else {
      return usage();
    }
  }
  auto input = read_file(argv[2]);
  if (!input) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 1;
  }
  if (mode != "raise" && mode != "prepare") return usage();
  auto run = [&] {
    if (mode == "raise") return tavrin::printer::spooler::ensure_print_resolution(*input, cut);
    return tavrin::printer::spooler::prepare_print_image(*input, cut, placement);
  };
  tavrin::Result<Bytes> output = run();
  if (repeat > 0) {
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
      const auto start = std::chrono::steady_clock::now();
      output = run();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + repeat / 2, times.end());
    std::printf("%.3f\n", times[static_cast<std::size_t>(repeat / 2)]);
  }
  if (!output) {
    std::cerr << output.error() << "\n";
    return 1;
  }
  return write_file(argv[3], *output) ? 0 : 1;
}
