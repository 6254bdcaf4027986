/*
 * Translates between table rows and the model's job and printer records. The read functions pull
 * columns by zero-based position through a RowReader, which collects the first failure, and check
 * it once at the end; the bind functions fill parameters numbered from one. These positions must
 * agree with the column lists and the SQL that the store prepares, since nothing here checks
 * names. Unknown cut mode or status text falls back to a default, while a value of the wrong kind
 * or range fails the row.
 */
#include "queue/db_rows.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

namespace tavrin::queue::db {
namespace {

// Reads the columns of one row, keeping the first failure so that a row reads as a whole or not at all.
class RowReader {
 public:
  // Keeps a reference, so the statement must outlive the reader and stay on the same row while it
  // is read.
  explicit RowReader(const sqlite::Statement& statement) : statement_(statement) {}

  std::string text(int column) { return take(statement_.column_text(column)); }
  std::optional<std::string> optional_text(int column) { return take(statement_.column_optional_text(column)); }
  std::int64_t integer(int column) { return take(statement_.column_int64(column)); }

  // Checks the range before narrowing: 4294967296 would otherwise wrap to 0, and -1 would become
  // 4294967295. If the column could not be read, integer() has already noted the error and its 0
  // passes the check.
  std::uint32_t uint32(int column) {
    const auto value = integer(column);
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
      fail(sqlite::Error{SQLITE_MISMATCH, fmt::format("column {} ({}) holds {}, out of range 0..4294967295", column,
                                                      statement_.column_name(column), value)});
      return 0;
    }
    return static_cast<std::uint32_t>(value);
  }

  std::optional<float> optional_float(int column) {
    const auto value = take(statement_.column_optional_number(column));
    // Empty for a NULL column and also for a failed read; only error() tells them apart.
    if (!value) return std::nullopt;
    // Out of float range saturates to infinity rather than being undefined.
    if (std::isfinite(*value) && std::fabs(*value) > static_cast<double>(std::numeric_limits<float>::max())) {
      constexpr float Infinity = std::numeric_limits<float>::infinity();
      return *value > 0 ? Infinity : -Infinity;
    }
    return static_cast<float>(*value);
  }

  const std::optional<sqlite::Error>& error() const { return error_; }

 private:
  template <class T>
  T take(sqlite::Result<T> result) {
    // A failed read yields an empty value so that the caller can go on to the next column without
    // testing each one. Such a value must not be used until error() has been checked.
    if (result) return std::move(*result);
    fail(result.error());
    return T{};
  }
  void fail(sqlite::Error error) {
    // Later failures are dropped, so the error reported is that of the first bad column in reading
    // order.
    if (!error_) error_ = std::move(error);
  }

