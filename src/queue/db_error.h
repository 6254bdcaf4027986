#pragma once

// The store's one error type. Its display texts are what callers show; the debug form names the
// variant first, for fatal messages and logs.

#include <cstdint>
#include <string>

#include "queue/sqlite.h"

namespace tavrin::queue::db {

struct QueueDbError {
  enum class Kind : std::uint8_t { Sqlite, Io, InvalidData, NotFound };

  Kind kind = Kind::Sqlite;
  std::string message;  // the held error's own text
  int sqlite_code = 0;  // SQLite's result code, for Sqlite

  static QueueDbError sqlite(const sqlite::Error& error);
  static QueueDbError io(std::string message);
  static QueueDbError invalid_data(std::string message);
  static QueueDbError not_found(std::string message);

  // "SQLite database error: {}", "I/O error: {}", "Invalid data in database: {}", "Record not found: {}".
  std::string display() const;
  // "Sqlite(...)", "Io(...)", "InvalidData(...)", "NotFound(...)".
  std::string debug() const;

  bool operator==(const QueueDbError&) const = default;
};

inline std::string to_string(const QueueDbError& error) { return error.display(); }

}  // namespace tavrin::queue::db
