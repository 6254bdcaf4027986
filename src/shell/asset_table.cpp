/*
 * Finds a web UI file by binary search over the sorted records and decompresses it into a fresh
 * string. The decompressor feeds the decoder in bounded steps and accepts a stream only if it ends
 * exactly where the input does. The content type is worked out separately, from the path alone.
 */
#include "shell/asset_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

namespace tavrin::shell {

namespace {

constexpr std::size_t Step = 4096;

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> decompress_brotli(std::span<const unsigned char> stream) {
  const std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  // Only a starting size: the output is usually larger than the compressed input, and the string
  // grows as needed.
  out.reserve(stream.size());
  std::array<std::uint8_t, Step> chunk{};
  std::size_t offset = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    // New input is handed over only once the decoder has used up the last piece. A stream of 5,000
    // bytes goes in as 4,096 and then 904.
    if (avail_in == 0 && offset < stream.size()) {
      next_in = stream.data() + offset;
      avail_in = std::min(Step, stream.size() - offset);
      offset += avail_in;
    }
    const std::size_t fed = avail_in;
    std::size_t avail_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out is what the decoder left unused, so the difference is what this pass wrote. It is
    // appended before the result is looked at, since the last pass can carry output too.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the record is not what was stored.
        if (avail_in != 0 || offset != stream.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder got nothing in this pass, nothing is left to give, and it still asks for
        // more. Without this test a truncated stream, or an empty one, would loop forever.
        if (fed == 0 && offset == stream.size()) return std::nullopt;  // truncated
        break;
      // The chunk is full; the next pass offers it again, and any unread input stays in place.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
      case BROTLI_DECODER_RESULT_ERROR:
      default: return std::nullopt;
    }
  }
}

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
  const auto it = std::lower_bound(records_.begin(), records_.end(), path,
                                   [](const AssetRecord& record, std::string_view key) { return record.path < key; });
  // lower_bound gives the first path not less than the key, which may be a different file or the
  // end, so both are tested.
  if (it == records_.end() || it->path != path) return std::nullopt;
  return decompress_brotli(it->compressed);
}

std::vector<std::string> AssetTable::script_hashes(std::string_view /*page_path*/) const {
  return {script_hashes_.begin(), script_hashes_.end()};
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Kind, 10> Kinds{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
  }};
  // The dot is part of each extension, so ".js" matches neither ".mjs" nor ".json". The comparison
  // is case-sensitive: "/A.PNG" gets the fallback type.
  for (const auto& kind : Kinds) {
    if (path.ends_with(kind.extension)) return kind.type;
  }
  return "application/octet-stream";
}

}  // namespace tavrin::shell
