/*
 * Wraps SQLite connections and prepared statements in move-only owners and reports SQLite's
 * failures as values carrying the code and message. A connection prepares a statement; the caller
 * binds its parameters, steps it, and reads columns while a row is ready. Column reads check the
 * storage class first, so a value of the wrong kind becomes an error instead of being converted.
 * Statements borrow their connection's handle for error texts, while each owner releases its own
 * handle when destroyed.
 */
#include "queue/sqlite.h"

#include <array>
#include <cstddef>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

namespace tavrin::queue::sqlite {
namespace {

// SQLITE_TRANSIENT spelled without the header's C cast: SQLite copies the value before returning.
// NOLINTNEXTLINE(performance-no-int-to-ptr): the value is SQLite's own sentinel, never dereferenced
const sqlite3_destructor_type CopyValue = reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));

// SQLite keeps only the latest message per connection, so this must run before another call on
// that connection. Without a connection, the generic text for the code is used.
Error last_error(sqlite3* connection, int rc) {
  const char* message = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
  return Error{rc, message != nullptr ? message : sqlite3_errstr(rc)};
}

StorageClass storage_class_of(int type) {
  switch (type) {
    case SQLITE_INTEGER: return StorageClass::Integer;
    case SQLITE_FLOAT: return StorageClass::Real;
    case SQLITE_TEXT: return StorageClass::Text;
    case SQLITE_BLOB: return StorageClass::Blob;
    default: return StorageClass::Null;
  }
}

// Only whitespace counts as blank: a comment or a second semicolon after a statement does not.
// Empty text is blank.
bool is_blank(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

}  // namespace

// The list is built before this runs, so every bind has been attempted even when the first one
// failed.
Result<void> first_failure(std::initializer_list<Result<void>> results) {
  for (const auto& result : results) {
    if (!result) return Err{result.error()};
  }
  return {};
}

// The names follow the declaration order of StorageClass, whose values index them: Blob is 3 and
// gives "BLOB". Reordering the enum means reordering this array.
std::string_view name(StorageClass storage_class) {
  static constexpr std::array<std::string_view, 5> Names = {"INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
  return Names.at(static_cast<std::size_t>(storage_class));
}

// ---- Statement

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), connection_(other.connection_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test, self-assignment would finalise the handle and then keep the dangling
  // pointer.
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    connection_ = other.connection_;
  }
  return *this;
}

// Finalising a null handle does nothing, so a moved-from statement can be destroyed normally.
Statement::~Statement() { sqlite3_finalize(statement_); }

Result<void> Statement::check_bind(int rc) const {
  if (rc == SQLITE_OK) return {};
  return Err{last_error(connection_, rc)};
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  // A null pointer would bind NULL, not the empty text.
  const char* data = value.data() != nullptr ? value.data() : "";
  // The length is passed explicitly, so the view needs no terminating zero.
  return check_bind(sqlite3_bind_text64(statement_, index, data, value.size(), CopyValue, SQLITE_UTF8));
}

// An absent value is stored as NULL, while a present but empty string is stored as empty text.
Result<void> Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(statement_, index, value));
}

Result<void> Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(statement_, index, value));
}

Result<void> Statement::bind_optional_double(int index, std::optional<double> value) {
  return value ? bind_double(index, *value) : bind_null(index);
}

Result<void> Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  // An empty span may have no data pointer, which SQLite would store as NULL.
  if (value.empty()) return check_bind(sqlite3_bind_zeroblob(statement_, index, 0));
  // SQLITE_STATIC: see the header.
  return check_bind(sqlite3_bind_blob64(statement_, index, value.data(), value.size(), nullptr));
}

Result<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(statement_, index)); }

// Callers should stop at the first false: by default, SQLite resets a finished statement on the
// next step and runs it again.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err{last_error(connection_, rc)};
}

// Rows are stepped past rather than stopping at the first, because a statement is complete only
// once SQLite reports it done.
Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return Err{row.error()};
    if (!*row) return {};
  }
}

int Statement::column_count() const { return sqlite3_column_count(statement_); }

// Meaningful only while a row is ready, and to be asked before a read that could convert the
// value.
StorageClass Statement::column_class(int column) const {
  return storage_class_of(sqlite3_column_type(statement_, column));
}

std::string_view Statement::column_name(int column) const {
  const char* text = sqlite3_column_name(statement_, column);
  // SQLite may return null here, from which a string_view must not be built.
  return text != nullptr ? std::string_view(text) : std::string_view("?");
}

// Gives, for example, "column 2 (copies) holds TEXT, expected INTEGER".
Error Statement::mismatch(int column, std::string_view expected) const {
  return Error{SQLITE_MISMATCH, fmt::format("column {} ({}) holds {}, expected {}", column, column_name(column),
                                            name(column_class(column)), expected)};
}

