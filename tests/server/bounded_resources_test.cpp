// The listener under pressure: idle connections, a burst of the largest uploads and a stream of
// forged client addresses leave the bridge answering, its memory within the uploads' budget.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include "curl_client.h"
#include "live_server.h"
#include "raw_client.h"
#include "server/print_upload.h"
#include "support/wait_for.h"
#include "synthetic_form.h"

namespace tavrin::server {
namespace {

using namespace std::chrono_literals;
using testing::curl_call;

// What the process holds at its peak, from here on, in KiB.
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer runtime's allocator interface (g++ installs no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                              void (*on_free)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}

// The resident size is mostly the sanitizer's shadow memory here: the allocator's hooks count the
// live heap instead, which is where the uploads' buffers are.
class PeakMemory {
 public:
  PeakMemory() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    EXPECT_TRUE(installed);
    base_ = live_.load();
    peak_.store(base_);
  }
  std::uint64_t above_start_kb() const { return static_cast<std::uint64_t>(peak_.load() - base_) / 1024; }

 private:
  static void on_malloc(const volatile void*, std::size_t size) {
    const auto now = live_.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    auto peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
  }
  static void on_free(const volatile void* pointer) {
    live_.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
  }
  static inline std::atomic<std::int64_t> live_{0};
  static inline std::atomic<std::int64_t> peak_{0};
  std::int64_t base_ = 0;
};
constexpr bool MemoryIsMeasurable = true;
#elif defined(__SANITIZE_THREAD__)
struct PeakMemory {
  std::uint64_t above_start_kb() const { return 0; }
};
constexpr bool MemoryIsMeasurable = false;  // the sanitizer's shadow memory dwarfs the figure
#else
std::uint64_t status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// The resident high-water mark, reset when the measurement starts.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    base_kb_ = status_kb("VmRSS");
  }
  std::uint64_t above_start_kb() const { return status_kb("VmHWM") - base_kb_; }

 private:
  std::uint64_t base_kb_ = 0;
};
constexpr bool MemoryIsMeasurable = true;
#endif

constexpr std::uint64_t UploadSize = std::uint64_t{50} * 1024 * 1024;

// A form whose photo part fills an upload of exactly UploadSize bytes.
std::string upload_piece(std::uint64_t offset, std::size_t max) {
  return testing::synthetic_form_piece(UploadSize, "\r\n--XyZ--\r\n", offset, max);
}

// A figure of /proc/self/status in kB.

TEST(BoundedResourcesTest, IdleConnectionsUploadBurstAndForgedAddressesLeaveTheServerAnswering) {
  testing::LiveServer server;
  // No printer: an upload that is read whole is answered without being stored, so what the
  // process holds is what the uploads in flight hold.
  server.state->printers.set({});
  const PeakMemory memory;

  std::vector<std::unique_ptr<testing::RawClient>> idle;
  idle.reserve(300);
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<testing::RawClient>(server.port()));

  // Every upload holds at its middle until each of the others has reached its own middle or has
  // been answered: by then those read so far hold at least 25 MiB each, twice that reserved, so
  // the eight overlap whatever the machine's speed, and not all of them can fit.
  constexpr int Uploads = 8;
  std::atomic<int> accounted{0};
  std::vector<testing::HttpAnswer> answers(Uploads);
  std::vector<std::thread> uploaders;
  uploaders.reserve(Uploads);
  for (int i = 0; i < Uploads; ++i) {
    uploaders.emplace_back([&, i] {
      bool at_middle = false;
      const auto piece = [&](std::uint64_t offset, std::size_t max) {
        if (!at_middle && offset >= UploadSize / 2) {
          at_middle = true;
          ++accounted;
          tavrin::testing::wait_for([&] { return accounted.load() == Uploads; }, 60s);
        }
        return upload_piece(offset, max);
      };
      answers[static_cast<std::size_t>(i)] = curl_call({.method = "POST",
                                                        .url = server.url("/print"),
                                                        .headers = {"Content-Type: multipart/form-data; boundary=XyZ"},
                                                        .body_source = piece,
                                                        .body_size = UploadSize,
                                                        .chunked = i % 2 == 1});
      if (!at_middle) ++accounted;
    });
  }
  std::mt19937 random(7);
  for (int i = 0; i < 1500; ++i) {
    const auto forged = "10." + std::to_string(random() % 256) + "." + std::to_string(random() % 256) + "." +
                        std::to_string(random() % 256);
    const auto answer = curl_call({.url = server.url("/ping"), .headers = {"X-Forwarded-For: " + forged}});
    ASSERT_EQ(answer.status, 200) << answer.error;
  }
  for (auto& uploader : uploaders) uploader.join();

  int read_whole = 0;
  int refused = 0;
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.status, 503) << answer.error << answer.body;
    if (answer.body.find(handlers::UploadsBusyMessage) != std::string::npos) {
      ++refused;
    } else if (answer.body.find("No printers available") != std::string::npos) {
      ++read_whole;
    }
  }
  EXPECT_EQ(read_whole + refused, Uploads);
  EXPECT_GE(read_whole, 1);
  EXPECT_GE(refused, 1);  // eight at the limit do not fit in the budget together
  EXPECT_LE(server.state->connected_clients_count(), state::ClientMapCapacity);
  EXPECT_EQ(curl_call({.url = server.url("/ping")}).status, 200);
  if (MemoryIsMeasurable) {
    // The budget, and room for the rest of the process (buffers, the idle connections, libcurl).
    const auto above_kb = memory.above_start_kb();
    std::cout << "peak " << above_kb / 1024 << " MiB above the baseline\n";
    EXPECT_LT(above_kb, (DefaultUploadBudget + std::uint64_t{128} * 1024 * 1024) / 1024);
  }
}

}  // namespace
}  // namespace tavrin::server
