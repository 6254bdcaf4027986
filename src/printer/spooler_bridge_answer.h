#pragma once

// The JSON answers the external spooler program writes on standard output, read strictly: the
// snake_case or PascalCase form of each key, unknown keys skipped, a key given twice, a value of
// the wrong type, a missing `success` or anything after the value make the answer unreadable.
// An array of exactly all the values, in table order, is read too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::printer::spooler_bridge {

struct SpoolerPrintResult {
  bool success = false;
  std::optional<std::string> error;
  std::optional<std::uint64_t> spooled_ms;

  bool operator==(const SpoolerPrintResult&) const = default;
};

struct SpoolerConfigureResult {
  bool success = false;
  std::optional<std::string> printer_name;
  std::optional<bool> ticket_saved;
  std::optional<std::string> error;

  bool operator==(const SpoolerConfigureResult&) const = default;
};

// Nothing when the text is not such an answer.
std::optional<SpoolerPrintResult> read_print_result(std::string_view text);
std::optional<SpoolerConfigureResult> read_configure_result(std::string_view text);

}  // namespace tavrin::printer::spooler_bridge