Result<std::string> Statement::column_text(int column) const {
  if (column_class(column) != StorageClass::Text) return Err{mismatch(column, "TEXT")};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The byte count is asked after the text, so it describes the UTF-8 form just returned. Passing
  // it on keeps embedded zero bytes.
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
  return text != nullptr ? std::string(text, size) : std::string();
}

Result<std::optional<std::string>> Statement::column_optional_text(int column) const {
  // NULL is tested first because column_text would refuse it as a mismatch.
  if (column_class(column) == StorageClass::Null) return std::optional<std::string>();
  auto text = column_text(column);
  if (!text) return Err{text.error()};
  return std::optional<std::string>(std::move(*text));
}

// A TEXT value "42" is refused, not parsed.
Result<std::int64_t> Statement::column_int64(int column) const {
  if (column_class(column) != StorageClass::Integer) return Err{mismatch(column, "INTEGER")};
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

Result<std::optional<double>> Statement::column_optional_number(int column) const {
  switch (column_class(column)) {
    case StorageClass::Null: return std::optional<double>();
    case StorageClass::Real: return std::optional<double>(sqlite3_column_double(statement_, column));
    // Integers are widened to double, so magnitudes above 2^53 may lose their lowest digits.
    case StorageClass::Integer:
      return std::optional<double>(static_cast<double>(sqlite3_column_int64(statement_, column)));
    default: return Err{mismatch(column, "REAL or INTEGER")};
  }
}

Result<std::optional<std::vector<std::uint8_t>>> Statement::column_optional_blob(int column) const {
  using Bytes = std::vector<std::uint8_t>;
  switch (column_class(column)) {
    case StorageClass::Null: return std::optional<Bytes>();
    case StorageClass::Blob: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
      // SQLite returns a null pointer for a zero-length blob. The result is an empty vector,
      // distinct from the empty optional that stands for NULL.
      if (data == nullptr) return std::optional<Bytes>(Bytes());
      return std::optional<Bytes>(Bytes(data, data + size));
    }
    default: return Err{mismatch(column, "BLOB")};
  }
}

bool Error::is_busy() const { return code == SQLITE_BUSY; }

// ---- Connection

Result<Connection> Connection::open(const std::string& filename) {
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(filename.c_str(), &handle, flags, nullptr);
  Connection connection(handle);  // SQLite may hand out a handle even when opening failed
  // The error copies its message before the local connection is destroyed, which closes the
  // handle.
  if (rc != SQLITE_OK) return Err{last_error(handle, rc)};
  return connection;
}

Connection::Connection(Connection&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The current handle is closed before the new one is taken, otherwise it would leak.
    close();
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // close_v2 defers the close until every statement of the connection is finalised.
  if (connection_ != nullptr) sqlite3_close_v2(connection_);
  connection_ = nullptr;
}

// Execution stops at the first failing statement; earlier ones keep their effect unless the SQL
// itself wraps them in a transaction.
Result<void> Connection::execute(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error{rc, message != nullptr ? message : sqlite3_errstr(rc)};
  // SQLite allocated the message, so SQLite must free it, and only after the error has copied it.
  sqlite3_free(message);
  return Err{std::move(error)};
}

// The count is the total number of frames in the log, not the number copied. A Passive run can
// succeed while readers keep some frames from being copied.
Result<int> Connection::checkpoint(CheckpointMode mode) {
  int log_frames = 0;
  const int rc = sqlite3_wal_checkpoint_v2(
      connection_, "main", mode == CheckpointMode::Restart ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE,
      &log_frames, nullptr);
  if (rc != SQLITE_OK) return Err{last_error(connection_, rc)};
  return log_frames;
}

Result<Statement> Connection::prepare(std::string_view sql) {
  // The length is passed to SQLite as an int, so a longer text could not be described correctly.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return Err{Error{SQLITE_TOOBIG, "statement text too long"}};
  }
  sqlite3_stmt* handle = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &handle, &tail);
  Statement statement(handle, connection_);
  if (rc != SQLITE_OK) return Err{last_error(connection_, rc)};
  // Text holding only whitespace or comments prepares successfully but yields no handle.
  if (handle == nullptr) return Err{Error{SQLITE_MISUSE, "no statement in the text"}};
  // The tail points just past the first statement. "SELECT 1; " uses 9 characters and leaves a
  // blank, so it is accepted; "SELECT 1; SELECT 2" leaves " SELECT 2" and is refused, and the
  // prepared first statement is finalised without running.
  const auto used = static_cast<std::size_t>(tail - sql.data());
  if (!is_blank(sql.substr(used))) return Err{Error{SQLITE_MISUSE, "more than one statement in the text"}};
  return statement;
}

// A SELECT leaves the count untouched, so read it right after the change it should describe.
std::int64_t Connection::changes() const { return static_cast<std::int64_t>(sqlite3_changes64(connection_)); }

}  // namespace tavrin::queue::sqlite
