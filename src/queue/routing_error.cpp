/*
 * Turns each kind of routing failure into the one-line text shown to people. display() hands the
 * stored variant to a visitor, which picks the sentence for the alternative held and fills in its
 * fields.
 */
#include "queue/routing_error.h"

#include <fmt/format.h>

namespace tavrin::queue::routing {
namespace {

// There is no catch-all overload, so a new alternative in RoutingError needs its own overload here
// before std::visit compiles.
struct Display {
  std::string operator()(const PrinterNotFound& e) const { return fmt::format("Printer not found: {}", e.message); }
  std::string operator()(const PrinterDisabled& e) const { return fmt::format("Printer disabled: {}", e.message); }
  std::string operator()(const PrinterOffline& e) const { return fmt::format("Printer offline: {}", e.message); }
  std::string operator()(const HardwareFault& e) const {
    return fmt::format("Printer '{}' hardware fault ({}): {}", e.printer, model::display_name(e.state), e.details);
  }
  std::string operator()(const PaperSizeMismatch& e) const {
    // With required "4x6" and available "Booth: 5x7", the text reads "your photo is 4x6, while the
    // active printer is set to Booth: 5x7".
    return fmt::format(
        "Paper size doesn't match: your photo is {}, while the active printer is set to {}. Change Accepted Paper "
        "Size in TavrinPrint Assistant or set it to Auto (Accept All Sizes).",
        e.required, e.available);
  }
  std::string operator()(const NoPrintersAvailable& e) const {
    return fmt::format("No printers available: {}", e.message);
  }
  std::string operator()(const FailoverExhausted& e) const {
    return fmt::format("Failover exhausted. Primary: {}. Fallbacks: {}", e.primary, e.fallbacks);
  }
  std::string operator()(const PoolEmpty&) const {
    return "Printer pool is empty. Please configure at least one printer.";
  }
  std::string operator()(const InvalidTarget& e) const { return fmt::format("Invalid target: {}", e.message); }
};

}  // namespace

std::string RoutingError::display() const { return std::visit(Display{}, detail); }

}  // namespace tavrin::queue::routing
