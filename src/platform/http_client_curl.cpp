/*
 * Makes blocking GET requests through libcurl, with a fresh handle for each call, so calls share
 * no connection or state. Both request methods take their common options from one helper, add
 * their own limits, and then run the transfer on the caller's thread. While it runs, libcurl
 * passes body pieces to a plain function that finds its state through a user pointer to a local of
 * the calling method. That function stops a transfer by returning 0 and notes the reason in the
 * state, which the method reads before libcurl's own result code.
 */
#include <curl/curl.h>

#include <exception>
#include <memory>

#include <fmt/format.h>

#include "platform/http_client.h"

namespace tavrin::platform {
namespace {

// Ties the handle's cleanup to scope, so the early error returns release it too.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Options every request shares: the two schemes only, no redirects, no compressed bodies (a
// download's progress compares received bytes with the announced length).
CurlHandle make_handle(const std::string& url) {
  CurlHandle handle(curl_easy_init());
  if (!handle) return handle;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  return handle;
}

// The detail buffer stays empty when libcurl has nothing to add, and the general text for the code
// then stands alone.
std::string curl_error_text(CURLcode code, const char* detail) {
  if (detail != nullptr && *detail != '\0') return fmt::format("{} ({})", curl_easy_strerror(code), detail);
  return curl_easy_strerror(code);
}

struct GetState {
  std::string body;
  std::size_t max_body = 0;
  bool too_long = false;
};

// The limit is checked before appending, so the body never exceeds it. With max_body 10 and 8
// bytes held, a piece of 2 is taken, while a piece of 3 would make 11 and is refused whole.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& state = *static_cast<GetState*>(user);
  const std::size_t length = size * count;
  if (state.body.size() + length > state.max_body) {
    state.too_long = true;
    return 0;  // ends the transfer
  }
  state.body.append(data, length);
  return length;
}

struct StreamState {
  CURL* handle = nullptr;
  const HttpStreamSink* sink = nullptr;
  bool started = false;
  // Starts as success; an error here means the sink or an exception ended the transfer.
  Status failure;
};

// The announced length is asked for at the first piece, because the response headers have been
// read by then. Setting the flag before the call keeps on_start from running twice.
std::size_t stream_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& state = *static_cast<StreamState*>(user);
  const std::size_t length = size * count;
  try {
    if (!state.started) {
      state.started = true;
      curl_off_t announced = -1;
      curl_easy_getinfo(state.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (state.sink->on_start) {
        state.sink->on_start(announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                            : std::nullopt);
      }
    }
    auto status = state.sink->on_data({reinterpret_cast<const std::uint8_t*>(data), length});
    if (!status) {
      state.failure = std::move(status);
      return 0;
    }
  } catch (const std::exception& e) {
    // An exception must not unwind through libcurl's C frames, so it becomes an error that is
    // returned after the transfer.
    state.failure = Err{std::string(e.what())};
    return 0;
  }
  return length;
}

class CurlHttpClient final : public HttpClient {
 public:
  Result<HttpAnswer> get(const std::string& url, const HttpGetOptions& options) override {
    auto handle = make_handle(url);
    if (!handle) return Err{std::string("Failed to create HTTP client")};
    GetState state{.body = {}, .max_body = options.max_body, .too_long = false};
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.total_timeout.count());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    const CURLcode code = curl_easy_perform(h);
    // Tested first because the refused piece also makes libcurl report a write error, which would
    // hide the real cause.
    if (state.too_long) return Err{fmt::format("Answer from {} is longer than {} bytes", url, options.max_body)};
    if (code != CURLE_OK) return Err{curl_error_text(code, detail)};
    HttpAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(state.body);
    return answer;
  }

  Status stream(const std::string& url, const HttpStreamOptions& options, const HttpStreamSink& sink) override {
    auto handle = make_handle(url);
    if (!handle) return Err{std::string("Failed to create HTTP client")};
    CURL* h = handle.get();
    StreamState state{.handle = h, .sink = &sink, .started = false, .failure = {}};
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout.count());
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.low_speed_time.count());
    // An error status ends the transfer before its body reaches the sink.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, stream_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    const CURLcode code = curl_easy_perform(h);
    // The sink's own error goes ahead of the write error that libcurl reports for the same stop.
    if (!state.failure) return state.failure;
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      return Err{fmt::format("Download failed with status {}", status)};
    }
    if (code != CURLE_OK) return Err{curl_error_text(code, detail)};
    // An empty body never reaches the write function, so the start is announced here. An announced
    // length of 0 is passed on as 0, and an unknown one (-1) as nothing.
    if (!state.started && sink.on_start) {
      curl_off_t announced = -1;
      curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      sink.on_start(announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                   : std::nullopt);
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_http_client() { return std::make_unique<CurlHttpClient>(); }

}  // namespace tavrin::platform
