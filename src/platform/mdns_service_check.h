#pragma once

// The rules by which the Avahi daemon takes a service record, checked before the record is sent:
// the D-Bus library aborts the process on a text that is not UTF-8, and a refusal found here names
// its reason more plainly than the daemon's error code.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/mdns_daemon.h"

namespace tavrin::platform {

// RFC 6335 holds service names to 15 characters; daemons start with that limit.
inline constexpr std::size_t RegularServiceNameLenMax = 15;

// A service type in the two parts the daemon takes: "_name._tcp.local." gives "_name._tcp" and
// "local".
struct ServiceTypeParts {
  std::string type;
  std::string domain;
};
Result<ServiceTypeParts> split_service_type(std::string_view service_type);

// A limit on the service-name length must leave the name within one DNS label.
Status check_service_name_len_max(std::size_t length);

Status check_mdns_service(const MdnsService& service, std::size_t service_name_len_max);

// "name.local." as the daemon takes it: without the final dot.
std::string without_final_dot(std::string_view name);

}  // namespace tavrin::platform
