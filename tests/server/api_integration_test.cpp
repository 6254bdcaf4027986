/*
 * Drives a live bridge server over HTTP and pins what a client sees: status codes, bodies,
 * headers, and the job row an upload leaves behind. Requests go out through curl, either as a
 * filled-in request or as a curl argument list. Answers are compared as whole text or, where
 * values vary from run to run, by their keys or their first characters. Several tests also look
 * past the answer into the server's printers, client count and database. The fixture is built anew
 * for each test, so such a count covers that test's own requests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "curl_client.h"
#include "fake_body.h"
#include "live_server.h"
#include "raw_client.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/wait_for.h"
#include "synthetic_form.h"

namespace tavrin::server {
namespace {

using namespace std::chrono_literals;
using testing::curl_call;
using testing::curl_command;
using testing::HttpAnswer;

// Compared as one whole string, so the order of the names and the blanks after the commas count
// too.
constexpr const char* Vary = "origin, access-control-request-method, access-control-request-headers";

// Holds for successes and for the empty 404 and 405 answers alike. The preflight test spells its
// headers out instead, since it expects allow-methods and allow-headers.
void expect_common_headers(const HttpAnswer& answer) {
  EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
  EXPECT_EQ(answer.header("access-control-expose-headers"), "*");
  EXPECT_EQ(answer.header("vary"), Vary);
  EXPECT_EQ(answer.header("access-control-allow-private-network"), "true");
}

// Keeps the order in which the parsed object yields its keys. The expected lists are not
// alphabetical, so they match only while Json preserves the order of the text.
std::vector<std::string> keys_of(const std::string& body) {
  std::vector<std::string> keys;
  const auto parsed = model::Json::parse(body);
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  return keys;
}

// A body of 50 MiB + 1 byte whose photo part is closed by its last byte, one past the limit: a
// server that read it all would queue the photo.
constexpr std::uint64_t OversizedForm = 52'428'801;

// Ends in the bare delimiter, with no closing dashes. After the first 52,428,800 bytes the reader
// has seen "\r\n--Xy" and the Z is still to come, so the photo part is not yet closed at the
// limit.
std::string oversized_form_piece(std::uint64_t offset, std::size_t max) {
  return testing::synthetic_form_piece(OversizedForm, "\r\n--XyZ", offset, max);
}

// gtest makes a new object for each test, so no jobs, clients or printer changes carry over. dir_
// is declared last and therefore goes first, before the server is torn down.
class ApiIntegrationTest : public ::testing::Test {
 protected:
  testing::LiveServer server_;
  tavrin::testing::TempDir dir_;
};

TEST_F(ApiIntegrationTest, ReadRoutesAnswerExactly) {
  for (const char* path : {"/ping", "/api/ping"}) {
    SCOPED_TRACE(path);
    const auto answer = curl_call({.url = server_.url(path)});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"success":true,"status":"success"})");
    EXPECT_EQ(answer.header("content-type"), "application/json");
    // The body is 35 bytes long: 16 up to and including the comma, 18 for the status pair and 1
    // for the closing brace.
    EXPECT_EQ(answer.header("content-length"), "35");
    expect_common_headers(answer);
  }

  // HEAD must announce the length GET would send, 35, while sending no body at all.
  const auto head = curl_call({.url = server_.url("/ping"), .head = true});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-length"), "35");
  EXPECT_EQ(head.header("content-type"), "application/json");

  const auto status = curl_call({.url = server_.url("/api/status")});
  EXPECT_EQ(status.status, 200);
  // Pins the names and their order. A field that is added, dropped or moved fails here, even
  // though most values are left unchecked.
  EXPECT_EQ(keys_of(status.body),
            (std::vector<std::string>{"success", "is_running", "port", "https_port", "https_active", "ip",
                                      "server_name", "version", "mdns_active", "active_printers", "queue_length",
                                      "computer_name", "connected_clients", "total_prints"}));
  // A backwards search from position 0 can match nowhere but at the start, so this tests a prefix.
  // It stops before the ip value, which depends on the machine.
  EXPECT_EQ(status.body.rfind(
                R"({"success":true,"is_running":false,"port":47821,"https_port":null,"https_active":false,)", 0),
            0u)
      << status.body;
  expect_common_headers(status);

  const auto printers = curl_call({.url = server_.url("/api/printers")});
  EXPECT_EQ(printers.status, 200);
  EXPECT_EQ(printers.body.rfind(R"([{"id":"id-A","system_name":"System A","alias":"A",)", 0), 0u) << printers.body;
  // The list is emptied while the server runs, and the very next answer has to show it.
  server_.state->printers.set({});
  EXPECT_EQ(curl_call({.url = server_.url("/api/printers")}).body, "[]");

  const auto queue = curl_call({.url = server_.url("/api/queue")});
  EXPECT_EQ(queue.status, 200);
  EXPECT_EQ(queue.body, "[]");
  EXPECT_EQ(queue.header("content-type"), "application/json");
}

TEST_F(ApiIntegrationTest, FallbackAnswersCarryTheCommonHeaders) {
  // An empty allow is what the 404 row expects to read back. The 405 rows list the methods the
  // path does take, joined by a comma without a blank.
  const struct {
    const char* method;
    const char* path;
    long status;
    const char* allow;
  } cases[] = {
      {"GET", "/nowhere", 404, ""},
      {"GET", "/print", 405, "POST"},
      {"POST", "/ping", 405, "GET,HEAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Compares the text rather than the pointers. A POST carries an empty body, which is not the
    // same as the absent body of a GET.
    const bool post = std::string_view(c.method) == "POST";
    const auto answer = curl_call(
        {.method = c.method, .url = server_.url(c.path), .body = post ? std::optional<std::string>("") : std::nullopt});
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.header("allow"), c.allow);
    expect_common_headers(answer);
  }
  // Three requests from the same address count as one client, although none of them reached a
  // working route.
  EXPECT_EQ(server_.state->connected_clients_count(), 1u);
}

TEST_F(ApiIntegrationTest, BrowserPreflightIsAnsweredAndRecordsNoClient) {
  // The three headers are what a browser sends ahead of a cross-origin POST with a content type of
  // its own.
  const auto answer =
      curl_command({"-X", "OPTIONS", "-H", "Origin: http://booth.example", "-H", "Access-Control-Request-Method: POST",
                    "-H", "Access-Control-Request-Headers: content-type", server_.url("/print")});
  EXPECT_EQ(answer.error, "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
  EXPECT_EQ(answer.header("access-control-allow-methods"), "*");
  EXPECT_EQ(answer.header("access-control-allow-headers"), "*");
  EXPECT_EQ(answer.header("vary"), Vary);
  EXPECT_EQ(answer.header("access-control-allow-private-network"), "true");
  // Nothing but the preflight was sent, so a count above zero would mean that it was taken for a
  // client.
  EXPECT_EQ(server_.state->connected_clients_count(), 0u);
}

TEST_F(ApiIntegrationTest, CurlUploadIsStoredBeforeTheAnswerAndPrinted) {
  const auto photo_path = (dir_ / "photo.png").string();
  const auto png = tavrin::testing::png_header(1200, 1800);
  std::ofstream(photo_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

  const auto answer =
      curl_command({"-F", "file=@" + photo_path + ";filename= booth 7.png ;type=image/png", "-F", "copies=2", "-F",
                    "cutMode=none", "-H", "X-Forwarded-For: 10.0.0.5, 10.0.0.1", server_.url("/print")});
  EXPECT_EQ(answer.error, "");
  ASSERT_EQ(answer.status, 200) << answer.body;
  expect_common_headers(answer);
  const auto body = model::Json::parse(answer.body);
  EXPECT_EQ(keys_of(answer.body), (std::vector<std::string>{"success", "status", "job_id", "assigned_printer"}));
  EXPECT_EQ(body["assigned_printer"], "A");
  // Read right after the answer and before a worker exists, so the row can only have been written
  // by the upload itself.
  const auto rows = server_.db->list_job_rows();
  ASSERT_TRUE(rows && rows->size() == 1);
  const auto& job = rows->front();
  EXPECT_EQ(job.id, body["job_id"]);
  EXPECT_EQ(job.filename, "booth 7.png");
  EXPECT_EQ(job.copies, 2u);
  EXPECT_EQ(job.client_ip, "10.0.0.5");
  EXPECT_EQ(**server_.db->load_job_payload(job.id), png);

  // The worker starts this late so that it cannot touch the row while it is checked. The print
  // function reports success without printing.
  server_.core->start_print_worker([](const queue::PrintRequest&) { return Status(); });
  // The worker runs on its own, so the queue is asked again until the job shows as completed or
  // the wait gives up.
  EXPECT_TRUE(tavrin::testing::wait_for([&] {
    const auto list = curl_call({.url = server_.url("/api/queue")});
    return list.body.find(R"("status":"completed")") != std::string::npos;
  }));
}

TEST_F(ApiIntegrationTest, BadUploadsAreAnsweredWithNothingStoredAndTheServerServesOn) {
  const std::string missing =
      R"({"success":false,"status":"error","message":"Missing or empty 'file' field in multipart form"})";
  const std::string invalid = "Invalid `boundary` for `multipart/form-data` request";
  const auto empty_path = (dir_ / "empty.jpg").string();
  // Opening and closing the stream creates a file of zero bytes, which curl then sends as a photo
  // part without content.
  std::ofstream(empty_path).close();
  const auto form = testing::form_body({testing::file_part("file", "p.jpg", "IMG"), testing::field("copies", "2")});

  // The truncated row cuts the form two bytes into "IMG". The body ends in "IM" with no delimiter
  // after it, so the part never closes and counts as missing.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    long status;
    std::string body;
  } commands[] = {
      {"not multipart", {"-H", "Content-Type: application/json", "--data-binary", "{}"}, 400, invalid},
      {"no boundary", {"-H", "Content-Type: multipart/form-data", "--data-binary", form}, 400, invalid},
      {"no photo", {"-F", "copies=1"}, 400, missing},
      {"empty photo", {"-F", "file=@" + empty_path}, 400, missing},
      {"truncated inside the photo",
       {"-H", "Content-Type: multipart/form-data; boundary=XyZ", "--data-binary", form.substr(0, form.find("IMG") + 2)},
       400,
       missing},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    auto arguments = c.arguments;
    arguments.push_back(server_.url("/print"));
    const auto answer = curl_command(arguments);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
  }

  // 50 MiB + 1 byte with the photo's end beyond the limit, with a length and chunked.
  for (bool chunked : {false, true}) {
    // A chunked body announces no size, so the limit can be noticed only by counting what arrives.
    // Both ways must end in the same answer.
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    const auto answer = curl_call({.method = "POST",
                                   .url = server_.url("/print"),
                                   .headers = {"Content-Type: multipart/form-data; boundary=XyZ"},
                                   .body_source = oversized_form_piece,
                                   .body_size = OversizedForm,
                                   .chunked = chunked});
    EXPECT_EQ(answer.error, "");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, missing);
    // Part of the body may still be unread when the answer goes out, so the connection cannot
    // carry another request.
    EXPECT_EQ(answer.header("connection"), "close");
  }

  // A body that breaks off after a whole photo part still queues it.
  const auto cut = curl_command({"-H", "Content-Type: multipart/form-data; boundary=XyZ", "--data-binary",
                                 form.substr(0, form.find("name=\"copies\"")), server_.url("/print")});
  EXPECT_EQ(cut.status, 200);
  // Exactly one job, the one just queued, also shows that none of the refused uploads above stored
  // anything.
  EXPECT_EQ(server_.stored_jobs(), 1u);
  EXPECT_EQ(curl_call({.url = server_.url("/ping")}).status, 200);
}

TEST_F(ApiIntegrationTest, ManyIdleConnectionsLeaveTheServerAnswering) {
  // The pointers keep the 200 connections open until the test ends, so the ping below is answered
  // while they are all still there.
  std::vector<std::unique_ptr<testing::RawClient>> idle;
  idle.reserve(200);
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<testing::RawClient>(server_.port()));
  const auto answer = curl_call({.url = server_.url("/api/ping")});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"success":true,"status":"success"})");
}

}  // namespace
}  // namespace tavrin::server
