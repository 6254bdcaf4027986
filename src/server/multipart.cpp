#include "server/multipart.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "server/lossy_utf8.h"

namespace tavrin::server {
namespace {

constexpr std::size_t MaxBoundaryLength = 200;
// Blanks allowed between a boundary and the line end that follows it.
constexpr std::size_t MaxTransportPadding = 256;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Parameters after the first `;` of a header value: `key=token` or `key="quoted \" string"`.
// Calls fn(lower-cased key, value) for each; a parameter without `=` gives an empty value.
template <class Fn>
void for_each_parameter(std::string_view value, Fn&& fn) {
  std::size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    ++at;  // past the `;`
    while (at < value.size() && is_blank(value[at])) ++at;
    const std::size_t key_end = value.find_first_of("=;", at);
    const std::string key = base::ascii_lower(trim_blanks(value.substr(at, key_end - at)));
    if (key_end == std::string_view::npos || value[key_end] == ';') {
      fn(key, std::string());
      at = key_end;
      continue;
    }
    at = key_end + 1;
    while (at < value.size() && is_blank(value[at])) ++at;
    std::string parsed;
    if (at < value.size() && value[at] == '"') {
      ++at;
      while (at < value.size() && value[at] != '"') {
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        parsed.push_back(value[at]);
        ++at;
      }
      at = value.find(';', at);
    } else {
      const std::size_t end = value.find(';', at);
      parsed = std::string(trim_blanks(value.substr(at, end - at)));
      at = end;
    }
    fn(key, std::move(parsed));
  }
}

bool has_control_bytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Reads one part's header block (lines without their CRLF). Only Content-Disposition matters.
Result<PartHeaders> parse_part_headers(std::string_view block) {
  PartHeaders part;
  bool seen_disposition = false;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Err{"malformed part header"};
    if (seen_disposition ||
        !base::equals_ignore_ascii_case(trim_blanks(line.substr(0, colon)), "content-disposition")) {
      continue;
    }
    seen_disposition = true;
    bool seen_name = false;
    for_each_parameter(line.substr(colon + 1), [&](const std::string& key, const std::string& value) {
      if (key == "name" && !seen_name) {
        seen_name = true;
        part.name = lossy_utf8(value);
      } else if (key == "filename" && !part.filename) {
        part.filename = lossy_utf8(value);
      }
    });
  }
  return part;
}

}  // namespace

std::optional<std::string> form_data_boundary(std::string_view content_type) {
  const std::string_view media_type = trim_blanks(content_type.substr(0, content_type.find(';')));
  if (!base::equals_ignore_ascii_case(media_type, "multipart/form-data")) return std::nullopt;
  std::optional<std::string> boundary;
  for_each_parameter(content_type, [&](const std::string& key, std::string value) {
    if (key == "boundary" && !boundary) boundary = std::move(value);
  });
  if (!boundary || boundary->empty() || boundary->size() > MaxBoundaryLength || has_control_bytes(*boundary)) {
    return std::nullopt;
  }
  return boundary;
}

MultipartParser::MultipartParser(std::string_view boundary, MultipartLimits limits)
    : delimiter_("\r\n--" + std::string(boundary)), limits_(limits), buffer_{'\r', '\n'} {
  // The leading line end lets a boundary at the very start of the body match like any other.
}

