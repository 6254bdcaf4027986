#pragma once

// Limits and time-outs of one listener's connections. They guard the bridge against clients that
// are slow, stall or send too much; the defaults suit booths on a LAN.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tavrin::server {

struct ServerOptions {
  // Waiting for the first byte of the next request on an open connection.
  std::chrono::milliseconds idle_timeout{60'000};
  // From a request's first byte to the end of its header.
  std::chrono::milliseconds header_timeout{10'000};
  // One read of a request body that brings nothing.
  std::chrono::milliseconds body_read_timeout{30'000};
  // A whole request body, however steadily it trickles in (50 MiB at about 180 KB/s).
  std::chrono::milliseconds body_timeout{300'000};
  // Writing one answer.
  std::chrono::milliseconds write_timeout{30'000};
  // Reading and dropping what a client still sends after an answer that left input unread, so that
  // it sees the answer instead of a reset connection.
  std::chrono::milliseconds linger_timeout{2'000};
  // A TLS client that connects and never finishes its handshake.
  std::chrono::milliseconds handshake_timeout{10'000};
  std::uint32_t header_limit = 16 * 1024;
  // Counted on the body bytes actually read, whatever length the request declares.
  std::uint64_t body_limit = 52'428'800;
  // Bytes read from the socket at a time while a body streams in.
  std::size_t body_chunk_size = std::size_t{256} * 1024;
  // Open connections of one listener. At the cap the connection idle the longest makes room for a
  // newcomer; when none is idle, the newcomer is closed at once. Booths keep a few each.
  std::size_t max_connections = 512;
};

}  // namespace tavrin::server
