#pragma once

// What a route handler gets and gives.

#include <optional>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "model/strict_json.h"
#include "server/body_source.h"

namespace tavrin::server {

namespace http = boost::beast::http;

using RequestHeader = http::request_header<>;
using Response = http::response<http::string_body>;

struct Request {
  const RequestHeader& header;
  // The connection's peer; both listeners hand it to every request.
  std::optional<boost::asio::ip::tcp::endpoint> peer;
  BodySource& body;
};

// Compact JSON with `application/json`.
Response json_response(http::status status, const model::Json& body);
Response text_response(http::status status, std::string_view text);
Response empty_response(http::status status);

}  // namespace tavrin::server
