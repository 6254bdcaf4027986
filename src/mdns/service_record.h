#pragma once

// The DNS-SD record of the bridge: its service type and the TXT pairs that tell a booth station
// what the bridge is and which endpoints its API has.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/mdns_daemon.h"

namespace tavrin::mdns {

inline constexpr std::string_view ServiceType = "_tavrinprint-assistant._tcp.local.";

// The seven TXT pairs. Their order in the record is not part of the contract: clients look values
// up by key.
std::map<std::string, std::string> build_txt_properties(const std::string& instance_name);

// The record of the bridge's HTTP port under that instance and host name.
platform::MdnsService build_service_record(const std::string& instance_name, const std::string& host_name,
                                           std::uint16_t port);

}  // namespace tavrin::mdns
