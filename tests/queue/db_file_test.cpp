// The store on a database file, looked at and altered through a second connection of our own:
// the schema as created, the one-time migration, strict row reads and what survives a kill.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "queue/db.h"
#include "queue/sqlite.h"
#include "store_support.h"
#include "support/temp_dir.h"

namespace tavrin::queue::db {
namespace {

using model::ConfiguredPrinter;
using model::CutMode;
using model::JobStatus;
using model::PrintJob;
using testing::job;
using testing::OldStamp;
using Rows = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Runs the store on a file in a temporary folder and works on that file from outside as well. A
// test writes through the store, then reads or spoils the same rows through a short-lived raw
// SQLite connection, and checks what the store makes of them. Both sides share nothing but the
// path, so the store can stay open meanwhile; a test about opening lets its handle go first and
// opens again. Rows are compared as text with "|" between columns. The last test moves the writing
// into a child process, kills it and reopens the file in the parent.
class QueueFileTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "queue.db"; }

  // gtest's ASSERT macros cannot be used in a function that returns a value, so a failed open is
  // recorded by EXPECT and comes back as null.
  std::shared_ptr<QueueDb> open() {
    auto opened = open_queue_db_at(path());
    EXPECT_TRUE(opened) << opened.error().display();
    return opened ? *opened : nullptr;
  }

