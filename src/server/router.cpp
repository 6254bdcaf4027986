/*
 * Answers each request by matching its method and path against a fixed table and running the
 * handler found. handle wraps that: it answers OPTIONS itself, records the client, turns
 * exceptions into a 500, then adds the cross-origin headers and logs the latency. route does the
 * lookup and picks where the handler runs, inline or on the blocking executor. The upload budget
 * is one object shared by all print requests of the router, and must not be null.
 */
#include "server/router.h"

#include <array>
#include <chrono>
#include <string_view>

#include "base/logging.h"
#include "server/blocking.h"
#include "server/client_address.h"
#include "server/cors.h"
#include "server/handlers.h"
#include "server/print_upload.h"

namespace tavrin::server::router {

namespace {
const base::NamedLogger server_log{"app_lib::server"};
}  // namespace
namespace {

enum class Handler { Ping, Status, Printers, Print, Queue };

struct Route {
  http::verb method;
  std::string_view path;
  Handler handler;
};

constexpr std::array<Route, 7> Routes{{
    {http::verb::get, "/ping", Handler::Ping},
    {http::verb::get, "/api/ping", Handler::Ping},
    {http::verb::get, "/api/status", Handler::Status},
    {http::verb::get, "/api/printers", Handler::Printers},
    {http::verb::post, "/print", Handler::Print},
    {http::verb::post, "/print_with_file", Handler::Print},
    {http::verb::get, "/api/queue", Handler::Queue},
}};

// The path of a request target: origin form without its query, or the path of an absolute form.
std::string_view target_path(std::string_view target) {
  if (const auto scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
    const auto path = target.find('/', scheme + 3);
    target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
  }
  return target.substr(0, target.find_first_of("?#"));
}

}  // namespace

Router::Router(handlers::ApiContext api, Executors executors, std::shared_ptr<UploadBudget> uploads)
    : api_(api), executors_(std::move(executors)), uploads_(std::move(uploads)) {}

std::shared_ptr<Router> create_router(handlers::ApiContext api, Executors executors,
                                      std::shared_ptr<UploadBudget> uploads) {
  return std::make_shared<Router>(api, std::move(executors), std::move(uploads));
}

boost::asio::awaitable<Response> Router::handle(Request& request) {
  const auto started = std::chrono::steady_clock::now();
  const auto& header = request.header;
  server_log->debug("request {} {} HTTP/{}.{}", std::string_view(header.method_string()),
                    std::string_view(header.target()), header.version() / 10, header.version() % 10);

  Response response;
  // Every OPTIONS request ends here, whatever its path, without being routed or counted as a
  // client.
  if (header.method() == http::verb::options) {
    response = preflight_response();
  } else {
    try {
      // Runs before the lookup, so a client that asks for an unknown path is recorded too; an
      // exception here becomes a 500.
      track_client(request);
      response = co_await route(request);
    } catch (const std::exception& e) {
      server_log->error("request {} {} failed: {}", std::string_view(header.method_string()),
                        std::string_view(header.target()), e.what());
      response = text_response(http::status::internal_server_error, "Internal Server Error");
    }
    // Placed after the catch so that the 500 carries these headers too; without them a browser
    // would hide the answer from a cross-origin page.
    add_cors_headers(response);
  }
  add_private_network_header(response);

  const auto latency = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const auto status = response.result_int();
  if (status >= 500) {
    server_log->error("response failed: status {} after {:.1f} ms", status, latency);
  } else {
    server_log->debug("response ready: status {} after {:.1f} ms", status, latency);
  }
  co_return response;
}

void Router::track_client(const Request& request) {
  const auto address = client_address(request.header, request.peer);
  // An empty first item counts as a client that told us nothing; no later source stands in.
  if (!address.empty()) api_.state.register_client(address);
}

boost::asio::awaitable<Response> Router::route(Request& request) {
  const auto path = target_path(request.header.target());
  // HEAD has no rows of its own and takes the GET handler's path through the switch.
  const auto method = request.header.method() == http::verb::head ? http::verb::get : request.header.method();
  // Points into the static table, so it stays valid across the co_await below.
  const Route* found = nullptr;
  bool path_known = false;
  for (const auto& candidate : Routes) {
    if (candidate.path != path) continue;
    path_known = true;
    if (candidate.method == method) found = &candidate;
  }
  // An unknown path gets 404, a known one with the wrong method 405: POST to /ping is told
  // "GET,HEAD", GET to /print "POST".
  if (found == nullptr) {
    if (!path_known) co_return empty_response(http::status::not_found);
    // Every path has exactly one method; a GET path also answers HEAD.
    auto response = empty_response(http::status::method_not_allowed);
    const bool is_get_path = std::any_of(Routes.begin(), Routes.end(),
                                         [&](const Route& r) { return r.path == path && r.method == http::verb::get; });
    response.set(http::field::allow, is_get_path ? "GET,HEAD" : "POST");
    co_return response;
  }
  // Each answer is awaited into a named local: g++ 12 mishandles objects created in the same full
  // expression as a co_await.
  Response response;
  switch (found->handler) {
    case Handler::Ping: response = handlers::handle_ping(); break;
    // These read the shared lists, whose writers may hold them across a short store write: the
    // blocking pool waits for that, never an I/O thread.
    case Handler::Status: {
      auto status = [api = api_] { return handlers::handle_status(api); };
      response = co_await run_blocking(executors_.blocking, status);
      break;
    }
    case Handler::Printers: {
      auto printers = [&state = api_.state] { return handlers::handle_printers(state); };
      response = co_await run_blocking(executors_.blocking, printers);
      break;
    }
    case Handler::Queue: response = co_await handlers::handle_queue(api_.queue, executors_.blocking); break;
    case Handler::Print:
      // Reads the body through the reference, so request must live until this await ends; only the
      // enqueue step goes to the blocking executor.
      response = co_await handlers::handle_print(api_, executors_.blocking, *uploads_, request);
      break;
  }
  co_return response;
}

}  // namespace tavrin::server::router
