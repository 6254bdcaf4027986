#pragma once

// A request body as the handlers read it: piece by piece, as it arrives.

#include <cstdint>
#include <optional>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "base/result.h"

namespace tavrin::server {

class BodySource {
 public:
  virtual ~BodySource() = default;
  // The next piece of the body, valid until the next call; empty once the body has ended. Fails
  // when the body grows past the size limit, breaks off or stalls; every later call fails too.
  virtual boost::asio::awaitable<Result<std::span<const std::uint8_t>>> read_some() = 0;
  // How many bytes may still come, when the request declared its length (never past the limit):
  // lets a reader size its buffer once instead of growing it.
  virtual std::optional<std::uint64_t> remaining_hint() const { return std::nullopt; }
};

}  // namespace tavrin::server
