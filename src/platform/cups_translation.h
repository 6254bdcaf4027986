#pragma once

// How CUPS's view of a queue becomes the spooler words of spool_api.h. Pure functions on plain
// values (no CUPS types), so the tables are tested without a scheduler.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spool_api.h"

namespace tavrin::platform::cups {

// printer-state values.
inline constexpr int StateIdle = 3;
inline constexpr int StateProcessing = 4;
inline constexpr int StateStopped = 5;

// What the scheduler says about one queue.
struct QueueFacts {
  int state = StateIdle;             // printer-state
  std::vector<std::string> reasons;  // printer-state-reasons keywords
  bool accepting_jobs = true;        // printer-is-accepting-jobs
  bool is_default = false;
};

StatusWords translate_queue_facts(const QueueFacts& facts);

// The spool code for a failed IPP request's status (an ipp_status_t value).
std::uint32_t spool_code_for_ipp_status(int ipp_status);

// The device URI without user name and password, which the UI would otherwise show.
std::string strip_uri_credentials(std::string_view uri);

// Whether the scheduler could know a queue by this name (1 to 127 bytes; no control characters,
// space, DEL, '/', '\\', '?', '\'', '"', '#' or '@').
bool is_valid_queue_name(std::string_view name);

}  // namespace tavrin::platform::cups
