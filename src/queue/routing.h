#pragma once

// Which configured printer, or printers, a new job goes to. Pure decisions over a snapshot of the
// pool: the only shared thing is the round-robin position, advanced atomically and only by a
// successful round-robin routing. Routing neither logs nor raises events.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/enums.h"
#include "model/paper_size.h"
#include "model/records.h"
#include "queue/routing_error.h"

namespace tavrin::queue::routing {

using Printers = std::vector<model::ConfiguredPrinter>;

// Enabled, online, no paper "out"/"jam", no ribbon "out" (any letter case), and ready, busy or
// printing. The same test decides whether the worker may print on a printer.
bool is_operational(const model::ConfiguredPrinter& printer);

// A non-blank target wins over every strategy; a blank one counts only for the targeted strategy.
// A job size of Auto or Undetermined fits every printer. Every strategy but broadcast gives exactly
// one printer. Any thread may call this; concurrent round-robin routings get distinct positions.
Result<Printers, RoutingError> route_print_job(std::atomic<std::uint64_t>& round_robin_position,
                                               std::span<const model::ConfiguredPrinter> printers,
                                               model::RoutingStrategy strategy,
                                               std::optional<std::string_view> target_printer,
                                               model::PaperSize job_size);

// Finds the target by id (exact), then alias, then system name (ASCII case ignored), then checks
// that it is enabled, online, operational and takes the job's size.
Result<Printers, RoutingError> route_targeted(std::span<const model::ConfiguredPrinter> printers,
                                              std::string_view target, model::PaperSize job_size);

// The operational printers for a size, in pool order: exact paper matches if any, else printers
// accepting every size. no_printer_message fills NoPrintersAvailable when none is operational.
Result<Printers, RoutingError> select_candidates(std::span<const model::ConfiguredPrinter> printers,
                                                 model::PaperSize job_size, std::string_view no_printer_message);

// The group's default (else first) printer when operational, else its least-busy operational
// fallback; the error text describes the unavailable primary. The group must not be empty.
Result<model::ConfiguredPrinter, std::string> failover_chain(std::span<const model::ConfiguredPrinter> group);

// "alias: label" for each printer, joined by ", ".
std::string printer_size_labels(std::span<const model::ConfiguredPrinter> printers);

}  // namespace tavrin::queue::routing
