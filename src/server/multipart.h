#pragma once

// A streaming reader of multipart/form-data bodies: parts are taken one at a time as the body
// arrives, so a photo is held once, in the vector it ends up in, and never the whole body besides.
//
// MultipartParser does the work on bytes handed to it and knows nothing of sockets (the fuzz
// target drives it directly); MultipartReader pulls those bytes from a request body.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/result.h"
#include "server/body_source.h"

namespace tavrin::server {

struct MultipartLimits {
  // One part's header block, up to the blank line that ends it.
  std::size_t max_part_header_bytes = std::size_t{16} * 1024;
};

// The boundary of a multipart/form-data content type (type and parameter names in any letter
// case, the boundary as a token or a quoted string); absent for any other type, a missing or
// empty boundary, or one holding control characters or longer than 200 bytes.
std::optional<std::string> form_data_boundary(std::string_view content_type);

struct PartHeaders {
  std::string name;                     // from Content-Disposition; empty when it names none
  std::optional<std::string> filename;  // as sent, read as UTF-8 with bad bytes replaced
};

class MultipartParser {
 public:
  enum class Event { NeedInput, PartBegin, PartData, PartEnd, End, Failed };

  MultipartParser(std::string_view boundary, MultipartLimits limits = {});

  // More of the body. Input after the closing boundary is ignored. When nothing fed earlier is
  // still waiting, the bytes are read where they are instead of being copied (a photo then goes
  // straight from the connection's buffer into its part), so they must stay valid until next()
  // answers NeedInput; what is still needed of them then is copied.
  void feed(std::span<const std::uint8_t> bytes);
  // The body has ended: a form still open then fails.
  void finish();
  // The body could not be read further.
  void fail(std::string reason);

  // The next step. After PartBegin, part() holds the headers; after PartData, data() holds bytes
  // of the part, valid until the next call to feed() or next().
  Event next();

  const PartHeaders& part() const { return part_; }
  std::span<const std::uint8_t> data() const { return data_; }
  const std::string& error() const { return error_; }
  // Bytes fed but not yet handed out.
  std::size_t buffered() const { return available(); }

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Body, Done, Failed };

  // Bytes fed are read in place (never empty then) until next() asks for more input.
  bool in_place() const { return !input_.empty(); }
  // The bytes being read: those fed in place, or the parser's own buffer.
  std::span<const std::uint8_t> view() const { return in_place() ? input_ : std::span<const std::uint8_t>(buffer_); }
  std::size_t available() const { return view().size() - pos_; }
  std::optional<std::size_t> find(std::string_view needle) const;
  std::size_t partial_delimiter_at_end() const;
  void keep_unread();
  void drop_input();
  Event step();
  Event fail_with(std::string reason);
  Event after_delimiter();
  Event headers();
  Event body();

  std::string delimiter_;  // CRLF "--" boundary
  MultipartLimits limits_;
  std::vector<std::uint8_t> buffer_;
  std::span<const std::uint8_t> input_;  // fed bytes read in place
  std::size_t pos_ = 0;                  // into view()
  bool finished_ = false;
  State state_ = State::Preamble;
  PartHeaders part_;
  std::span<const std::uint8_t> data_;
  std::string error_;
};

// The parts of one form, read from a request body.
class MultipartReader {
 public:
  MultipartReader(BodySource& body, std::string_view boundary, MultipartLimits limits = {});

  // The next part's headers, skipping whatever of the current part was not read; absent at the
  // end of the form, and when the form is malformed or the body fails.
  boost::asio::awaitable<std::optional<PartHeaders>> next_part();
  // The rest of the current part, whole. Fails when the form or the body does. A large part (the
  // photo) is read into a buffer sized by the body's declared length.
  boost::asio::awaitable<Result<std::vector<std::uint8_t>>> read_bytes(bool large = false);
  // The same as text; bytes that are not UTF-8 are replaced, never refused.
  boost::asio::awaitable<Result<std::string>> read_text();

 private:
  boost::asio::awaitable<MultipartParser::Event> next_event();
  boost::asio::awaitable<void> drain_body();

  BodySource& body_;
  MultipartParser parser_;
  bool in_part_ = false;
};

}  // namespace tavrin::server