  // A second connection to the same file, for what the store's own operations cannot do.
  void exec(const std::string& sql, std::optional<std::string> text = std::nullopt) {
    // Declared before the statement, so C++ destroys the statement first and the connection after
    // it.
    auto raw = sqlite::Connection::open(path().string());
    // A failed ASSERT in this helper ends the helper, not the calling test, which goes on with the
    // file as it was.
    ASSERT_TRUE(raw) << raw.error().message;
    auto statement = raw->prepare(sql);
    ASSERT_TRUE(statement) << sql << ": " << statement.error().message;
    // Parameter 1 is the ?1 in the SQL. Binding keeps quotes and line breaks in the text from
    // being read as SQL.
    if (text) {
      ASSERT_TRUE(statement->bind_text(1, *text));
    }
    auto done = statement->run();
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  // Every row as its columns joined by "|", NULL written as NULL.
  Rows query(const std::string& sql) {
    Rows rows;
    auto raw = sqlite::Connection::open(path().string());
    EXPECT_TRUE(raw);
    // EXPECT does not stop the function, so this return keeps a failed open from being used; the
    // caller then compares against no rows.
    if (!raw) return rows;
    auto statement = raw->prepare(sql);
    EXPECT_TRUE(statement) << sql << ": " << statement.error().message;
    if (!statement) return rows;
    while (statement->step().value()) {
      std::string row;
      for (int column = 0; column < statement->column_count(); ++column) {
        if (column > 0) row += "|";
        // Goes by the class of each stored value, not by the declared column type, so a NULL in a
        // TEXT column is told apart from an empty text.
        switch (statement->column_class(column)) {
          case sqlite::StorageClass::Integer: row += std::to_string(statement->column_int64(column).value()); break;
          case sqlite::StorageClass::Null: row += "NULL"; break;
          // Text lands here. The queries in these tests return text, integers and NULLs, so
          // nothing else is formatted.
          default: row += statement->column_optional_text(column).value().value_or("?"); break;
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  tavrin::testing::TempDir dir_;
};

TEST_F(QueueFileTest, NewDatabaseHasTheSchemaAndOnlyTheMigrationMarker) {
  ASSERT_TRUE(open());
  // The indexes SQLite makes by itself for primary keys have a NULL sql column, so the filter
  // leaves just what the schema creates by name.
  EXPECT_EQ(
      query("SELECT type, name FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type, name"),
      (Rows{"index|idx_print_jobs_created_at", "index|idx_print_jobs_printer_status", "index|idx_print_jobs_status",
            "index|idx_print_jobs_status_created", "table|app_meta", "table|configured_printers", "table|print_jobs"}));

  // One string per column in table order: name, type, NOT NULL flag, default, place in the primary
  // key. Thus "num_copies|INTEGER|1|1|0" is a required integer with default 1 outside the key.
  // Defaults come back as SQL text, so a text default keeps its quotes, as in 'none'. The name
  // notnull is quoted because it is also an SQLite operator.
  const auto columns = [&](const std::string& table) {
    return query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "') ORDER BY cid");
  };
  // The id shows 1 for NOT NULL because the schema asks for it: SQLite by itself lets a TEXT
  // primary key hold NULL.
  EXPECT_EQ(columns("print_jobs"),
            (Rows{"id|TEXT|1|NULL|1", "printer_id|TEXT|0|NULL|0", "client_ip|TEXT|1|NULL|0", "filename|TEXT|1|NULL|0",
                  "num_copies|INTEGER|1|1|0", "cut_mode|TEXT|1|'none'|0", "scale|REAL|0|NULL|0",
                  "x_offset|REAL|0|NULL|0", "y_offset|REAL|0|NULL|0", "status|TEXT|1|'pending'|0",
                  "error_message|TEXT|0|NULL|0", "retry_count|INTEGER|1|0|0", "created_at|TEXT|1|NULL|0",
                  "updated_at|TEXT|1|NULL|0", "completed_at|TEXT|0|NULL|0", "payload_blob|BLOB|0|NULL|0"}));
  EXPECT_EQ(columns("configured_printers"),
            (Rows{"id|TEXT|1|NULL|1", "sort_order|INTEGER|1|0|0", "system_name|TEXT|1|NULL|0", "alias|TEXT|1|NULL|0",
                  "paper_size|TEXT|1|'Auto'|0", "cut_mode|TEXT|1|'none'|0", "enabled|INTEGER|1|1|0",
                  "is_default|INTEGER|1|0|0", "total_printed_count|INTEGER|1|0|0", "ticket_path|TEXT|0|NULL|0",
                  "created_at|TEXT|1|NULL|0", "updated_at|TEXT|1|NULL|0"}));
  EXPECT_EQ(columns("app_meta"), (Rows{"key|TEXT|1|NULL|1", "value|TEXT|1|NULL|0"}));

  // Each entry is a column and its descending flag, 0 for ascending. The order counts: an index on
  // status then created_at can find one status and walk it by time, which the reverse order could
  // not do as directly.
  const struct {
    const char* index;
    Rows columns;
  } indexes[] = {{"idx_print_jobs_status", {"status|0"}},
                 {"idx_print_jobs_created_at", {"created_at|0"}},
                 {"idx_print_jobs_status_created", {"status|0", "created_at|0"}},
                 {"idx_print_jobs_printer_status", {"printer_id|0", "status|0"}}};
  for (const auto& index : indexes) {
    SCOPED_TRACE(index.index);
    // SQLite also lists the rowid that ends each index entry; key = 1 keeps the columns the index
    // was declared on.
    EXPECT_EQ(query(std::string("SELECT name, \"desc\" FROM pragma_index_xinfo('") + index.index +
                    "') WHERE key = 1 ORDER BY seqno"),
              index.columns);
  }

  // The marker is written although there was no printer to change, so a first open already uses up
  // the migration. The exact match also shows that no settings and no printers marker are written
  // yet.
  EXPECT_EQ(query("SELECT key, value FROM app_meta"), Rows{"migration_default_printer_auto_paper_v1|1"});
  // WAL mode is recorded in the file, so a raw connection that never asked for it reports it too.
  EXPECT_EQ(query("SELECT journal_mode FROM pragma_journal_mode"), Rows{"wal"});
  EXPECT_EQ(query("SELECT page_size FROM pragma_page_size"), Rows{"65536"});
}

TEST_F(QueueFileTest, ExistingDatabaseKeepsItsPageSize) {
  {
    auto raw = sqlite::Connection::open(path().string());
    ASSERT_TRUE(raw);
    // SQLite fixes the page size when the first content is written, so it takes the CREATE TABLE
    // to make 4096 a property of the file.
    ASSERT_TRUE(raw->execute("PRAGMA page_size = 4096; CREATE TABLE earlier (x)"));
  }
  auto db = open();
  ASSERT_TRUE(db);
  // 300000 bytes at 4096 a page need more than 73 pages, so the photo is stored and read across a
  // long chain of pages.
  const Bytes photo(300000, 0x5A);
  ASSERT_TRUE(db->insert_job(job("job-1"), photo));
  EXPECT_EQ(db->load_job_payload("job-1").value(), photo);
  EXPECT_EQ(query("SELECT page_size FROM pragma_page_size"), Rows{"4096"});
}

TEST_F(QueueFileTest, DefaultPrinterWith4x6PaperBecomesAutoOnce) {
  {
    // The block drops the store at its end, so the later open() is a real second open that runs
    // the steps of opening again.
    auto db = open();
    ConfiguredPrinter seeded;
    seeded.id = "printer-default";
    seeded.paper_size = "4x6";
    // Same paper, other id: it must stay 4x6, which shows that the migration picks its row by id
    // and not by paper size alone.
    ConfiguredPrinter other = seeded;
    other.id = "printer-2";
    ASSERT_TRUE(db->upsert_configured_printer(seeded, 0));
    ASSERT_TRUE(db->upsert_configured_printer(other, 1));
  }
  // Opened once already, with no such row yet: the database looks like one from before the marker.
  exec("DELETE FROM app_meta WHERE key = 'migration_default_printer_auto_paper_v1'");

  {
    auto db = open();
    // Rows load by sort order, so index 0 is printer-default and index 1 is printer-2.
    const auto printers = db->load_configured_printers().value();
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0].paper_size, "Auto");
    EXPECT_EQ(printers[1].paper_size, "4x6");
    // The operator sets 4x6 again.
    auto again = printers[0];
    again.paper_size = "4x6";
    ASSERT_TRUE(db->upsert_configured_printer(again, 0));
  }
  EXPECT_EQ(query("SELECT value FROM app_meta WHERE key = 'migration_default_printer_auto_paper_v1'"), Rows{"1"});
  // This open finds the marker in place and must leave the operator's choice alone.
  EXPECT_EQ(open()->load_configured_printers().value()[0].paper_size, "4x6");
}

TEST_F(QueueFileTest, JobRowOfTheWrongStorageClassFailsTheWholeRead) {
  auto db = open();
  // SQLite converts a value to the column's type only when it can. 'many' stays text and 2.5 stays
  // a real in an INTEGER column, and a blob is never converted. -1 and 4294967296 are proper
  // integers, but lie just outside what an unsigned 32-bit count can hold.
  const char* tampers[] = {
      "client_ip = X'00'",       "filename = X''",
      "num_copies = 'many'",     "num_copies = -1",
      "num_copies = 4294967296", "num_copies = 2.5",
      "retry_count = 'x'",       "scale = 'wide'",
      "created_at = X'00'",      "status = X'70656e64696e67'",
      "printer_id = X'00'",      "completed_at = X'00'",
  };
  for (const char* tamper : tampers) {
    SCOPED_TRACE(tamper);
    // A readable row beside the bad one, so that a list which merely skipped the bad row would
    // show up as a success. Being completed, it is no candidate for next_pending_job.
    ASSERT_TRUE(db->insert_job(job("job-good", "2024-01-01T00:00:00+00:00", JobStatus::Completed), Bytes{1}));
    ASSERT_TRUE(db->insert_job(job("job-bad"), Bytes{1}));
    exec(std::string("UPDATE print_jobs SET ") + tamper + " WHERE id = 'job-bad'");

    auto listed = db->list_job_rows();
    ASSERT_FALSE(listed);  // no partial list
    EXPECT_EQ(listed.error().kind, QueueDbError::Kind::Sqlite);
    // rfind with position 0 can match at the start only, so this is a test for a prefix.
    EXPECT_EQ(listed.error().display().rfind("SQLite database error: ", 0), 0u);
    // The bad row is the only pending one, unless its status itself was spoiled.
    if (std::string(tamper).rfind("status", 0) != 0) {
      // The result itself must be an error, not a success holding nothing. A blob status never
      // equals a text in SQLite, so in that case the query may find no row to fail on.
      EXPECT_FALSE(db->next_pending_job());
    }
    // The next round inserts the same two ids, which the primary key would refuse while these rows
    // exist.
    exec("DELETE FROM print_jobs");
  }
}

TEST_F(QueueFileTest, JobRowValuesMapByTheirRules) {
  auto db = open();
  // Values that are unusual but still read without error. 1e300 is past the largest float, about
  // 3.4e38, and becomes an infinity of the same sign. Status ignores case, and an unknown word
  // such as 'canceled' reads as Pending. Cut modes must match exactly, so 'TwoStrip' falls back to
  // None.
  const struct {
    const char* tamper;
    bool (*holds)(const PrintJob&);
  } cases[] = {
      {"num_copies = 4294967295", [](const PrintJob& j) { return j.copies == 4294967295u; }},
      {"num_copies = 0", [](const PrintJob& j) { return j.copies == 0; }},
      {"scale = 2", [](const PrintJob& j) { return j.scale == 2.0f; }},
      {"scale = 1e300", [](const PrintJob& j) { return j.scale && std::isinf(*j.scale) && *j.scale > 0; }},
      {"x_offset = -1e300", [](const PrintJob& j) { return j.x_offset && std::isinf(*j.x_offset) && *j.x_offset < 0; }},
      {"status = 'FAILED'", [](const PrintJob& j) { return j.status == JobStatus::Failed; }},
      {"status = 'canceled'", [](const PrintJob& j) { return j.status == JobStatus::Pending; }},
      {"cut_mode = 'two_strip'", [](const PrintJob& j) { return j.cut_mode == CutMode::TwoStrip; }},
      {"cut_mode = '2x6'", [](const PrintJob& j) { return j.cut_mode == CutMode::TwoStrip; }},
      {"cut_mode = '4x6'", [](const PrintJob& j) { return j.cut_mode == CutMode::FourBySix; }},
      {"cut_mode = 'four_by_six'", [](const PrintJob& j) { return j.cut_mode == CutMode::None; }},
      {"cut_mode = 'TwoStrip'", [](const PrintJob& j) { return j.cut_mode == CutMode::None; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tamper);
    PrintJob j = job("job-1");
    // Starts from a mode other than None, so a None read back must come from the altered text.
    j.cut_mode = CutMode::FourBySix;
    ASSERT_TRUE(db->insert_job(j, Bytes{1}));
    exec(std::string("UPDATE print_jobs SET ") + c.tamper + " WHERE id = 'job-1'");
    auto listed = db->list_job_rows();
    ASSERT_TRUE(listed) << listed.error().display();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE(c.holds(listed->front()));
    exec("DELETE FROM print_jobs");
  }

  // A status that reads as Pending is still not the exact text the queue looks for.
  ASSERT_TRUE(db->insert_job(job("job-odd"), Bytes{1}));
  exec("UPDATE print_jobs SET status = 'PENDING' WHERE id = 'job-odd'");
  EXPECT_EQ(db->list_job_rows().value().front().status, JobStatus::Pending);
  EXPECT_EQ(db->next_pending_job().value(), std::nullopt);

  // A BLOB column converts nothing, so this stays text, and the payload read refuses it.
  exec("UPDATE print_jobs SET payload_blob = 'text' WHERE id = 'job-odd'");
  EXPECT_FALSE(db->load_job_payload("job-odd"));
}

TEST_F(QueueFileTest, PrinterRowRules) {
  auto db = open();
  ConfiguredPrinter a;
  a.id = "a";
  ConfiguredPrinter b;
  b.id = "b";
  ASSERT_TRUE(db->upsert_configured_printer(a, 0));
  ASSERT_TRUE(db->upsert_configured_printer(b, 1));

  // Printer rows are more lenient than job rows: a negative count reads as 0 where a negative
  // num_copies fails, and any nonzero flag shown here, 2 or -1, is true.
  exec("UPDATE configured_printers SET total_printed_count = -5, enabled = 2, is_default = -1 WHERE id = 'a'");
  auto loaded = db->load_configured_printers().value();
  EXPECT_EQ(loaded[0].total_printed_count, 0u);
  EXPECT_TRUE(loaded[0].enabled);
  EXPECT_TRUE(loaded[0].is_default);
  EXPECT_FALSE(loaded[0].ticket_path);

  // Row a still holds its odd values, which load, so the failure can come from row b alone.
  for (const char* tamper : {"enabled = 'yes'", "alias = X'00'", "total_printed_count = 1.5"}) {
    SCOPED_TRACE(tamper);
    exec(std::string("UPDATE configured_printers SET ") + tamper + " WHERE id = 'b'");
    auto failed = db->load_configured_printers();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, QueueDbError::Kind::Sqlite);
    // Writing b again replaces the spoiled column, so the next round starts from readable rows.
    ASSERT_TRUE(db->upsert_configured_printer(b, 1));
  }
}

TEST_F(QueueFileTest, UpsertKeepsTheFirstCreatedAt) {
  auto db = open();
  ConfiguredPrinter p;
  p.id = "p";
  ASSERT_TRUE(db->upsert_configured_printer(p, 0));
  // Moves both stamps into the past. Without this, two upserts within the same instant could leave
  // equal stamps and hide which one was rewritten.
  exec(std::string("UPDATE configured_printers SET created_at = '") + OldStamp + "', updated_at = '" + OldStamp + "'");

  ASSERT_TRUE(db->upsert_configured_printer(p, 3));
  EXPECT_EQ(query("SELECT created_at FROM configured_printers"), Rows{OldStamp});
  // Checked as different, not against a set value, because the upsert takes no time from the
  // caller.
  EXPECT_NE(query("SELECT updated_at FROM configured_printers"), Rows{OldStamp});
  EXPECT_EQ(query("SELECT sort_order FROM configured_printers"), Rows{"3"});
}

TEST_F(QueueFileTest, MetadataRowsAsStored) {
  auto db = open();
  exec("INSERT INTO app_meta (key, value) VALUES ('printers_initialized', '0')");
  // The value is '0' and the answer still true: having the key is what counts, not what it holds.
  EXPECT_TRUE(db->are_printers_initialized().value());

  const std::string settings = state::AppSettings::defaults("BOOTH").serialize();
  // White space around the object is accepted. Further text after it, a cut-off object and an
  // array are not.
  const struct {
    std::string stored;
    bool loads;
  } cases[] = {
      {" \n" + settings + "\t ", true},
      {settings + " x", false},
      {"{\"port\": ", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // OR REPLACE lets the first round create the row and later rounds overwrite it.
    exec("INSERT OR REPLACE INTO app_meta (key, value) VALUES ('app_settings', ?1)", c.stored);
    auto loaded = db->load_app_settings();
    if (c.loads) {
      ASSERT_TRUE(loaded) << loaded.error().display();
      EXPECT_EQ(*loaded, state::AppSettings::defaults("BOOTH"));
      continue;
    }
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, QueueDbError::Kind::InvalidData);
    EXPECT_EQ(loaded.error().display().rfind("Invalid data in database: Settings parse failed: ", 0), 0u)
        << loaded.error().display();
    EXPECT_EQ(query("SELECT value FROM app_meta WHERE key = 'app_settings'"), Rows{c.stored});  // left as it was
  }

  // Here the storage class is wrong, not the content, so the error kind is Sqlite; InvalidData is
  // for text that was read but does not parse.
  exec("UPDATE app_meta SET value = X'7B7D' WHERE key = 'app_settings'");
  auto blob = db->load_app_settings();
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().kind, QueueDbError::Kind::Sqlite);
}

// The honest form of "acknowledged means stored": a child process inserts, tells us, and is
// killed without any chance to flush or close.
TEST_F(QueueFileTest, AcknowledgedJobSurvivesAKilledProcess) {
  // The pattern repeats every 251 bytes, which divides no page size, so a page lost, repeated or
  // moved would change the bytes read back.
  Bytes payload(std::size_t{6} * 1024 * 1024);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i % 251);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);

  // Forked before this process opens the store, because an SQLite connection must not be carried
  // over a fork.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(pipe_ends[0]);
    auto opened = open_queue_db_at(path());
    const bool stored = opened && (*opened)->insert_job(job("job-durable"), payload);
    // A failure is answered too, so the parent learns of it at once and need not wait for the
    // timeout.
    const char answer = stored ? 'y' : 'n';
    (void)!::write(pipe_ends[1], &answer, 1);
    // The child must not return, or it would run the rest of the test program as a second copy.
    // Staying here also keeps the store open, so no destructor closes it; the loop is there
    // because pause returns after a handled signal.
    for (;;) ::pause();
  }

  ::close(pipe_ends[1]);
  // The parent has closed its own write end, so a child that dies silently also wakes the poll;
  // the read then gets 0 bytes and fails the check.
  pollfd ready{pipe_ends[0], POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 30'000), 1);
  char answer = 0;
  ASSERT_EQ(::read(pipe_ends[0], &answer, 1), 1);
  ::close(pipe_ends[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Checked after the child is reaped, so an 'n' leaves no paused process behind.
  ASSERT_EQ(answer, 'y');

  auto db = open();
  ASSERT_TRUE(db);
  // Whatever the child left in the write-ahead log is picked up by this open. The test covers the
  // death of a process, not a loss of power.
  const auto next = db->next_pending_job().value();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, "job-durable");
  EXPECT_EQ(db->load_job_payload("job-durable").value(), payload);
}

}  // namespace
}  // namespace tavrin::queue::db
