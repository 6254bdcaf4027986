#pragma once

// The permissive CORS policy of the LAN API and the private-network-access header: booth pages
// are served from other origins and reach the bridge on a private address.

#include "server/request.h"

namespace tavrin::server {

// The answer to every OPTIONS request: 200, empty body, the preflight headers.
Response preflight_response();

// Adds the headers that every other answer carries.
void add_cors_headers(Response& response);

// Sets `access-control-allow-private-network: true`, replacing a value set before.
void add_private_network_header(Response& response);

}  // namespace tavrin::server
