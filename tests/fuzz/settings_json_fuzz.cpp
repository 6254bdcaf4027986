// Feeds arbitrary text through the strict JSON layer and the readers built on it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/enums.h"
#include "model/records.h"
#include "model/strict_json.h"
#include "state/app_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = tavrin::state::AppSettings::deserialize(text);
  if (settings) {
    // Whatever was accepted must write back and read again to the same record.
    auto again = tavrin::state::AppSettings::deserialize(settings->serialize());
    if (!again || !(*again == *settings)) __builtin_trap();
  }
  if (auto parsed = tavrin::model::parse_strict_json(text)) {
    (void)tavrin::model::dump_json(*parsed);
    if (auto printer = tavrin::model::read_configured_printer(*parsed)) {
      (void)tavrin::model::dump_json(tavrin::model::to_json(*printer));
    }
    (void)tavrin::model::read_cut_mode(*parsed);
  }
  return 0;
}
