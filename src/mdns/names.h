#pragma once

// The names under which the bridge is announced: the service instance (the operator's service
// name) and the host name its service record points at.

#include <string>
#include <string_view>

namespace tavrin::mdns {

// Trimmed; "." (which would split the DNS name) becomes "-"; cut to one DNS label (63 bytes) at a
// character boundary. Empty gives "TavrinPrint Assistant".
std::string sanitize_instance_name(std::string_view name);

// An ASCII DNS label (lower-case letters, digits, single hyphens) followed by ".local.": one trailing
// ".local." or ".local" is removed first; every run of other characters becomes one "-". Empty
// gives "tavrin-host.local.".
std::string sanitize_host_label(std::string_view name);

// COMPUTERNAME when set, else HOSTNAME, else "tavrin-host"; sanitised as a host label.
std::string local_host_name();

}  // namespace tavrin::mdns