  const sqlite::Statement& statement_;
  std::optional<sqlite::Error> error_;
};

// Every float fits a double exactly, so the value comes back unchanged when optional_float narrows
// it.
std::optional<double> widen(std::optional<float> value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

// SQLite integers are signed 64-bit; a larger count is stored as the largest one rather than wrapping negative.
template <class Unsigned>
std::int64_t clamp_to_int64(Unsigned value) {
  // The comparison is made in unsigned 64-bit, so a count of 9223372036854775808 is seen as too
  // large and stored as 9223372036854775807.
  constexpr auto Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::uint64_t>(value) > Max ? std::numeric_limits<std::int64_t>::max()
                                                 : static_cast<std::int64_t>(value);
}

}  // namespace

// Text that parse_cut_mode does not know gives None instead of an error, so one odd value does not
// make a whole list unreadable.
model::CutMode cut_mode_from_row(std::string_view text) {
  return model::parse_cut_mode(text, model::CutModeAliases::StoreRow).value_or(model::CutMode::None);
}

sqlite::Result<model::PrintJob> read_job_row(const sqlite::Statement& statement) {
  RowReader row(statement);
  model::PrintJob job;
  job.id = row.text(0);
  job.assigned_printer = row.optional_text(1);
  job.client_ip = row.text(2);
  job.filename = row.text(3);
  job.copies = row.uint32(4);
  job.cut_mode = cut_mode_from_row(row.text(5));
  job.scale = row.optional_float(6);
  job.x_offset = row.optional_float(7);
  job.y_offset = row.optional_float(8);
  // Unknown status text reads as Pending. If the column itself cannot be read, the empty text also
  // gives Pending here, but the recorded error then rejects the row below.
  const auto status = model::parse_job_status(row.text(9));
  job.status = status ? *status : model::JobStatus::Pending;
  job.error_message = row.optional_text(10);
  job.retry_count = row.uint32(11);
  job.created_at = row.text(12);
  job.updated_at = row.text(13);
  job.completed_at = row.optional_text(14);
  if (row.error()) return Err{*row.error()};
  return job;
}

sqlite::Result<model::ConfiguredPrinter> read_printer_row(const sqlite::Statement& statement) {
  RowReader row(statement);
  model::ConfiguredPrinter printer;  // live fields keep their start values: online, ready, "OK", no jobs
  printer.id = row.text(0);
  printer.system_name = row.text(1);
  printer.alias = row.text(2);
  printer.paper_size = row.text(3);
  printer.cut_mode = cut_mode_from_row(row.text(4));
  printer.enabled = row.integer(5) != 0;
  printer.is_default = row.integer(6) != 0;
  // Negative counts are raised to 0 before the cast, which would otherwise turn -1 into the
  // largest unsigned value.
  const auto printed = row.integer(7);
  printer.total_printed_count = printed < 0 ? 0 : static_cast<std::uint64_t>(printed);
  printer.ticket_path = row.optional_text(8);
  if (row.error()) return Err{*row.error()};
  return printer;
}

sqlite::Result<void> bind_job_row(sqlite::Statement& statement, const model::PrintJob& job,
                                  std::span<const std::uint8_t> payload) {
  // The table has one printer column for both fields, and the assigned printer takes precedence.
  // read_job_row puts it into assigned_printer, so a job stored with only a target comes back with
  // that name as its assigned printer.
  const auto& printer = job.assigned_printer ? job.assigned_printer : job.target_printer;
  return sqlite::first_failure({
      statement.bind_text(1, job.id),
      statement.bind_optional_text(2, printer),
      statement.bind_text(3, job.client_ip),
      statement.bind_text(4, job.filename),
      statement.bind_int64(5, job.copies),
      statement.bind_text(6, model::as_str(job.cut_mode)),
      statement.bind_optional_double(7, widen(job.scale)),
      statement.bind_optional_double(8, widen(job.x_offset)),
      statement.bind_optional_double(9, widen(job.y_offset)),
      statement.bind_text(10, model::as_str(job.status)),
      statement.bind_optional_text(11, job.error_message),
      statement.bind_int64(12, job.retry_count),
      statement.bind_text(13, job.created_at),
      statement.bind_text(14, job.updated_at),
      statement.bind_optional_text(15, job.completed_at),
      statement.bind_blob(16, payload),
  });
}

sqlite::Result<void> bind_printer_row(sqlite::Statement& statement, const model::ConfiguredPrinter& printer,
                                      std::size_t sort_order, std::string_view now) {
  // The numbers follow UpsertPrinterSql, where sort_order is second, and not the order in which
  // read_printer_row reads. An absent printed count is stored as 0 and so reads back as 0.
  return sqlite::first_failure({
      statement.bind_text(1, printer.id),
      statement.bind_int64(2, clamp_to_int64(sort_order)),
      statement.bind_text(3, printer.system_name),
      statement.bind_text(4, printer.alias),
      statement.bind_text(5, printer.paper_size),
      statement.bind_text(6, model::as_str(printer.cut_mode)),
      statement.bind_int64(7, printer.enabled ? 1 : 0),
      statement.bind_int64(8, printer.is_default ? 1 : 0),
      statement.bind_int64(9, clamp_to_int64(printer.total_printed_count.value_or(0))),
      statement.bind_optional_text(10, printer.ticket_path),
      statement.bind_text(11, now),
      statement.bind_text(12, now),
  });
}

}  // namespace tavrin::queue::db
