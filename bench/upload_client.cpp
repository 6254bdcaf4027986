// The benchmark's booths: threads that each upload the same photo as multipart/form-data over one
// kept-alive connection and time every upload until its whole answer has arrived. Paced, each
// booth sends no faster than its share of a shared link.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::bench {
namespace {

// Returning the full byte count tells libcurl that the body was consumed; a smaller number would
// abort the transfer, and without a callback the body would go to standard output beside the
// result line.
std::size_t drop(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Shared by all booths. Each thread merges its own figures once, after its last upload, so the
// lock never sits inside a timed section.
struct Totals {
  std::mutex mutex;
  std::vector<double> latencies_ms;
  std::size_t failures = 0;
};

void upload_many(const std::string& url, const std::string& photo, int uploads, long long pace, Totals& totals) {
  CURL* curl = curl_easy_init();
  curl_mime* form = curl_mime_init(curl);
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "file");
  curl_mime_filename(part, "photo.jpg");
  curl_mime_type(part, "image/jpeg");
  curl_mime_data(part, photo.data(), photo.size());
  part = curl_mime_addpart(form);
  curl_mime_name(part, "copies");
  curl_mime_data(part, "1", CURL_ZERO_TERMINATED);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, drop);
  // Bypasses any proxy, including one set in the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (pace > 0) curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(pace));

  std::vector<double> latencies;
  std::size_t failures = 0;
  for (int i = 0; i < uploads; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // One handle serves all uploads of a booth, which lets libcurl reuse the open connection; the
    // first upload also pays for connecting.
    const CURLcode code = curl_easy_perform(curl);
    const auto end = std::chrono::steady_clock::now();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The status stays 0 when no answer came. A failed upload is counted but adds no latency, so
    // it cannot shift the percentiles.
    if (code != CURLE_OK || status != 200) {
      ++failures;
      continue;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  curl_mime_free(form);
  curl_easy_cleanup(curl);
  std::lock_guard lock(totals.mutex);
  totals.latencies_ms.insert(totals.latencies_ms.end(), latencies.begin(), latencies.end());
  totals.failures += failures;
}

// Nearest rank over values already in ascending order. With 10 values, p = 0.50 gives 0.5 * 9 +
// 0.5 = 5, the sixth smallest; p = 0.99 gives 9.41, cut to index 9, the largest.
double percentile(std::vector<double> sorted, double p) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)];
}

}  // namespace

// Prints one line: requests=N failed=N seconds=S rps=R p50_ms=X p99_ms=Y
int run_upload_load(const std::string& url, const std::string& photo_path, int clients, int uploads,
                    long long pace_bytes_per_second) {
  std::ifstream file(photo_path, std::ios::binary);
  const std::string photo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (photo.empty()) {
    std::cerr << "cannot read " << photo_path << "\n";
    return 1;
  }
  // Done before any thread exists and undone after the last join, as libcurl's global state is
  // shared by all handles.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Totals totals;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back(upload_many, url, std::cref(photo), uploads, pace_bytes_per_second, std::ref(totals));
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_global_cleanup();

  std::sort(totals.latencies_ms.begin(), totals.latencies_ms.end());
  // Only successes count as requests: 4 clients with 25 uploads each and 2 failures print
  // requests=98 failed=2, and rps is based on the 98.
  std::printf("requests=%zu failed=%zu seconds=%.3f rps=%.1f p50_ms=%.2f p99_ms=%.2f\n", totals.latencies_ms.size(),
              totals.failures, seconds, static_cast<double>(totals.latencies_ms.size()) / seconds,
              percentile(totals.latencies_ms, 0.50), percentile(totals.latencies_ms, 0.99));
  return totals.failures == 0 ? 0 : 1;
}

}  // namespace tavrin::bench
