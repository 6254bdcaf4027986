/*
 * Forwards to the base conversion, so both names give identical text.
 */
#include "server/lossy_utf8.h"

#include "base/utf8.h"

namespace tavrin::server {

std::string lossy_utf8(std::string_view bytes) { return base::lossy_utf8(bytes); }

}  // namespace tavrin::server
