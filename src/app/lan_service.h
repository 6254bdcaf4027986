#pragma once

// The LAN service's start at launch: the HTTP listener on the first free port from the configured
// one, the mDNS announcement of that port, the status event that tells the window, and then the
// task that provisions the certificate and starts HTTPS on the first free port above HTTP's.

#include <boost/asio/ip/address_v4.hpp>

#include "app/core.h"
#include "server/server_options.h"

namespace tavrin::app {

// Does nothing when the settings in force do not ask for the server at start. A port in use moves
// the listener to the next free one, kept in the settings in force only (the store keeps the
// configured port). A listener that cannot start is logged and leaves the LAN service stopped; an
// announcer that cannot start is logged and the listener serves without it. HTTPS starts only
// here: a later stop and start of the server from the window brings back HTTP alone.
void auto_start_lan_service(Core& core, const server::ServerOptions& options = {},
                            const boost::asio::ip::address_v4& bind_address = boost::asio::ip::address_v4::any());

}  // namespace tavrin::app
