#pragma once

// The gate every call from the page passes before it is dispatched: which window sent it, from
// which page, and whether that window may use the command.

#include <string_view>

#include "base/result.h"

namespace tavrin::commands {

// `window_label` is the label of the window whose view sent the call ("main"), `page_url` the
// address of the page that sent it, `command` the name as sent. Fails with the text the page's
// promise rejects with.
base::Result<void> check_call_allowed(std::string_view window_label, std::string_view page_url,
                                      std::string_view command);

}  // namespace tavrin::commands
