#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrin::base {

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace tavrin::base
