#include "server/client_address.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"

namespace tavrin::server {
namespace {

bool is_visible_ascii_or_tab(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

// The value of the first field with that name, when it passes the text test.
std::optional<std::string_view> usable_header(const RequestHeader& header, std::string_view name) {
  const auto it = header.find(name);
  if (it == header.end()) return std::nullopt;
  const std::string_view value(it->value().data(), it->value().size());
  if (!is_visible_ascii_or_tab(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string client_address(const RequestHeader& header, const std::optional<boost::asio::ip::tcp::endpoint>& peer) {
  if (auto forwarded = usable_header(header, "x-forwarded-for")) {
    return std::string(base::trim_unicode_whitespace(forwarded->substr(0, forwarded->find(','))));
  }
  if (auto real_ip = usable_header(header, "x-real-ip")) {
    return std::string(base::trim_unicode_whitespace(*real_ip));
  }
  if (peer) {
    // An IPv4 peer on a dual-stack socket is reported as the IPv4 address it is.
    auto address = peer->address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
      address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    }
    return address.to_string();
  }
  return "127.0.0.1";
}

}  // namespace tavrin::server
