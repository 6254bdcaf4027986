/*
 * Checks an mDNS service record piece by piece before it is handed to the Avahi daemon.
 * check_mdns_service splits the service type first, because the name-length limit is measured on
 * the split type, then checks the instance name, the host name and the TXT entries, and returns
 * the first failure. Text given to Avahi's validators is checked for UTF-8 beforehand, and Avahi's
 * own error texts are reused where one fits.
 */
#include "platform/mdns_service_check.h"

#include <avahi-common/domain.h>
#include <avahi-common/error.h>

#include "base/text.h"

namespace tavrin::platform {
namespace {

constexpr std::size_t DnsLabelMax = 63;
// One TXT string ("key=value") is preceded by a length byte.
constexpr std::size_t TxtEntryMax = 255;

// A TXT key is printable US-ASCII without "=" (RFC 6763, section 6.4).
bool is_valid_txt_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    // Bytes above 0x7f are refused whether char is signed or not: they are either negative, so
    // below 0x20, or greater than 0x7e.
    if (c < 0x20 || c > 0x7e || c == '=') return false;
  }
  return true;
}

Status avahi_error(int code) { return Err{std::string(avahi_strerror(code))}; }

}  // namespace

std::string without_final_dot(std::string_view name) {
  // Removes one dot at most, so "local.." keeps a dot.
  if (name.ends_with('.')) name.remove_suffix(1);
  return std::string(name);
}

Result<ServiceTypeParts> split_service_type(std::string_view service_type) {
  const std::string whole = without_final_dot(service_type);
  const auto first = whole.find('.');
  // The second dot separates type from domain. In "_http._tcp.local" the dots are at 5 and 10,
  // giving "_http._tcp" and "local". "_http._tcp." loses its final dot, has no second one and is
  // refused for lacking a domain.
  const auto second = first == std::string::npos ? std::string::npos : whole.find('.', first + 1);
  if (second == std::string::npos || second + 1 >= whole.size()) {
    return Err{std::string(avahi_strerror(AVAHI_ERR_INVALID_SERVICE_TYPE))};
  }
  ServiceTypeParts parts{whole.substr(0, second), whole.substr(second + 1)};
  if (!base::is_valid_utf8(whole) || !avahi_is_valid_service_type_strict(parts.type.c_str())) {
    return Err{std::string(avahi_strerror(AVAHI_ERR_INVALID_SERVICE_TYPE))};
  }
  if (!avahi_is_valid_domain_name(parts.domain.c_str())) {
    return Err{std::string(avahi_strerror(AVAHI_ERR_INVALID_DOMAIN_NAME))};
  }
  return parts;
}

Status check_service_name_len_max(std::size_t length) {
  if (length == 0 || length > DnsLabelMax) {
    return Err{"A service name length limit of " + std::to_string(length) + " is outside 1 to " +
               std::to_string(DnsLabelMax)};
  }
  return {};
}

Status check_mdns_service(const MdnsService& service, std::size_t service_name_len_max) {
  auto parts = split_service_type(service.service_type);
  if (!parts) return Err{parts.error()};
  // The service name is the first label without its leading "_".
  const auto name_length = parts->type.find('.') - 1;
  // For "_http._tcp" the dot is at 5, so the length is 4. The split has already ensured that the
  // type contains a dot and starts with "_", so the subtraction cannot wrap.
  if (name_length > service_name_len_max) {
    return Err{std::string(avahi_strerror(AVAHI_ERR_INVALID_SERVICE_TYPE)) + ": its service name is longer than " +
               std::to_string(service_name_len_max) + " characters"};
  }
  if (!base::is_valid_utf8(service.instance_name) || !avahi_is_valid_service_name(service.instance_name.c_str())) {
    return avahi_error(AVAHI_ERR_INVALID_SERVICE_NAME);
  }
  const auto host = without_final_dot(service.host_name);
  if (!base::is_valid_utf8(host) || !avahi_is_valid_fqdn(host.c_str())) return avahi_error(AVAHI_ERR_INVALID_HOST_NAME);
  for (const auto& [key, value] : service.txt) {
    if (!is_valid_txt_key(key)) return Err{"Invalid TXT key \"" + key + "\""};
    // The 1 is for "=", counted even when the value is empty. A key of 9 bytes leaves room for a
    // value of 245.
    if (key.size() + 1 + value.size() > TxtEntryMax) {
      return Err{"TXT entry \"" + key + "\" is longer than " + std::to_string(TxtEntryMax) + " bytes"};
    }
  }
  return {};
}

}  // namespace tavrin::platform
