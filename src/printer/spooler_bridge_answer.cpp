/*
 * Turns the text of a finished spooler run into a typed answer, or into nothing when it cannot be
 * read. Each reader sets up a table of fields whose store functions write straight into a local
 * struct; one shared helper then parses the text as strict JSON and runs the table over it. The
 * struct is handed out only after the whole record has been read, so a half-filled one never
 * leaves.
 */
#include "printer/spooler_bridge_answer.h"

#include <array>
#include <cstdint>
#include <span>

#include "model/strict_json.h"

namespace tavrin::printer::spooler_bridge {
namespace {

using model::FieldReader;
using model::FieldStore;
using model::Json;

// The returned function holds a reference to `target`, so it must not be used after the target is
// gone. A JSON null stores nothing, so the target stays empty.
FieldStore optional_u64_into(std::optional<std::uint64_t>& target) {
  return [&target](const Json& v) -> Status {
    if (v.is_null()) return {};
    auto read = model::read_unsigned(v, UINT64_MAX, "u64");
    if (!read) return Err{read.error()};
    target = *read;
    return {};
  };
}

FieldStore optional_bool_into(std::optional<bool>& target) {
  return [&target](const Json& v) -> Status {
    if (v.is_null()) return {};
    auto read = model::read_bool(v);
    if (!read) return Err{read.error()};
    target = *read;
    return {};
  };
}

// An array must hold every field: the program writes all of them or writes an object.
bool reads_as(std::string_view text, std::span<const FieldReader> fields, std::string_view name) {
  auto parsed = model::parse_strict_json(text);
  return parsed && model::read_record(*parsed, fields, name, fields.size());
}

}  // namespace

std::optional<SpoolerPrintResult> read_print_result(std::string_view text) {
  SpoolerPrintResult r;
  // The table refers to members of `r`, so `r` must be declared first and stay in place until
  // reads_as returns.
  const std::array<FieldReader, 3> fields{{
      {"success", "Success", true, model::bool_into(r.success)},
      {"error", "Error", false, model::optional_text_into(r.error)},
      {"spooled_ms", "SpooledMs", false, optional_u64_into(r.spooled_ms)},
  }};
  if (!reads_as(text, fields, "SpoolerPrintResult")) return std::nullopt;
  return r;
}

std::optional<SpoolerConfigureResult> read_configure_result(std::string_view text) {
  SpoolerConfigureResult r;
  const std::array<FieldReader, 4> fields{{
      {"success", "Success", true, model::bool_into(r.success)},
      {"printer_name", "PrinterName", false, model::optional_text_into(r.printer_name)},
      {"ticket_saved", "TicketSaved", false, optional_bool_into(r.ticket_saved)},
      {"error", "Error", false, model::optional_text_into(r.error)},
  }};
  if (!reads_as(text, fields, "SpoolerConfigureResult")) return std::nullopt;
  return r;
}

}  // namespace tavrin::printer::spooler_bridge