void MultipartParser::feed(std::span<const std::uint8_t> bytes) {
  if (state_ == State::Done || state_ == State::Failed || finished_) return;
  if (in_place()) keep_unread();  // fed again before the last bytes were used up
  if (available() == 0 && !bytes.empty()) {
    buffer_.clear();
    pos_ = 0;
    input_ = bytes;
    return;
  }
  // Consumed bytes are dropped once they are the larger half, so the buffer holds little more
  // than what the parser still has to look at.
  if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void MultipartParser::finish() { finished_ = true; }

void MultipartParser::fail(std::string reason) {
  if (state_ == State::Done || state_ == State::Failed) return;
  fail_with(std::move(reason));
}

MultipartParser::Event MultipartParser::fail_with(std::string reason) {
  state_ = State::Failed;
  error_ = std::move(reason);
  drop_input();
  return Event::Failed;
}

void MultipartParser::keep_unread() {
  buffer_.assign(input_.begin() + static_cast<std::ptrdiff_t>(pos_), input_.end());
  pos_ = 0;
  input_ = {};
}

void MultipartParser::drop_input() {
  buffer_.clear();
  input_ = {};
  pos_ = 0;
}

std::optional<std::size_t> MultipartParser::find(std::string_view needle) const {
  const auto* start = view().data() + pos_;
  const void* hit = ::memmem(start, available(), needle.data(), needle.size());
  if (hit == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - view().data());
}

// The longest end of the unread bytes that the delimiter could begin with: only those must wait
// for more input. Photo data seldom ends that way, so a piece is usually used up whole.
std::size_t MultipartParser::partial_delimiter_at_end() const {
  const auto unread = view().subspan(pos_);
  for (std::size_t n = std::min(unread.size(), delimiter_.size() - 1); n > 0; --n) {
    if (std::memcmp(unread.data() + unread.size() - n, delimiter_.data(), n) == 0) return n;
  }
  return 0;
}

MultipartParser::Event MultipartParser::next() {
  const Event event = step();
  // The caller reuses what it fed once more input is asked for.
  if (event == Event::NeedInput && in_place()) keep_unread();
  return event;
}

MultipartParser::Event MultipartParser::step() {
  data_ = {};
  for (;;) {
    switch (state_) {
      case State::Preamble: {
        if (auto at = find(delimiter_)) {
          pos_ = *at + delimiter_.size();
          state_ = State::AfterDelimiter;
          continue;
        }
        if (finished_) return fail_with("no boundary in the body");
        // Only the tail that may begin a boundary is kept.
        pos_ = std::max(pos_, view().size() - std::min(view().size(), delimiter_.size() - 1));
        return Event::NeedInput;
      }
      case State::AfterDelimiter: {
        const Event event = after_delimiter();
        if (event == Event::NeedInput && state_ == State::Headers) continue;
        return event;
      }
      case State::Headers: return headers();
      case State::Body: return body();
      case State::Done: return Event::End;
      case State::Failed: return Event::Failed;
    }
  }
}

// After a boundary: "--" closes the form; otherwise optional blanks and a line end open a part.
// Returns NeedInput with the state moved to Headers when the line was taken.
MultipartParser::Event MultipartParser::after_delimiter() {
  const auto* bytes = view().data() + pos_;
  if (available() >= 1 && bytes[0] == '-') {
    if (available() < 2) return finished_ ? fail_with("the form ends inside a boundary") : Event::NeedInput;
    if (bytes[1] != '-') return fail_with("malformed boundary line");
    state_ = State::Done;
    drop_input();
    return Event::End;
  }
  std::size_t i = 0;
  while (i < available() && is_blank(static_cast<char>(bytes[i]))) ++i;
  if (i > MaxTransportPadding) return fail_with("malformed boundary line");
  if (available() - i < 2) return finished_ ? fail_with("the form ends inside a boundary") : Event::NeedInput;
  if (bytes[i] != '\r' || bytes[i + 1] != '\n') return fail_with("malformed boundary line");
  pos_ += i + 2;
  state_ = State::Headers;
  return Event::NeedInput;
}

MultipartParser::Event MultipartParser::headers() {
  std::size_t block_end = 0;
  std::size_t after = 0;
  if (available() >= 2 && view()[pos_] == '\r' && view()[pos_ + 1] == '\n') {
    block_end = pos_;  // a part without headers
    after = pos_ + 2;
  } else if (auto at = find("\r\n\r\n")) {
    block_end = *at;
    after = *at + 4;
  } else {
    if (available() > limits_.max_part_header_bytes + 3) return fail_with("part headers too large");
    return finished_ ? fail_with("the form ends inside part headers") : Event::NeedInput;
  }
  if (block_end - pos_ > limits_.max_part_header_bytes) return fail_with("part headers too large");
  const std::string_view block(reinterpret_cast<const char*>(view().data() + pos_), block_end - pos_);
  auto parsed = parse_part_headers(block);
  if (!parsed) return fail_with(parsed.error());
  part_ = std::move(*parsed);
  pos_ = after;
  state_ = State::Body;
  return Event::PartBegin;
}

MultipartParser::Event MultipartParser::body() {
  if (auto at = find(delimiter_)) {
    if (*at > pos_) {
      data_ = view().subspan(pos_, *at - pos_);
      pos_ = *at;
      return Event::PartData;
    }
    pos_ += delimiter_.size();
    state_ = State::AfterDelimiter;
    return Event::PartEnd;
  }
  // Everything but a tail that may begin the delimiter belongs to the part.
  const std::size_t keep = partial_delimiter_at_end();
  if (available() > keep) {
    data_ = view().subspan(pos_, available() - keep);
    pos_ += data_.size();
    return Event::PartData;
  }
  return finished_ ? fail_with("the form ends inside a part") : Event::NeedInput;
}

MultipartReader::MultipartReader(BodySource& body, std::string_view boundary, MultipartLimits limits)
    : body_(body), parser_(boundary, limits) {}

boost::asio::awaitable<MultipartParser::Event> MultipartReader::next_event() {
  for (;;) {
    const auto event = parser_.next();
    if (event != MultipartParser::Event::NeedInput) co_return event;
    auto piece = co_await body_.read_some();
    if (!piece) {
      parser_.fail(piece.error());
    } else if (piece->empty()) {
      parser_.finish();
    } else {
      parser_.feed(*piece);
    }
  }
}

boost::asio::awaitable<void> MultipartReader::drain_body() {
  // An epilogue after the closing boundary is read past, so the connection can serve again.
  for (;;) {
    auto piece = co_await body_.read_some();
    if (!piece || piece->empty()) co_return;
  }
}

boost::asio::awaitable<std::optional<PartHeaders>> MultipartReader::next_part() {
  for (;;) {
    const auto event = co_await next_event();
    if (event == MultipartParser::Event::PartBegin) {
      in_part_ = true;
      co_return parser_.part();
    }
    if (event == MultipartParser::Event::End) {
      in_part_ = false;
      co_await drain_body();
      co_return std::nullopt;
    }
    if (event == MultipartParser::Event::Failed) {
      in_part_ = false;
      co_return std::nullopt;
    }
    // PartData or PartEnd: the rest of a part nobody read.
  }
}

boost::asio::awaitable<Result<std::vector<std::uint8_t>>> MultipartReader::read_bytes(bool large) {
  if (!in_part_) co_return Err{std::string("no part is open")};
  std::vector<std::uint8_t> bytes;
  if (const auto rest = body_.remaining_hint(); large && rest) {
    // What the parser holds already comes on top of what the body has still to deliver.
    bytes.reserve(static_cast<std::size_t>(*rest) + parser_.buffered());
  }
  for (;;) {
    const auto event = co_await next_event();
    if (event == MultipartParser::Event::PartData) {
      const auto data = parser_.data();
      bytes.insert(bytes.end(), data.begin(), data.end());
      continue;
    }
    in_part_ = false;
    if (event == MultipartParser::Event::PartEnd) co_return std::move(bytes);
    co_return Err{parser_.error()};
  }
}

boost::asio::awaitable<Result<std::string>> MultipartReader::read_text() {
  auto bytes = co_await read_bytes();
  if (!bytes) co_return Err{bytes.error()};
  co_return lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace tavrin::server
