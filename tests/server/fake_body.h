#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "server/body_source.h"

namespace tavrin::server::testing {

// A request body handed over in pieces of a fixed size, optionally failing where it ends. Like a
// connection, it hands each piece out of one buffer that the next read overwrites.
class FakeBody : public BodySource {
 public:
  explicit FakeBody(std::string_view bytes, std::size_t piece = 1 << 20, std::optional<std::string> failure = {})
      : bytes_(bytes.begin(), bytes.end()), piece_(piece), failure_(std::move(failure)) {}

  boost::asio::awaitable<Result<std::span<const std::uint8_t>>> read_some() override {
    ++reads_;
    if (at_ == bytes_.size()) {
      if (failure_) co_return Err{*failure_};
      co_return std::span<const std::uint8_t>();
    }
    const auto n = std::min(piece_, bytes_.size() - at_);
    chunk_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    co_return std::span<const std::uint8_t>(chunk_);
  }

  std::size_t consumed() const { return at_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> chunk_;
  std::size_t piece_;
  std::optional<std::string> failure_;
  std::size_t at_ = 0;
  std::size_t reads_ = 0;
};

// Runs a coroutine to its end on a context of its own and gives its result.
template <class T>
T run_coroutine(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> result;
  std::exception_ptr error;
  boost::asio::co_spawn(io, std::move(task), [&](const std::exception_ptr& e, T value) {
    error = e;
    if (!e) result.emplace(std::move(value));
  });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// A multipart/form-data body with the boundary "XyZ": each part's header lines, then its content.
struct FormPart {
  std::string headers;
  std::string content;
};

inline std::string form_body(const std::vector<FormPart>& parts, std::string_view boundary = "XyZ") {
  std::string body;
  for (const auto& part : parts) {
    body += "--" + std::string(boundary) + "\r\n" + part.headers + "\r\n\r\n" + part.content + "\r\n";
  }
  body += "--" + std::string(boundary) + "--\r\n";
  return body;
}

inline FormPart field(const std::string& name, std::string value) {
  return {"Content-Disposition: form-data; name=\"" + name + "\"", std::move(value)};
}

inline FormPart file_part(const std::string& name, const std::string& filename, std::string content) {
  return {"Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
              "\"\r\nContent-Type: image/jpeg",
          std::move(content)};
}

}  // namespace tavrin::server::testing
