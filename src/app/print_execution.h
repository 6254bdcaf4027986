#pragma once

// What happens to a print once its printer is chosen: the external spooler program when it is
// preferred and found, else the RAW road (the photo prepared once, one spool job per copy). The
// bodies block for the whole print and run on the print worker's thread or the blocking pool.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/enums.h"
#include "platform/process_runner.h"
#include "printer/printer_manager.h"
#include "printer/spooler_bridge.h"
#include "queue/print_request.h"
#include "state/app_state.h"
#include "state/event_sink.h"

namespace tavrin::app {

// An application handle that can name the shell's resource folder implements this as well; the
// program is looked for there only then.
class ShellResourceFolder {
 public:
  virtual ~ShellResourceFolder() = default;
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
};

// What the bodies need from the machine. Shared by every print; read only.
struct PrintHost {
  std::shared_ptr<platform::ProcessRunner> runner;
  std::optional<std::filesystem::path> executable_dir;  // the running program's folder
  std::filesystem::path working_dir;
  std::filesystem::path temp_dir;  // where the program's temporary image goes
  printer::spooler_bridge::PrintTimeLimit print_time_limit = printer::spooler_bridge::DefaultPrintTimeLimit;
};

// This process: the POSIX runner, its own folder, the working and temporary folders.
PrintHost system_print_host();

// The bridge's view of the host for one call with this application handle.
printer::spooler_bridge::SpoolerHost spooler_host(const PrintHost& host,
                                                  const std::shared_ptr<state::EventSink>& app_handle);

// The calibration print's document name.
inline constexpr std::string_view CalibrationDocumentName = "Tavrin Calibration Test Print";

// Prints one queued job; the answer comes unchanged from the road taken. A stop requested through
// the request kills a running external program, and the print then fails with its stop text.
Status print_job_blocking(const PrintHost& host, printer::PrinterManager& manager, const queue::PrintRequest& request);

// Renders the calibration page, shows it as the last print (before printing, so the preview
// changes even when printing fails), and prints one copy by the same choice of road.
Status test_print_blocking(const PrintHost& host, const std::shared_ptr<state::EventSink>& app_handle,
                           state::AppState& state, printer::PrinterManager& manager, std::string_view printer_name,
                           model::CutMode cut_mode, const std::optional<std::string>& ticket_path);

// The program's configure dialog; `centre` places it over the main window (empty when there is
// no window to centre on).
struct ConfigureRequest {
  std::uint32_t printer_num = 0;
  std::optional<std::string> printer_name;
  std::filesystem::path output_path;
  printer::spooler_bridge::DialogCentring centre;
};
Result<printer::spooler_bridge::ConfigureOutcome> configure_spooler_blocking(
    const PrintHost& host, const std::shared_ptr<state::EventSink>& app_handle, const ConfigureRequest& request);

// The print worker's routine over `manager`.
queue::PrintRoutine make_print_routine(std::shared_ptr<const PrintHost> host,
                                       std::shared_ptr<printer::PrinterManager> manager);

}  // namespace tavrin::app
