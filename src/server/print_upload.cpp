/*
 * Takes one upload from request to queued print job and words the answer. handle_print checks the
 * boundary, reserves memory, then pulls parts through MultipartReader from a BudgetedBody, which
 * counts each piece against the reservation before the parser sees it. The collected form becomes
 * a job, the blocking executor enqueues it with the photo, and enqueue_answer turns the result
 * into JSON. A failed body read reaches the loop only as an absent part or value, so the budget
 * flag has to be checked after it.
 */
#include "server/print_upload.h"

#include <fmt/format.h>

#include "base/logging.h"
#include "model/messages.h"
#include "server/blocking.h"
#include "server/client_address.h"
#include "server/multipart.h"
#include "server/print_form.h"

namespace tavrin::server::handlers {
namespace {

using EnqueueResult = Result<std::vector<model::PrintJob>, queue::EnqueueError>;

const base::NamedLogger handlers_log{"app_lib::server::handlers"};

Response answer(http::status status, const PrintResponse& body) { return json_response(status, to_json(body)); }

PrintResponse failure(std::string message) {
  PrintResponse body;
  body.status = "error";
  body.message = std::move(message);
  return body;
}

Response error_answer(http::status status, std::string message) { return answer(status, failure(std::move(message))); }

Response queued_answer(const std::vector<model::PrintJob>& jobs) {
  // Needs at least one job, since front() of an empty vector is undefined. With several, the
  // answer carries the first one's id and "Broadcast" in place of a printer.
  const auto& first = jobs.front();
  const std::string assigned = jobs.size() > 1 ? "Broadcast" : first.assigned_printer.value_or("Unknown");
  handlers_log->info("Print job successfully queued: id={}, assigned_printer={}", first.id, assigned);
  PrintResponse body;
  body.success = true;
  body.status = "success";
  body.job_id = first.id;
  body.assigned_printer = assigned;
  return answer(http::status::ok, body);
}

Response mismatch_answer(state::AppState& state, const queue::EnqueueError& error,
                         const queue::routing::PaperSizeMismatch& mismatch) {
  const auto display = error.display();
  handlers_log->warn("Print rejected (paper size mismatch): {}", display);
  state.log_activity(
      model::format_message(model::Message::PaperSizeMismatch, model::language_for(state.is_indonesian()),
                            mismatch.required, mismatch.available),
      "warn");
  auto body = failure(display);
  body.error_code = "PAPER_SIZE_MISMATCH";
  body.required_paper_size = mismatch.required;
  body.available_printers = mismatch.available;
  return answer(http::status::unprocessable_entity, body);
}

Response enqueue_answer(state::AppState& state, const EnqueueResult& result) {
  if (result) return queued_answer(*result);
  const auto& error = result.error();
  // The mismatch sits two variants deep, so both layers are probed; any other error, routing or
  // not, becomes a 503 with its display text.
  if (const auto* routing = std::get_if<queue::routing::RoutingError>(&error.detail)) {
    if (const auto* mismatch = std::get_if<queue::routing::PaperSizeMismatch>(&routing->detail)) {
      return mismatch_answer(state, error, *mismatch);
    }
  }
  const auto display = error.display();
  handlers_log->warn("Failed to enqueue print job: {}", display);
  return error_answer(http::status::service_unavailable, display);
}

PrintDefaults print_defaults(const state::AppState& state) {
  return state.settings.read([](const state::AppSettings& s) {
    return PrintDefaults{s.default_copies, s.auto_cut_mode};
  });
}

std::string_view header_value(const RequestHeader& header, http::field field) {
  // Beast gives an empty view for a missing field, so a request without a content type ends up
  // refused for its boundary. The result points into the header and must not outlive it.
  const auto value = header[field];
  return {value.data(), value.size()};
}

// The request body, its bytes counted against the upload's reservation as they arrive. A body of
// unknown length reserves twice what it has brought: the photo's buffer grows by doubling.
class BudgetedBody : public BodySource {
 public:
  BudgetedBody(BodySource& inner, UploadBudget::Reservation& reservation, bool length_declared)
      : inner_(inner), reservation_(reservation), length_declared_(length_declared) {}

