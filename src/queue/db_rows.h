#pragma once

// How print jobs and configured printers become table rows and back. Reads are strict: a value of
// the wrong storage class, or an integer out of range, fails the row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/enums.h"
#include "model/records.h"
#include "queue/sqlite.h"

namespace tavrin::queue::db {

// Every print_jobs column but payload_blob, in table order: job selects never read images.
inline constexpr std::string_view JobColumns =
    "id, printer_id, client_ip, filename, num_copies, cut_mode, scale, x_offset, y_offset, status, "
    "error_message, retry_count, created_at, updated_at, completed_at";

inline constexpr std::string_view PrinterColumns =
    "id, system_name, alias, paper_size, cut_mode, enabled, is_default, total_printed_count, ticket_path";

// "2-strip", "two_strip" and "2x6" are TwoStrip, "4x6" is FourBySix, any other text None.
model::CutMode cut_mode_from_row(std::string_view text);

// Reads the current row of a select of JobColumns.
sqlite::Result<model::PrintJob> read_job_row(const sqlite::Statement& statement);

// Reads the current row of a select of PrinterColumns; the live fields get their start values.
sqlite::Result<model::ConfiguredPrinter> read_printer_row(const sqlite::Statement& statement);

// Binds the sixteen print_jobs columns, in table order, to parameters 1..16. The payload is not
// copied: it must outlive the statement's run.
sqlite::Result<void> bind_job_row(sqlite::Statement& statement, const model::PrintJob& job,
                                  std::span<const std::uint8_t> payload);

// Binds the twelve configured_printers columns, in table order, to parameters 1..12.
sqlite::Result<void> bind_printer_row(sqlite::Statement& statement, const model::ConfiguredPrinter& printer,
                                      std::size_t sort_order, std::string_view now);

}  // namespace tavrin::queue::db
