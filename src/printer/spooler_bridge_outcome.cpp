/*
 * Decides what a finished spooler run means. The raw output is decoded once, then one of two
 * interpreters reads it in a fixed order: the JSON answer if the child exited by itself, then the
 * exit code, then the text it left behind. The two differ on an exit code of 0 without a readable
 * answer: a print counts as done, a configuration as cancelled.
 */
#include "printer/spooler_bridge_outcome.h"

#include <fmt/format.h>

#include "base/logging.h"
#include "base/text.h"
#include "base/utf8.h"
#include "printer/spooler_bridge_command.h"

namespace tavrin::printer::spooler_bridge {
namespace {

const base::NamedLogger bridge_log("app_lib::printer::spooler_bridge");

// Trimming lets output made only of whitespace count as empty in the checks below.
std::string decoded(const std::string& bytes) {
  return std::string(base::trim_unicode_whitespace(base::lossy_utf8(bytes)));
}

bool exited_normally(const SpoolerRun& run) { return run.status.kind == platform::ExitStatus::Kind::Exited; }

}  // namespace

SpoolerRun decode_run(const platform::ProcessOutput& output) {
  return {output.status, decoded(output.standard_output), decoded(output.standard_error)};
}

Status interpret_print_run(const SpoolerRun& run, std::string_view document_name, std::string_view printer_name) {
  if (exited_normally(run)) {
    // A readable answer outranks the exit code: success with exit code 3 is still a success.
    if (auto answer = read_print_result(run.standard_output)) {
      if (answer->success) {
        const std::string ms = answer->spooled_ms ? std::to_string(*answer->spooled_ms) : "?";
        bridge_log->info("Spooled '{}' to '{}' via WPF PrintVisual in {} ms", document_name, printer_name, ms);
        return {};
      }
      if (answer->error) return Err{*answer->error};
      return Err{std::string("TavrinPrinterSpooler reported print failure")};
    }
    if (run.status.value == 0) return {};
  }
  // Reached after a signal, or after a non-zero exit without a readable answer. Standard error is
  // preferred as the error text, then standard output, then the status itself.
  const std::string status = exit_status_text(run.status);
  bridge_log->warn("TavrinPrinterSpooler print exited {}: stdout={}, stderr={}", status, run.standard_output,
                   run.standard_error);
  if (!run.standard_error.empty()) return Err{run.standard_error};
  if (!run.standard_output.empty()) return Err{run.standard_output};
  return Err{fmt::format("Spooler exited with status {}", status)};
}

Result<ConfigureOutcome> interpret_configure_run(const SpoolerRun& run) {
  if (exited_normally(run)) {
    if (auto answer = read_configure_result(run.standard_output)) {
      if (answer->success) return ConfigureOutcome::saved(std::move(*answer));
      // A refusal without any error text is taken as a cancel, as is one containing "cancel" in
      // any case, such as "Cancelled by user".
      if (!answer->error || base::ascii_lower(*answer->error).find("cancel") != std::string::npos) {
        return ConfigureOutcome::cancelled();
      }
      return Err{*answer->error};
    }
    if (run.status.value == 0) return ConfigureOutcome::cancelled();
  }
  if (!run.standard_error.empty()) return Err{run.standard_error};
  return Err{fmt::format("Print dialog exited with status {}", exit_status_text(run.status))};
}

}  // namespace tavrin::printer::spooler_bridge
