#pragma once

// Who sent a request, as the booths' answers and the connected-clients list name it.

#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "server/request.h"

namespace tavrin::server {

// The first item of `x-forwarded-for`, else `x-real-ip`, else the peer's address, else
// "127.0.0.1". A header is used only when its value is visible ASCII and tabs; then its trimmed
// text stands even when empty (the caller decides what an empty address means).
std::string client_address(const RequestHeader& header, const std::optional<boost::asio::ip::tcp::endpoint>& peer);

}  // namespace tavrin::server
