// Feeds arbitrary bytes to the header readers that classify uploads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/image_header.h"
#include "model/paper_size.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto dimensions = tavrin::model::read_image_dimensions(bytes);
  auto size_code = tavrin::model::paper_size_from_image(bytes);
  if (!dimensions && size_code != tavrin::model::PaperSize::Undetermined) __builtin_trap();
  return 0;
}
