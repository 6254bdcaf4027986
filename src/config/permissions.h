#pragma once

// The shell commands ("plugin:<plugin>|<command>") that the program's own page may call, each
// granted to the window labelled "main" only and only from a local page. The program's own
// commands are not in this list.

#include <span>
#include <string_view>

namespace tavrin::config {

inline constexpr std::string_view ShellCommandPrefix = "plugin:";

struct CommandGrant {
  bool local_only = true;             // the program's own pages; no remote address is granted
  std::string_view window_pattern{};  // a glob over window labels
};

// Every granted key, in ascending byte order.
std::span<const std::string_view> granted_command_keys();

// The grant of `key`; none when the key is not granted.
const CommandGrant* find_grant(std::string_view key);

// Whether a call of `key` from the window labelled `window_label` is carried out.
bool is_command_granted(std::string_view key, std::string_view window_label, bool from_local_page);

}  // namespace tavrin::config
