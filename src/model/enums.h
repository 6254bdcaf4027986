#pragma once

// The four closed enumerations shared by the whole program. The codes are fixed: some callers
// compare them by order (codes 0 and 1 of JobStatus are the queued jobs, codes 0..2 of
// PrinterState the operational states).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/strict_json.h"

namespace tavrin::model {

enum class JobStatus : std::uint8_t { Pending = 0, Spooling = 1, Completed = 2, Failed = 3, Cancelled = 4 };

enum class PrinterState : std::uint8_t {
  Ready = 0,
  Busy = 1,
  Printing = 2,
  PaperOut = 3,
  RibbonOut = 4,
  CoverOpen = 5,
  Offline = 6,
  Error = 7,
};

enum class CutMode : std::uint8_t { None = 0, TwoStrip = 1, FourBySix = 2 };

enum class RoutingStrategy : std::uint8_t { Targeted = 0, RoundRobin = 1, LeastBusy = 2, Failover = 3, Broadcast = 4 };

// Canonical texts: the form in every JSON output and in the store.
std::string_view as_str(JobStatus status);
std::string_view as_str(PrinterState state);
std::string_view as_str(CutMode mode);
std::string_view as_str(RoutingStrategy strategy);

// The enumerator's name ("PaperOut"), used where a message names a printer's state.
std::string_view display_name(PrinterState state);

// ASCII-case-insensitive; fails with "Unknown job status: '<lower-cased text>'".
Result<JobStatus> parse_job_status(std::string_view text);

// Strict JSON readers: a string, or an object whose only member names the value and holds null.
Result<PrinterState> read_printer_state(const Json& value);
Result<CutMode> read_cut_mode(const Json& value);
Result<RoutingStrategy> read_routing_strategy(const Json& value);

// The places that read a cut mode from text, each with its own set of accepted texts.
enum class CutModeAliases : std::uint8_t {
  Stored,      // settings and printer records in JSON (read_cut_mode): exact texts, enumerator names too
  UploadForm,  // a booth's upload form: trimmed of Unicode white space, any ASCII letter case
  StoreRow,    // the cut_mode column of the queue store: exact texts
};

// The mode that the text names where it is read; nothing when it names none there.
std::optional<CutMode> parse_cut_mode(std::string_view text, CutModeAliases aliases);

// The same readers from JSON text.
Result<PrinterState> read_printer_state_json(std::string_view text);
Result<CutMode> read_cut_mode_json(std::string_view text);
Result<RoutingStrategy> read_routing_strategy_json(std::string_view text);

}  // namespace tavrin::model
