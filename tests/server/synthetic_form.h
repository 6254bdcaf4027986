#pragma once

// Multipart forms of any size made piece by piece as a client sends them, so that a test can
// upload tens of MiB without holding them: one photo part "big.jpg" of 'x' bytes under the
// boundary XyZ, followed by `closing`.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::server::testing {

// The bytes from `offset` on, at most `max` of them, of a form of `size` bytes in all.
inline std::string synthetic_form_piece(std::uint64_t size, std::string_view closing, std::uint64_t offset,
                                        std::size_t max) {
  static constexpr std::string_view Head =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.jpg\"\r\n\r\n";
  const std::uint64_t closing_start = size - closing.size();
  std::string piece;
  while (piece.size() < max && offset < size) {
    if (offset < Head.size()) {
      piece += Head[offset++];
    } else if (offset >= closing_start) {
      piece += closing[offset++ - closing_start];
    } else {
      const auto run = std::min<std::uint64_t>(max - piece.size(), closing_start - offset);
      piece.append(run, 'x');
      offset += run;
    }
  }
  return piece;
}

}  // namespace tavrin::server::testing
