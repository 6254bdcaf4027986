// Feeds arbitrary bodies through the multipart/form-data parser: the first line is the request's
// content type, the rest the body. The same body handed over whole and in small pieces must give
// the same parts, and every text the parser makes must be UTF-8. Pieces are handed over in one
// buffer that each new piece overwrites, as a connection does, so bytes the parser kept a view of
// past their time would change the parts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "server/multipart.h"

namespace {

using tavrin::server::MultipartParser;

struct Outcome {
  std::vector<std::string> parts;  // name, file name and content of each part, joined
  bool ended = false;
  bool operator==(const Outcome&) const = default;
};

void check_text(std::string_view text) {
  if (!tavrin::base::is_valid_utf8(text)) __builtin_trap();
}

Outcome parse(std::string_view boundary, std::span<const std::uint8_t> body, std::size_t piece) {
  MultipartParser parser(boundary, tavrin::server::MultipartLimits{512});
  Outcome outcome;
  std::vector<std::uint8_t> chunk;
  std::size_t fed = 0;
  for (;;) {
    const auto event = parser.next();
    switch (event) {
      case MultipartParser::Event::NeedInput: {
        if (fed == body.size()) {
          parser.finish();
          break;
        }
        const auto n = std::min(piece, body.size() - fed);
        const auto next = body.subspan(fed, n);
        chunk.assign(next.begin(), next.end());
        parser.feed(chunk);
        fed += n;
        break;
      }
      case MultipartParser::Event::PartBegin:
        check_text(parser.part().name);
        if (parser.part().filename) check_text(*parser.part().filename);
        outcome.parts.push_back(parser.part().name + '\0' + parser.part().filename.value_or("-") + '\0');
        break;
      case MultipartParser::Event::PartData: {
        const auto data = parser.data();
        if (data.empty() || outcome.parts.empty()) __builtin_trap();
        outcome.parts.back().append(reinterpret_cast<const char*>(data.data()), data.size());
        break;
      }
      case MultipartParser::Event::PartEnd: outcome.parts.back() += "\x01end"; break;
      case MultipartParser::Event::End: outcome.ended = true; return outcome;
      case MultipartParser::Event::Failed: return outcome;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const auto content_type = input.substr(0, line_end);
  const auto boundary = tavrin::server::form_data_boundary(content_type);
  if (boundary && (boundary->empty() || boundary->size() > 200)) __builtin_trap();
  check_text(tavrin::base::lossy_utf8(content_type));
  const auto body = line_end == std::string_view::npos
                        ? std::span<const std::uint8_t>()
                        : std::span<const std::uint8_t>(data + line_end + 1, size - line_end - 1);
  const std::string chosen = boundary.value_or("XyZ");
  const auto whole = parse(chosen, body, body.size() + 1);
  if (!(parse(chosen, body, 1) == whole) || !(parse(chosen, body, 7) == whole)) __builtin_trap();
  return 0;
}
