/*
 * Builds the answer to a CORS preflight request and adds the CORS headers to other answers, using
 * wildcards for origins, methods and headers.
 */
#include "server/cors.h"

namespace tavrin::server {
namespace {

constexpr std::string_view VaryValues = "origin, access-control-request-method, access-control-request-headers";

}  // namespace

Response preflight_response() {
  auto response = empty_response(http::status::ok);
  response.set(http::field::access_control_allow_origin, "*");
  response.set(http::field::access_control_allow_methods, "*");
  response.set(http::field::access_control_allow_headers, "*");
  response.set(http::field::vary, VaryValues);
  return response;
}

void add_cors_headers(Response& response) {
  response.set(http::field::access_control_allow_origin, "*");
  response.set(http::field::access_control_expose_headers, "*");
  // Inserted, not set: a Vary field that the answer already carries stays, and this one is added
  // beside it.
  response.insert(http::field::vary, VaryValues);
}

void add_private_network_header(Response& response) { response.set("access-control-allow-private-network", "true"); }

}  // namespace tavrin::server
