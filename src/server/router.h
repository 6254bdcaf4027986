#pragma once

// The LAN API's request router: the seven routes, the 404 and 405 answers, and the layers every
// request passes (tracing, private-network header, CORS, client tracking). Both listeners serve
// one over the same services, so they answer alike.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "server/handlers.h"
#include "server/request.h"
#include "server/runtime.h"
#include "server/upload_budget.h"

namespace tavrin::server::router {

class Router {
 public:
  Router(handlers::ApiContext api, Executors executors, std::shared_ptr<UploadBudget> uploads);

  // Answers one request. A HEAD request gets the GET answer; the connection leaves out the body.
  // Never throws: a failing handler is answered 500.
  boost::asio::awaitable<Response> handle(Request& request);

 private:
  boost::asio::awaitable<Response> route(Request& request);
  void track_client(const Request& request);

  handlers::ApiContext api_;
  Executors executors_;
  std::shared_ptr<UploadBudget> uploads_;
};

// `uploads` is shared by every listener of the program; a router of its own gets a fresh budget.
std::shared_ptr<Router> create_router(handlers::ApiContext api, Executors executors,
                                      std::shared_ptr<UploadBudget> uploads = std::make_shared<UploadBudget>());

}  // namespace tavrin::server::router
