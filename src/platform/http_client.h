#pragma once

// Plain HTTP(S) GET requests for the updater: a small answer read whole, or a download streamed
// piece by piece. Only http and https are spoken and redirects are not followed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace tavrin::platform {

struct HttpAnswer {
  long status = 0;
  std::string body;
};

struct HttpGetOptions {
  std::chrono::milliseconds total_timeout{std::chrono::seconds(10)};
  std::size_t max_body = 1U << 20U;  // a longer answer is an error
};

struct HttpStreamOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // A transfer slower than this many bytes per second for `low_speed_time` is abandoned: a large
  // download on a slow link may take long, a stalled one may not.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
};

// What a streamed download is told: the announced length once, then each piece in order. Returning
// an error from `on_data` ends the transfer with that error.
struct HttpStreamSink {
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<Status(std::span<const std::uint8_t> piece)> on_data;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The status and body of any answer; an error when no answer came in time.
  virtual Result<HttpAnswer> get(const std::string& url, const HttpGetOptions& options) = 0;
  // Streams a successful (2xx) answer's body; any other status is an error naming it.
  virtual Status stream(const std::string& url, const HttpStreamOptions& options, const HttpStreamSink& sink) = 0;
};

// The libcurl client. curl_global_init must have run before any thread started.
std::unique_ptr<HttpClient> make_curl_http_client();

}  // namespace tavrin::platform
