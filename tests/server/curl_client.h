#pragma once

// libcurl and the curl command line as the booths' stand-ins in the integration tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::server::testing {

struct HttpAnswer {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;
  std::string error;  // libcurl's text when the exchange failed

  // The value of the first header of that (lower-case) name; empty when absent.
  std::string header(const std::string& name) const;
  std::size_t count(const std::string& name) const;
};

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers{};  // "Name: value"
  std::optional<std::string> body{};
  // A body made on the fly, `size` bytes in all (sent chunked when `chunked`).
  std::function<std::string(std::uint64_t offset, std::size_t max)> body_source{};
  std::uint64_t body_size = 0;
  bool chunked = false;
  bool head = false;
};

HttpAnswer curl_call(const HttpCall& call);

// Runs the curl program with these arguments (no shell) and parses its `-i` output.
HttpAnswer curl_command(const std::vector<std::string>& arguments);

}  // namespace tavrin::server::testing
