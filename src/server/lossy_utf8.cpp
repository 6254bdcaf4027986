#include "server/lossy_utf8.h"

#include "base/utf8.h"

namespace tavrin::server {

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto sequence = base::decode_utf8(bytes, at);
    text.append(sequence.code_point ? bytes.substr(at, sequence.length) : base::ReplacementCharacterUtf8);
    at += sequence.length;
  }
  return text;
}

}  // namespace tavrin::server
