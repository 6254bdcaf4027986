#pragma once

#include <string_view>

namespace tavrin::shell {

// The name of the page's message handler for calls.
inline constexpr std::string_view CallHandlerName = "tavrin";

// The script run at document start in the top frame: the bridge the UI looks for
// (`__TAVRIN_BRIDGE__` with `invoke` and `listen`), the event dispatch that the shell calls with
// two JSON texts, and the title bar's drag region.
std::string_view page_script();

}  // namespace tavrin::shell
