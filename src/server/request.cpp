/*
 * Builds the string-body answers that handlers return, all through one builder that leaves the
 * content type out when it is empty.
 */
#include "server/request.h"

#include <string>

namespace tavrin::server {
namespace {

Response response_with(http::status status, std::string_view content_type, std::string body) {
  // 11 is Beast's form of HTTP/1.1.
  Response response{status, 11};
  if (!content_type.empty()) response.set(http::field::content_type, content_type);
  response.body() = std::move(body);
  // Sets Content-Length from the body, so it must come after the body is assigned.
  response.prepare_payload();
  return response;
}

}  // namespace

Response json_response(http::status status, const model::Json& body) {
  return response_with(status, "application/json", model::dump_json(body));
}

Response text_response(http::status status, std::string_view text) {
  return response_with(status, "text/plain; charset=utf-8", std::string(text));
}

Response empty_response(http::status status) { return response_with(status, {}, {}); }

}  // namespace tavrin::server
