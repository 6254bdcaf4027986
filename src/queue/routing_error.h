#pragma once

// Why routing found no printer for a job. The queue manager keeps the variant (a paper-size
// mismatch carries what the booth's answer needs); everyone else shows the display text.

#include <string>
#include <variant>

#include "model/enums.h"

namespace tavrin::queue::routing {

struct PrinterNotFound {
  std::string message;
  bool operator==(const PrinterNotFound&) const = default;
};
struct PrinterDisabled {
  std::string message;
  bool operator==(const PrinterDisabled&) const = default;
};
struct PrinterOffline {
  std::string message;
  bool operator==(const PrinterOffline&) const = default;
};
struct HardwareFault {
  std::string printer;  // the printer's alias
  std::string details;
  model::PrinterState state = model::PrinterState::Error;
  bool operator==(const HardwareFault&) const = default;
};
struct PaperSizeMismatch {
  std::string required;   // label of the job's size
  std::string available;  // printer_size_labels of the printers considered
  bool operator==(const PaperSizeMismatch&) const = default;
};
struct NoPrintersAvailable {
  std::string message;
  bool operator==(const NoPrintersAvailable&) const = default;
};
struct FailoverExhausted {
  std::string primary;
  std::string fallbacks;
  bool operator==(const FailoverExhausted&) const = default;
};
struct PoolEmpty {
  bool operator==(const PoolEmpty&) const = default;
};
struct InvalidTarget {
  std::string message;
  bool operator==(const InvalidTarget&) const = default;
};

struct RoutingError {
  std::variant<PrinterNotFound, PrinterDisabled, PrinterOffline, HardwareFault, PaperSizeMismatch, NoPrintersAvailable,
               FailoverExhausted, PoolEmpty, InvalidTarget>
      detail;

  // The text that the queue manager, the upload handler and the logs show.
  std::string display() const;

  bool operator==(const RoutingError&) const = default;
};

inline std::string to_string(const RoutingError& error) { return error.display(); }

}  // namespace tavrin::queue::routing
