/*
 * Performs one bounded GET per call and separates a request that got no answer from an answer
 * whose body broke off. Headers are checked and turned into a libcurl list first; then the
 * transfer runs on the calling thread, while callbacks collect the body and watch for a stop
 * request. The callbacks share one local record that points at the caller's request, which must
 * therefore outlive the call. Once the transfer ends, the HTTP status decides the outcome: zero
 * gives an error, and anything else gives a response, with a note if the body is incomplete.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/http_fetch.h"

namespace tavrin::platform {
namespace {

struct Exchange {
  const HttpGetRequest* request = nullptr;
  std::string body;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const auto bytes = size * count;
  // A body of exactly the limit is accepted; the first piece that would pass it is dropped whole,
  // and earlier pieces stay in the body.
  if (exchange.body.size() + bytes > exchange.request->max_body_bytes) {
    exchange.too_large = true;
    return 0;  // ends the transfer with a write error
  }
  exchange.body.append(data, bytes);
  return bytes;
}

// A non-zero return makes libcurl abort the transfer, so a stop takes effect the next time libcurl
// calls this.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& exchange = *static_cast<const Exchange*>(user);
  return exchange.request->stop.stop_requested() ? 1 : 0;
}

bool holds_line_break(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; without it the view would end before
  // the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpFetch final : public HttpFetch {
 public:
  explicit CurlHttpFetch(CurlFetchOptions options) : options_(std::move(options)) {}

  Result<HttpGetResponse, HttpFetchError> get(const HttpGetRequest& request) const override {
    using Stage = HttpFetchError::Stage;
    // The flag is static, so the set-up runs once however many fetchers exist, and concurrent
    // first calls wait for it.
    std::call_once(global_init_, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    for (const auto& [name, value] : request.headers) {
      // A line break would end the header early and let the rest pass as headers of its own.
      if (holds_line_break(name) || holds_line_break(value) || name.empty()) {
        return Err{HttpFetchError{Stage::Send, fmt::format("invalid header `{}`: it holds a line break", name)}};
      }
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Err{HttpFetchError{Stage::Build, "libcurl could not make a handle"}};

    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto& [name, value] : request.headers) {
      std::string line = name;
      // libcurl takes "Name;" as a header to send with an empty value, whereas "Name:" would tell
      // it to leave that header out.
      if (value.empty()) {
        line += ';';
      } else {
        line += ": ";
        line += value;
      }
      curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
      if (extended == nullptr) return Err{HttpFetchError{Stage::Build, "out of memory"}};
      // Appending returns the head of the same list, so ownership is let go before the reset;
      // otherwise the reset would free the list it is about to hold. On a failed append the old
      // list is still owned and gets freed.
      static_cast<void>(headers.release());
      headers.reset(extended);
    }

    Exchange exchange{&request, {}, false};
    std::array<char, CURL_ERROR_SIZE> error_text{};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    const long timeout_ms = request.timeout.count();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
    // Refuses an announced length over the limit before the body is read; the write callback
    // covers answers that announce none.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    // Progress reporting is off by default, and the stop check would never be called without this.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    if (options_.ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, options_.ca_file->c_str());

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    std::optional<std::string> failure;
    if (code != CURLE_OK) {
      // A refusal by the write callback arrives as a general write error, so the flag is needed to
      // name the size limit as the cause.
      if (exchange.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        failure = fmt::format("response body is larger than {} bytes", request.max_body_bytes);
      } else if (error_text[0] != '\0') {
        failure = std::string(error_text.data());
      } else {
        failure = curl_easy_strerror(code);
      }
    }
    // For example, a time-out while connecting leaves status 0 and is an error, but one halfway
    // through a 200 answer returns status 200 with the partial body and the failure text in
    // body_error.
    if (status == 0) {
      return Err{HttpFetchError{Stage::Send, failure.value_or("no answer")}};
    }
    return HttpGetResponse{status, std::move(exchange.body), std::move(failure)};
  }

 private:
  CurlFetchOptions options_;
  static std::once_flag global_init_;
};

std::once_flag CurlHttpFetch::global_init_;

}  // namespace

std::shared_ptr<HttpFetch> make_curl_http_fetch(CurlFetchOptions options) {
  return std::make_shared<CurlHttpFetch>(std::move(options));
}

}  // namespace tavrin::platform
