#pragma once

#include <string_view>

#include "model/strict_json.h"

namespace tavrin::state {

// The UI events the core raises.
namespace events {
inline constexpr std::string_view ServerStatusChanged = "server-status-changed";
inline constexpr std::string_view PrinterStatusUpdated = "printer-status-updated";
inline constexpr std::string_view QueueUpdated = "queue-updated";
inline constexpr std::string_view PrintJobReceived = "print-job-received";
inline constexpr std::string_view PrintJobUpdated = "print-job-updated";
inline constexpr std::string_view ActivityLog = "activity-log";
inline constexpr std::string_view LastPrintUpdated = "last-print-updated";
inline constexpr std::string_view ConnectedClientsChanged = "connected-clients-changed";
inline constexpr std::string_view TotalPrintsUpdated = "total-prints-updated";
}  // namespace events

// Where UI events go: the desktop shell's window, or a recorder in tests.
//
// `emit` is called with locks of the state held (the job list, the last print), so an
// implementation must only queue the event for delivery on its own thread: it must not block,
// and must never call back into the state.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, model::Json payload) = 0;
};

}  // namespace tavrin::state
