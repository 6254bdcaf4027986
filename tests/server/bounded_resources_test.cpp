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

namespace tavrin::server {
namespace {

using namespace std::chrono_literals;
using testing::curl_call;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MemoryIsMeasurable = false;  // the sanitizers' shadow memory dwarfs the figure
#else
constexpr bool MemoryIsMeasurable = true;
#endif

constexpr std::uint64_t UploadSize = std::uint64_t{50} * 1024 * 1024;

// A form whose photo part fills an upload of exactly UploadSize bytes.
std::string upload_piece(std::uint64_t offset, std::size_t max) {
  static const std::string Head =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.jpg\"\r\n\r\n";
  static const std::string Tail = "\r\n--XyZ--\r\n";
  const std::uint64_t tail_start = UploadSize - Tail.size();
  std::string piece;
  while (piece.size() < max && offset < UploadSize) {
    if (offset < Head.size()) {
      piece += Head[offset++];
    } else if (offset >= tail_start) {
      piece += Tail[offset++ - tail_start];
    } else {
      const auto run = std::min<std::uint64_t>(max - piece.size(), tail_start - offset);
      piece.append(run, 'x');
      offset += run;
    }
  }
  return piece;
}

// A figure of /proc/self/status in kB.
std::uint64_t status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

TEST(BoundedResourcesTest, IdleConnectionsUploadBurstAndForgedAddressesLeaveTheServerAnswering) {
  testing::LiveServer server;
  // No printer: an upload that is read whole is answered without being stored, so what the
  // process holds is what the uploads in flight hold.
  server.state->printers.set({});
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
  const auto baseline_kb = status_kb("VmRSS");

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
    const auto peak_kb = status_kb("VmHWM");
    std::cout << "peak " << (peak_kb - baseline_kb) / 1024 << " MiB above the baseline\n";
    EXPECT_LT(peak_kb - baseline_kb, (DefaultUploadBudget + std::uint64_t{128} * 1024 * 1024) / 1024)
        << "peak " << peak_kb << " kB from " << baseline_kb << " kB";
  }
}

}  // namespace
}  // namespace tavrin::server
