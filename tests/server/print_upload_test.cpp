/*
 * Exercises photo uploads from the multipart form to the queued job, the stored payload and the
 * answer. The first fixture sends requests through the router fixture and then reads the job list
 * and the database to see what was kept. The second calls the print handler directly, so that it
 * can supply its own small upload budget and bodies with or without a declared length. In both, a
 * printer must be configured before a job can be queued, and refused uploads are checked by
 * counting stored rows.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "router_fixture.h"
#include "server/print_upload.h"
#include "support/test_images.h"

namespace tavrin::server {
namespace {

using testing::field;
using testing::file_part;
using testing::FormPart;
using testing::header_of;
using testing::TestRequest;

class PrintUploadTest : public testing::RouterFixture {
 protected:
  PrintUploadTest() { state_->printers.set({printer("A")}); }

  // Callers pass only extra headers, since the form's content type is added here. Pieces of 5
  // bytes make the form's delimiters and headers straddle reads.
  Response upload(const std::vector<FormPart>& parts, std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("content-type", "multipart/form-data; boundary=XyZ");
    return send({.method = http::verb::post,
                 .target = "/print",
                 .headers = std::move(headers),
                 .body = testing::form_body(parts),
                 .piece = 5});
  }

  // The one queued job (from the job list, which keeps every field) and its stored payload.
  std::pair<model::PrintJob, std::string> stored_job() {
    const auto jobs = state_->jobs.copy();
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_EQ(db_->list_job_rows()->size(), 1u);
    // A failed EXPECT does not stop the function, so this return keeps front() from being called
    // on an empty list.
    if (jobs.size() != 1) return {};
    auto payload = db_->load_job_payload(jobs.front().id);
    // Two layers are checked: the load must succeed, and it must have found a payload for that id.
    EXPECT_TRUE(payload && *payload);
    if (!payload || !*payload) return {jobs.front(), ""};
    return {jobs.front(), std::string((*payload)->begin(), (*payload)->end())};
  }

  static model::Json body_of(const Response& response) { return model::Json::parse(response.body()); }
  // Gives the keys in the order the parsed object holds them, so a test can compare order as well
  // as presence.
  static std::vector<std::string> keys_of(const model::Json& body) {
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    return keys;
  }
};

TEST_F(PrintUploadTest, FormPartsBecomeTheJob) {
  state_->settings.write([](state::AppSettings& s) {
    s.default_copies = 2;
    s.auto_cut_mode = model::CutMode::FourBySix;
  });
  // The defaults describe a job from a bare photo under the settings above: 2 copies, the 4x6 cut
  // and the stand-by file name. A case names only what its form changes.
  struct Expect {
    std::string filename = "print_job.jpg";
    std::string payload = "IMG";
    std::uint32_t copies = 2;
    model::CutMode cut_mode = model::CutMode::FourBySix;
    std::optional<std::string> target{};
    std::optional<float> scale{};
  };
  // In the third case the second photo replaces the bytes "OLD", but its blank name leaves
  // "a.jpg". In the fourth, the first "copies" part becomes the photo because it has a file name
  // and none is held yet; the second is then read as the option and gives 5. In the fifth, a blank
  // printer leaves "P1", whereas blank copies discard the earlier 3 and fall back to the default
  // 2.
  const struct {
    const char* name;
    std::vector<FormPart> parts;
    Expect expect;
  } cases[] = {
      {"image without a file name", {field("image", "IMG")}, {}},
      {"file name trimmed", {file_part("file", "  photo 1.jpg ", "IMG")}, {.filename = "photo 1.jpg"}},
      {"blank file name keeps the earlier one",
       {file_part("file", "a.jpg", "OLD"), file_part("fileToUpload", "   ", "IMG")},
       {.filename = "a.jpg"}},
      {"any part with a file name is the photo while none is held",
       {file_part("copies", "c.jpg", "IMG"), file_part("copies", "d.jpg", "5")},
       {.filename = "c.jpg", .copies = 5}},
      {"later options replace earlier ones, blanks only for texts",
       {field("printer", "P1"), field("printer", "  "), field("copies", "3"), field("copies", ""),
        field("cutMode", " 2X6 "), field("print_scale", "1e-1"), field("unknown", "x"), field("file", "IMG")},
       {.cut_mode = model::CutMode::TwoStrip, .target = "P1", .scale = 0.1f}},
      {"copies 0 gives 1, a bad scale none",
       {field("num_copies", "0"), field("scale", "1,5"), field("file", "IMG")},
       {.copies = 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // stored_job expects exactly one job, so each case needs an empty queue. Printers and settings
    // are then set again, because the case relies on both.
    reset_state();
    state_->printers.set({printer("A"), printer("P1")});
    state_->settings.write([](state::AppSettings& s) {
      s.default_copies = 2;
      s.auto_cut_mode = model::CutMode::FourBySix;
    });
    ASSERT_EQ(upload(c.parts).result(), http::status::ok);
    // The name and payload are checked together, since a later photo part can replace one and
    // leave the other.
    const auto [job, payload] = stored_job();
    EXPECT_EQ(job.filename, c.expect.filename);
    EXPECT_EQ(payload, c.expect.payload);
    EXPECT_EQ(job.copies, c.expect.copies);
    EXPECT_EQ(job.cut_mode, c.expect.cut_mode);
    EXPECT_EQ(job.target_printer, c.expect.target);
    EXPECT_EQ(job.scale, c.expect.scale);
  }
}

TEST_F(PrintUploadTest, QueuedAnswerNamesTheJobAndItsPrinter) {
  const auto response =
      upload({field("frameSize", "4x6"), field("print_x_offset", "-3"), file_part("file", "p.png", "IMG")},
             {{"x-forwarded-for", "10.0.0.5, 10.0.0.1"}});
  ASSERT_EQ(response.result(), http::status::ok);
  EXPECT_EQ(header_of(response, "content-type"), "application/json");
  const auto body = body_of(response);
  const auto [job, payload] = stored_job();
  // Comparing the raw text fixes the order of the keys and the spacing too, which a parsed
  // comparison would let slip.
  EXPECT_EQ(response.body(),
            R"({"success":true,"status":"success","job_id":")" + job.id + R"(","assigned_printer":"A"})");
  // Of several forwarded addresses, the first is taken as the client.
  EXPECT_EQ(job.client_ip, "10.0.0.5");
  EXPECT_EQ(job.paper_size, "4x6");
  EXPECT_EQ(job.x_offset, -3.0f);
  EXPECT_EQ(job.status, model::JobStatus::Pending);
}

// The forwarded header comes first, then the real-ip header, then the connection's peer, and
// loopback when there is no peer. An empty forwarded header still counts as present and gives an
// empty client, while one with a non-ASCII byte is passed over for the next source.
TEST_F(PrintUploadTest, ClientAddressOfTheJob) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    bool has_peer;
    std::string client;
  } cases[] = {
      {"empty forwarded header stands", {{"x-forwarded-for", ""}}, true, ""},
      {"forwarded byte above 0x7E", {{"x-forwarded-for", "\xC3\xA9"}, {"x-real-ip", "10.0.0.8"}}, true, "10.0.0.8"},
      {"peer", {}, true, "192.168.1.23"},
      {"no peer", {}, false, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    state_->printers.set({printer("A")});
    auto headers = c.headers;
    headers.emplace_back("content-type", "multipart/form-data; boundary=XyZ");
    TestRequest request{.method = http::verb::post,
                        .target = "/print_with_file",
                        .headers = headers,
                        .body = testing::form_body({field("file", "IMG")})};
    // The request carries a peer by default, so the case without one has to remove it.
    if (!c.has_peer) request.peer.reset();
    ASSERT_EQ(send(request).result(), http::status::ok);
    EXPECT_EQ(stored_job().first.client_ip, c.client);
  }
}

// With three printers a broadcast stores three jobs, yet the answer has room for one id. It gives
// the one ending in "_1" and the word "Broadcast" in place of a printer name.
TEST_F(PrintUploadTest, BroadcastAnswersTheFirstJob) {
  state_->printers.set({printer("A"), printer("B"), printer("C")});
  state_->settings.write([](state::AppSettings& s) { s.default_routing_strategy = model::RoutingStrategy::Broadcast; });
  const auto body = body_of(upload({field("file", "IMG")}));
  EXPECT_EQ(body["assigned_printer"], "Broadcast");
  const auto id = body["job_id"].get<std::string>();
  EXPECT_EQ(id.substr(id.size() - 2), "_1");
  EXPECT_EQ(db_->list_job_rows()->size(), 3u);
}

// A later empty photo part overrides an earlier full one, so "IMG" followed by an empty image
// counts as no photo. The state is not reset between cases, which lets the single check at the end
// cover all of them.
TEST_F(PrintUploadTest, RefusedUploadsStoreNothing) {
  const auto png = tavrin::testing::png_header(1200, 1800);
  const std::string photo(png.begin(), png.end());
  const struct {
    const char* name;
    std::vector<FormPart> parts;
    http::status status;
    std::string body;
  } cases[] = {
      {"no photo",
       {field("copies", "1")},
       http::status::bad_request,
       R"({"success":false,"status":"error","message":"Missing or empty 'file' field in multipart form"})"},
      {"later photo empty",
       {field("file", "IMG"), field("image", "")},
       http::status::bad_request,
       R"({"success":false,"status":"error","message":"Missing or empty 'file' field in multipart form"})"},
      {"no printer",
       {field("file", "IMG"), field("printer", "Nobody")},
       http::status::service_unavailable,
       R"({"success":false,"status":"error","message":"Printer not found: No configured printer matching 'Nobody'"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = upload(c.parts);
    EXPECT_EQ(response.result(), c.status);
    EXPECT_EQ(response.body(), c.body);
  }
  // A form type without a boundary is turned away before any part is read, with a plain-text
  // answer instead of the JSON used for the other refusals.
  const auto not_form = send({.method = http::verb::post,
                              .target = "/print",
                              .headers = {{"content-type", "multipart/form-data"}},
                              .body = testing::form_body({field("file", "IMG")})});
  EXPECT_EQ(not_form.result(), http::status::bad_request);
  EXPECT_EQ(not_form.body(), "Invalid `boundary` for `multipart/form-data` request");
  EXPECT_EQ(header_of(not_form, "content-type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(db_->list_job_rows()->empty());
}

// The printer is set up for A4 while the form asks for 4x6. Both languages run the same steps, and
// only the wording of the activity message may differ.
TEST_F(PrintUploadTest, PaperSizeMismatchAnswers422AndWritesOneWarning) {
  for (const char* language : {"en", "id"}) {
    SCOPED_TRACE(language);
    reset_state();
    state_->printers.set({printer("Booth A", "A4")});
    // The pointer is captured by value; it refers to a string literal, so it stays valid in the
    // lambda.
    state_->settings.write([language](state::AppSettings& s) { s.language = language; });
    const auto response = upload({field("file", "IMG"), field("paper_size", "4x6")});
    ASSERT_EQ(response.result(), http::status::unprocessable_entity);
    const auto body = body_of(response);
    EXPECT_EQ(keys_of(body), (std::vector<std::string>{"success", "status", "message", "error_code",
                                                       "required_paper_size", "available_printers"}));
    EXPECT_EQ(body["error_code"], "PAPER_SIZE_MISMATCH");
    // The sizes are taken from the answer itself and reused below, so the test ties the message
    // and the warning to these fields without fixing how a size is written.
    const auto required = body["required_paper_size"].get<std::string>();
    const auto available = body["available_printers"].get<std::string>();
    EXPECT_NE(body["message"].get<std::string>().find(required), std::string::npos);
    const auto messages = activity_messages();
    ASSERT_EQ(messages.size(), 2u);  // the client's arrival, then the warning
    // Wrapped in std::string because comparing two char pointers would compare addresses and not
    // the text.
    EXPECT_EQ(messages[1],
              std::string(language) == "id"
                  ? fmt::format("Cetak ditolak (ukuran kertas tidak cocok): foto {}, printer aktif menerima {}",
                                required, available)
                  : fmt::format("Print rejected (paper size mismatch): photo is {}, active printer accepts {}",
                                required, available));
    // The warning must also be the last event sent to the sink, with its level attached.
    EXPECT_EQ(sink_->events().back().payload["level"], "warn");
    EXPECT_TRUE(db_->list_job_rows()->empty());
  }
}

TEST_F(PrintUploadTest, BodyThatBreaksOffAfterAWholePhotoStillQueues) {
  const auto whole = testing::form_body({file_part("file", "p.jpg", "IMG"), field("copies", "4")});
  // Cuts just before the digit, so the body ends after the blank line of the copies part. The
  // photo before it is already complete.
  const auto cut = whole.substr(0, whole.find("4\r\n"));
  const auto queued = send({.method = http::verb::post,
                            .target = "/print",
                            .headers = {{"content-type", "multipart/form-data; boundary=XyZ"}},
                            .body = cut,
                            .piece = 3,
                            .body_failure = "length limit exceeded"});
  EXPECT_EQ(queued.result(), http::status::ok);
  // The unfinished copies part is dropped, so the job gets 1 and not the 4 the client meant to
  // send.
  EXPECT_EQ(stored_job().first.copies, 1u);
}

}  // namespace
}  // namespace tavrin::server

namespace tavrin::server {
namespace {

// A body that declares its length, as a request with Content-Length does.
class DeclaredBody : public testing::FakeBody {
 public:
  using FakeBody::FakeBody;
  // Reports the same number however much has been read, and that number need not match the real
  // body. A test can thus claim 1001 bytes over a much shorter form.
  std::optional<std::uint64_t> remaining_hint() const override { return declared; }
  std::uint64_t declared = 0;
};

// Owns a budget of 1000 bytes, small enough for a single short form to overrun it.
class UploadBudgetTest : public testing::RouterFixture {
 protected:
  UploadBudgetTest() { state_->printers.set({printer("A")}); }

  // Runs the handler on the core's own io executor and blocks this thread until it ends. The
  // header, the request and the caller's body are therefore alive for the whole run, and the
  // budget can be read right afterwards without a race.
  Response upload(testing::FakeBody& body) {
    RequestHeader header;
    header.method(http::verb::post);
    header.target("/print");
    header.set(http::field::content_type, "multipart/form-data; boundary=XyZ");
    // No peer address is given, as these tests do not look at the job's client.
    Request request{header, std::nullopt, body};
    return boost::asio::co_spawn(core_->executors().io,
                                 handlers::handle_print(core_->api(), core_->executors().blocking, budget_, request),
                                 boost::asio::use_future)
        .get();
  }

  // The finished form is 109 bytes longer than the photo, because of the boundary lines and part
  // headers: 300 photo bytes make a body of 409.
  static std::string form(std::size_t photo_bytes) {
    return testing::form_body({testing::file_part("file", "p.jpg", std::string(photo_bytes, 'x'))});
  }

  UploadBudget budget_{1000};
};

// Doubling 300 photo bytes gives 600, and even the whole 409-byte form gives 818, so the small
// upload fits in 1000. Doubling 600 gives 1200, which does not.
TEST_F(UploadBudgetTest, UploadsThatDoNotFitAreAnswered503AndTheirShareComesBack) {
  const std::string busy =
      R"({"success":false,"status":"error","message":"Too many uploads in progress; try again in a moment"})";
  // Unknown length: twice what has arrived is reserved while it grows.
  testing::FakeBody small(form(300), 64);
  EXPECT_EQ(upload(small).result_int(), 200);
  testing::FakeBody large(form(600), 64);
  const auto refused = upload(large);
  EXPECT_EQ(refused.result_int(), 503);
  EXPECT_EQ(refused.body(), busy);
  // A declared length that does not fit is refused before a byte is read.
  DeclaredBody declared(form(300), 64);
  declared.declared = 1001;
  EXPECT_EQ(upload(declared).body(), busy);
  EXPECT_EQ(declared.consumed(), 0u);
  // Exactly the full budget is still accepted, so the limit is inclusive. The same body can be
  // sent again because the refusal consumed nothing, and success also shows that earlier uploads
  // gave their shares back.
  declared.declared = 1000;
  EXPECT_EQ(upload(declared).result_int(), 200);
  // Nothing may stay reserved after either outcome; a leaked share would shrink the room for every
  // later upload.
  EXPECT_EQ(budget_.in_use(), 0u);
  // The small upload and the second declared one were queued, while the two refused ones left no
  // rows.
  EXPECT_EQ(db_->list_job_rows()->size(), 2u);
}

}  // namespace
}  // namespace tavrin::server
