#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/enums.h"
#include "state/event_sink.h"

namespace tavrin::queue {

// Everything one print needs, handed from the worker to the blocking print routine. The printer
// manager is the routine's own: the composition root binds it when it builds the routine.
struct PrintRequest {
  std::shared_ptr<state::EventSink> app_handle;  // empty until the shell has set one
  std::string printer_name;                      // the printer's system name
  std::optional<std::string> ticket_path;
  std::string document_name;
  std::vector<std::uint8_t> image;
  std::uint32_t copies = 1;
  model::CutMode cut_mode = model::CutMode::None;
  // The paper the printer is set up with ("Auto": whatever the photo's size implies); absent: the
  // printer's own default.
  std::optional<std::string> paper_size;
  std::optional<float> scale;
  std::optional<float> x_offset;
  std::optional<float> y_offset;
  // Requested when the worker stops: a routine that can end its print early does so, and the job,
  // left "spooling", prints again at the next start.
  std::stop_token stop;
};

// Prints one request, blocking until the printer's spooler has it: success or an error text.
// It may throw; the worker turns that into the job's failure.
using PrintRoutine = std::function<Status(const PrintRequest&)>;

}  // namespace tavrin::queue
