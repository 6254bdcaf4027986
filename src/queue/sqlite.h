#pragma once

// A thin owning layer over the SQLite C API: a connection and a prepared statement, each released
// on every path, and strict column reads that refuse a value of the wrong storage class instead of
// letting SQLite convert it. The C header stays in the .cpp.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin::queue::sqlite {

// A failure reported by SQLite, or by a strict column read (code SQLITE_MISMATCH).
struct Error {
  int code = 0;
  std::string message;

  // SQLITE_BUSY: another connection holds what this one needed.
  bool is_busy() const;
};

template <class T>
using Result = tavrin::Result<T, Error>;

// The first failure of a series of binds (evaluated in order), or success.
Result<void> first_failure(std::initializer_list<Result<void>> results);

enum class StorageClass : std::uint8_t { Integer, Real, Text, Blob, Null };

std::string_view name(StorageClass storage_class);

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1, as in SQL. Texts are copied by SQLite; blobs are not (payloads are
  // megabytes), so their bytes must outlive the statement's run.
  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_optional_text(int index, const std::optional<std::string>& value);
  Result<void> bind_int64(int index, std::int64_t value);
  Result<void> bind_double(int index, double value);
  Result<void> bind_optional_double(int index, std::optional<double> value);
  Result<void> bind_blob(int index, std::span<const std::uint8_t> value);
  Result<void> bind_null(int index);

  // True while a result row is ready; false once the statement has run to its end.
  Result<bool> step();

  // Runs the statement to its end, discarding any rows.
  Result<void> run();

  // Columns count from 0. Each read accepts only the storage classes it names.
  int column_count() const;
  StorageClass column_class(int column) const;
  std::string_view column_name(int column) const;
  Result<std::string> column_text(int column) const;
  Result<std::optional<std::string>> column_optional_text(int column) const;  // TEXT or NULL
  Result<std::int64_t> column_int64(int column) const;
  Result<std::optional<double>> column_optional_number(int column) const;                   // REAL, INTEGER or NULL
  Result<std::optional<std::vector<std::uint8_t>>> column_optional_blob(int column) const;  // BLOB or NULL

 private:
  friend class Connection;
  Statement(sqlite3_stmt* statement, sqlite3* connection) : statement_(statement), connection_(connection) {}

  Result<void> check_bind(int rc) const;
  Error mismatch(int column, std::string_view expected) const;

  sqlite3_stmt* statement_ = nullptr;
  sqlite3* connection_ = nullptr;  // not owned: for error messages
};

// How a checkpoint treats the log: Passive copies what it can and never waits; Restart also waits
// for the writer and makes the next commit start the log from its beginning.
enum class CheckpointMode : std::uint8_t { Passive, Restart };

class Connection {
 public:
  // Opens read-write, creating the file when missing, with URI names allowed and without SQLite's
  // own connection mutex: callers serialise access themselves.
  static Result<Connection> open(const std::string& filename);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements; rows they return are ignored.
  Result<void> execute(const std::string& sql);

  // Prepares exactly one statement.
  Result<Statement> prepare(std::string_view sql);

  // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
  std::int64_t changes() const;

  // Copies the write-ahead log of the main database back into its file. SQLITE_BUSY (a Restart
  // that could not get the writer in time) is an error like any other.
  // Answers the frames the log holds (-1 when the database keeps no log).
  Result<int> checkpoint(CheckpointMode mode);

 private:
  explicit Connection(sqlite3* connection) : connection_(connection) {}
  void close();

  sqlite3* connection_ = nullptr;
};

}  // namespace tavrin::queue::sqlite