  boost::asio::awaitable<Result<std::span<const std::uint8_t>>> read_some() override {
    // Once the budget is exceeded every later read fails at once, without touching the inner body.
    if (over_budget_) co_return Err{std::string(UploadsBusyMessage)};
    auto piece = co_await inner_.read_some();
    if (!piece) co_return piece;
    read_ += piece->size();
    // The argument is the new total, not an increment. With no declared length, 3 MB read asks for
    // 6 MB; with one, handle_print has already reserved the declared total.
    if (!reservation_.grow_to(length_declared_ ? read_ : 2 * read_)) {
      over_budget_ = true;
      co_return Err{std::string(UploadsBusyMessage)};
    }
    co_return piece;
  }

  std::optional<std::uint64_t> remaining_hint() const override { return inner_.remaining_hint(); }
  bool over_budget() const { return over_budget_; }

 private:
  BodySource& inner_;
  UploadBudget::Reservation& reservation_;
  bool length_declared_;
  std::uint64_t read_ = 0;
  bool over_budget_ = false;
};

}  // namespace

model::Json to_json(const PrintResponse& response) {
  model::Json body = model::Json::object();
  body["success"] = response.success;
  body["status"] = response.status;
  const auto put = [&body](const char* key, const std::optional<std::string>& value) {
    if (value) body[key] = *value;
  };
  put("job_id", response.job_id);
  put("assigned_printer", response.assigned_printer);
  put("message", response.message);
  put("error_code", response.error_code);
  put("required_paper_size", response.required_paper_size);
  put("available_printers", response.available_printers);
  return body;
}

boost::asio::awaitable<Response> handle_print(const ApiContext& api, const boost::asio::any_io_executor& blocking,
                                              UploadBudget& uploads, Request& request) {
  // Taken from the head now: a chunked body's trailers are merged into the same header fields.
  auto client = server::client_address(request.header, request.peer);
  // Checked before anything is reserved or read, so a request of the wrong type costs no upload
  // memory.
  const auto boundary = form_data_boundary(header_value(request.header, http::field::content_type));
  if (!boundary) {
    co_return text_response(http::status::bad_request, "Invalid `boundary` for `multipart/form-data` request");
  }

  // Declared ahead of the body that refers to it and alive until the coroutine ends, so it still
  // covers the photo while that is being enqueued.
  UploadBudget::Reservation reservation(uploads);
  const auto declared = request.body.remaining_hint();
  if (declared && !reservation.grow_to(*declared)) {
    handlers_log->warn("Upload refused: {} bytes do not fit in the memory left for uploads", *declared);
    co_return error_answer(http::status::service_unavailable, std::string(UploadsBusyMessage));
  }
  BudgetedBody body(request.body, reservation, declared.has_value());

  // A part that fails to read leaves the earlier value; a failing form ends the reading, and the
  // job is built from what was collected until then.
  MultipartReader reader(body, *boundary);
  PrintRequestForm form;
  for (;;) {
    auto part = co_await reader.next_part();
    if (!part) break;
    const PartRole role = classify_part(*part, form.photo.has_value());
    if (role == PartRole::Photo) {
      take_photo_name(form, *part);
      auto bytes = co_await reader.read_bytes(true);
      if (bytes) form.photo = std::move(*bytes);
    } else if (role != PartRole::Ignored) {
      auto text = co_await reader.read_text();
      if (text) apply_option(form, role, std::move(*text));
    }
  }
  // Must precede the photo check: a photo cut short by the budget would otherwise be reported as
  // missing, and one followed by a cut-off option would be printed without that option.
  if (body.over_budget()) {
    handlers_log->warn("Upload refused: the memory for uploads in flight ran out while it arrived");
    co_return error_answer(http::status::service_unavailable, std::string(UploadsBusyMessage));
  }
  if (!form.photo || form.photo->empty()) {
    co_return error_answer(http::status::bad_request, "Missing or empty 'file' field in multipart form");
  }
  // The defaults are read now, after the upload, so settings changed while it arrived apply.
  auto job = build_print_job(form, std::move(client), print_defaults(api.state));
  // Owns the job and the photo, since the work is handed to another executor; the queue is only
  // referenced. The call moves the job out, so it can run just once, and form.photo is spent from
  // here on.
  auto enqueue = [&queue = api.queue, job = std::move(job), photo = std::move(*form.photo)]() mutable {
    return queue.enqueue(std::move(job), photo);
  };
  const EnqueueResult result = co_await run_blocking(blocking, enqueue);
  co_return enqueue_answer(api.state, result);
}

}  // namespace tavrin::server::handlers
