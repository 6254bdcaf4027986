#pragma once

#include <string>
#include <string_view>

namespace tavrin::server {

// The bytes as UTF-8 text, each maximal ill-formed sequence replaced by U+FFFD, so that form
// values from booths never fail to read and never carry broken text into the store or the UI.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tavrin::server
