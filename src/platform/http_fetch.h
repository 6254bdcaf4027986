#pragma once

// Fetching a small document over HTTP(S) from a service of the maker (the bridge certificate):
// one GET, bounded in time and size. An interface so that tests state the answers.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tavrin::platform {

struct HttpGetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers{};  // name, value
  std::chrono::milliseconds timeout{10'000};                   // the whole exchange
  std::size_t max_body_bytes = std::size_t{1} << 20;
  std::stop_token stop{};  // ends the exchange early (the program is stopping)
};

struct HttpGetResponse {
  long status = 0;
  std::string body;
  // Set when the status came but the body could not be read whole (cut off, too large, timed out).
  std::optional<std::string> body_error{};
};

struct HttpFetchError {
  enum class Stage {
    Build,  // no client could be made
    Send,   // no answer: the URL, a header, the connection, TLS or the time-out
  };
  Stage stage = Stage::Send;
  std::string message;  // the client's own text; never holds a header value
};

class HttpFetch {
 public:
  virtual ~HttpFetch() = default;
  // Blocks for up to the request's time-out. Follows no redirect: a 3xx is an answer like others.
  virtual Result<HttpGetResponse, HttpFetchError> get(const HttpGetRequest& request) const = 0;
};

struct CurlFetchOptions {
  // The roots that server certificates are checked against; the system's when empty.
  std::optional<std::filesystem::path> ca_file{};
};

// libcurl: http and https only, no redirects, the system's proxy settings, the server's
// certificate and host name checked. Header names or values holding CR, LF or NUL are refused.
std::shared_ptr<HttpFetch> make_curl_http_fetch(CurlFetchOptions options = {});

}  // namespace tavrin::platform
