#pragma once

// The spooler's status and attribute words in the bridge's own vocabulary: a paper text, a ribbon
// text, online, ready and one printer state.

#include <cstdint>
#include <string>

#include "model/enums.h"

namespace tavrin::printer {

struct PrinterStatusInfo {
  std::string paper_status;   // "OK" or one paper condition
  std::string ribbon_status;  // "OK", "Ribbon Out" or "Ribbon Low"
  bool is_online = false;
  bool is_ready = false;  // exactly when state is Ready
  model::PrinterState state = model::PrinterState::Offline;

  bool operator==(const PrinterStatusInfo&) const = default;
};

PrinterStatusInfo map_printer_status(std::uint32_t status, std::uint32_t attributes);

}  // namespace tavrin::printer
