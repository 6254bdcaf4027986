#pragma once

// POST /print and /print_with_file: one photo with its print options as multipart/form-data,
// read part by part, turned into a job and handed to the queue manager. The job is stored before
// the answer goes out.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "model/strict_json.h"
#include "server/handlers.h"
#include "server/request.h"
#include "server/upload_budget.h"

namespace tavrin::server::handlers {

struct PrintResponse {
  bool success = false;
  std::string status;
  std::optional<std::string> job_id;
  std::optional<std::string> assigned_printer;
  std::optional<std::string> message;
  std::optional<std::string> error_code;
  std::optional<std::string> required_paper_size;
  std::optional<std::string> available_printers;
};

// Field order; absent fields are left out.
model::Json to_json(const PrintResponse& response);

// The answer to an upload that does not fit in the memory budget of uploads in flight.
inline constexpr std::string_view UploadsBusyMessage = "Too many uploads in progress; try again in a moment";

// Enqueueing runs on the blocking pool: it writes the job rows to SQLite. The photo's memory is
// taken from `uploads` as it arrives (all of a declared length at once); an upload that does not
// fit is answered 503. The arguments must outlive the call (the router's own).
boost::asio::awaitable<Response> handle_print(const ApiContext& api, const boost::asio::any_io_executor& blocking,
                                              UploadBudget& uploads, Request& request);

}  // namespace tavrin::server::handlers
