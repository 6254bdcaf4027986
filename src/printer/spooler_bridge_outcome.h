#pragma once

// What a finished run of the external spooler program means: its answer on standard output, its
// standard error and its exit status become success, an outcome or an error text.

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/process_runner.h"
#include "printer/spooler_bridge_answer.h"

namespace tavrin::printer::spooler_bridge {

struct ConfigureOutcome {
  enum class Kind { Saved, Cancelled };
  Kind kind = Kind::Cancelled;
  SpoolerConfigureResult result;  // what the program answered, when saved

  static ConfigureOutcome saved(SpoolerConfigureResult r) { return {Kind::Saved, std::move(r)}; }
  static ConfigureOutcome cancelled() { return {}; }
};

// One run's outputs decoded as UTF-8 (ill-formed bytes replaced) and trimmed.
struct SpoolerRun {
  platform::ExitStatus status;
  std::string standard_output;
  std::string standard_error;
};
SpoolerRun decode_run(const platform::ProcessOutput& output);

// A child ended by a signal never succeeds: its answer, if any, is not trusted, and the run is
// read like a non-zero exit.
Status interpret_print_run(const SpoolerRun& run, std::string_view document_name, std::string_view printer_name);
Result<ConfigureOutcome> interpret_configure_run(const SpoolerRun& run);

}  // namespace tavrin::printer::spooler_bridge
