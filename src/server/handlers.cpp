/*
 * Answers the read-only requests of the LAN API as JSON. Ping, status and printers are answered
 * directly on the calling thread, while the job list is read through the blocking executor and
 * awaited, so a slow read does not hold up the other connections. Only the job list has an error
 * answer here.
 */
#include "server/handlers.h"

#include "server/blocking.h"

namespace tavrin::server::handlers {

Response handle_ping() {
  model::Json body = model::Json::object();
  body["success"] = true;
  body["status"] = "success";
  return json_response(http::status::ok, body);
}

Response handle_status(const ApiContext& api) {
  model::Json body = model::Json::object();
  body["success"] = true;
  // The status members join `success` at the top level of the answer instead of forming a nested
  // object.
  model::append_members(api.state.build_server_status(api.host), body);
  return json_response(http::status::ok, body);
}

Response handle_printers(const state::AppState& state) {
  return json_response(http::status::ok, model::to_json(state.printers.copy()));
}

boost::asio::awaitable<Response> handle_queue(queue::QueueManager& queue,
                                              const boost::asio::any_io_executor& blocking) {
  auto read_jobs = [&queue] { return queue.list_jobs(); };
  auto jobs = co_await run_blocking(blocking, read_jobs);
  if (jobs) co_return json_response(http::status::ok, model::to_json(*jobs));
  // The one answer written in key order rather than field order.
  model::Json body = model::Json::object();
  body["message"] = jobs.error();
  body["status"] = "error";
  body["success"] = false;
  co_return json_response(http::status::internal_server_error, body);
}

}  // namespace tavrin::server::handlers
