/*
 * Builds the store's errors and renders them in two forms, display for users and debug for logs.
 * Only the factory for SQLite errors carries a result code; the others set it to 0, and display
 * leaves it out.
 */
#include "queue/db_error.h"

#include <utility>

#include <fmt/format.h>

namespace tavrin::queue::db {

QueueDbError QueueDbError::sqlite(const sqlite::Error& error) { return {Kind::Sqlite, error.message, error.code}; }
QueueDbError QueueDbError::io(std::string message) { return {Kind::Io, std::move(message), 0}; }
QueueDbError QueueDbError::invalid_data(std::string message) { return {Kind::InvalidData, std::move(message), 0}; }
QueueDbError QueueDbError::not_found(std::string message) { return {Kind::NotFound, std::move(message), 0}; }

std::string QueueDbError::display() const {
  switch (kind) {
    case Kind::Sqlite: return fmt::format("SQLite database error: {}", message);
    case Kind::Io: return fmt::format("I/O error: {}", message);
    case Kind::InvalidData: return fmt::format("Invalid data in database: {}", message);
    case Kind::NotFound: return fmt::format("Record not found: {}", message);
  }
  // Reached only if kind holds a value outside the enum.
  return message;
}

std::string QueueDbError::debug() const {
  switch (kind) {
    // The {:?} format quotes and escapes the message: code 5 with the text database is locked
    // gives Sqlite(code 5: "database is locked").
    case Kind::Sqlite: return fmt::format("Sqlite(code {}: {:?})", sqlite_code, message);
    case Kind::Io: return fmt::format("Io({:?})", message);
    case Kind::InvalidData: return fmt::format("InvalidData({:?})", message);
    case Kind::NotFound: return fmt::format("NotFound({:?})", message);
  }
  return message;
}

}  // namespace tavrin::queue::db
