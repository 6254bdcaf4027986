#pragma once

// Printing and printer set-up through the external spooler program TavrinPrinterSpooler.exe: each
// call locates the program, runs it once as a child process, waits for it and reads its answer.
// Both calls block the calling thread for the whole run; callers run them on the blocking pool.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/enums.h"
#include "platform/process_runner.h"
#include "printer/spooler_bridge_command.h"
#include "printer/spooler_bridge_locate.h"
#include "printer/spooler_bridge_outcome.h"

namespace tavrin::printer::spooler_bridge {

// What the calls need from the host.
struct SpoolerHost {
  SpoolerSearch search;
  platform::ProcessRunner* runner = nullptr;  // never null in a call
  std::filesystem::path temp_dir;             // the system's temporary folder
  PrintTimeLimit print_time_limit = DefaultPrintTimeLimit;
};

struct SpoolerPrintRequest {
  std::vector<std::uint8_t> image;  // JPEG or PNG
  std::string document_name;
  std::string printer_name;  // the system's name of the printer
  std::optional<std::string> ticket_path;
  model::CutMode cut_mode = model::CutMode::None;
  std::uint32_t copies = 1;
  // Handed to the program as arguments, never applied to the image here.
  std::optional<float> scale;
  std::optional<float> x_offset;
  std::optional<float> y_offset;
  // A stop requested while the program prints kills it; the print then fails with StoppedText.
  std::stop_token stop;
};

inline constexpr std::string_view StoppedText = "Printing stopped: the bridge is shutting down";

// Places the program's dialog while it runs; runs on a thread of its own, reads `done` (set once
// the program has exited) and must return soon after it is set.
using DialogCentring = std::function<void(pid_t pid, const std::atomic<bool>& done)>;

struct SpoolerConfigureRequest {
  std::uint32_t printer_num = 0;
  std::optional<std::string> printer_name;
  std::filesystem::path output_path;  // where the program writes the ticket
  DialogCentring centre;              // empty: the dialog is not moved
};

// The image gets the print resolution (and a tall 2-strip photo its two-strip sheet), goes to a
// temporary file, and the program prints all copies. A run that outlasts the host's limit is
// killed and fails with "TavrinPrinterSpooler.exe timed out after {} s".
Status spooler_print(const SpoolerHost& host, SpoolerPrintRequest request);

// Waits for the operator without a limit.
Result<ConfigureOutcome> spooler_configure(const SpoolerHost& host, const SpoolerConfigureRequest& request);

}  // namespace tavrin::printer::spooler_bridge
