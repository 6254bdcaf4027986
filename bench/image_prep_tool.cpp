// Prepares one image file the way the print path does, for timing as a whole process.
//
//   image_prep_tool raise   IN OUT [--cut none|2-strip|4x6]
//   image_prep_tool prepare IN OUT [--cut none|2-strip|4x6] [--scale S] [--x DX] [--y DY]
//
// "raise" is the resolution step alone; "prepare" is the final print image.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int usage() {
  std::cerr << "usage: image_prep_tool raise|prepare IN OUT [--cut none|2-strip|4x6] [--scale S] [--x DX] [--y DY]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string_view mode = argv[1];
  CutMode cut = CutMode::None;
  tavrin::printer::spooler::ScaleOffset placement;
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
    } else {
      return usage();
    }
  }
  auto input = read_file(argv[2]);
  if (!input) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 1;
  }
  tavrin::Result<Bytes> output = Bytes{};
  if (mode == "raise") {
    output = tavrin::printer::spooler::ensure_print_resolution(std::move(*input), cut);
  } else if (mode == "prepare") {
    output = tavrin::printer::spooler::prepare_print_image(*input, cut, placement);
  } else {
    return usage();
  }
  if (!output) {
    std::cerr << output.error() << "\n";
    return 1;
  }
  return write_file(argv[3], *output) ? 0 : 1;
}
