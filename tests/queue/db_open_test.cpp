// Where the store opens its database, and how opening fails.

#include <fstream>

#include <gtest/gtest.h>

#include "queue/db.h"
#include "queue/db_location.h"
#include "store_support.h"
#include "support/fake_host_facts.h"
#include "support/temp_dir.h"

namespace tavrin::queue::db {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Path = std::filesystem::path;

// Checks how the database path is chosen and what comes of opening it. Each test fills a fake host
// with a variable or a data folder, then asks queue_db_location for the bare choice or
// open_queue_db for the opened store. An explicit path comes first, then the variable, then the
// data folder, and with none of them the store lives in memory. A variable that leads nowhere is
// an error, not a reason to move on. The last test needs no database and pins the error texts.
class QueueOpenTest : public ::testing::Test {
 protected:
  tavrin::testing::TempDir dir_;
  tavrin::testing::FakeHostFacts host_;
};

TEST_F(QueueOpenTest, LocationOrder) {
  const Path data = dir_ / "roaming" / "tavrinprint-assistant";
  // An unset optional means "not given", which differs from a given but empty text. An unset
  // expected path stands for the in-memory store.
  const struct {
    const char* name = "";
    std::optional<Path> explicit_path;
    std::optional<std::string> variable;
    bool with_data_dir = false;
    std::optional<Path> expected;
  } cases[] = {
      {"explicit first", Path("/x/given.db"), "/y/env.db", true, Path("/x/given.db")},
      {"variable unchanged", std::nullopt, " /y/env.db ", true, Path(" /y/env.db ")},
      {"empty variable is used as it is", std::nullopt, "", true, Path("")},
      {"data folder", std::nullopt, std::nullopt, true, data / "queue.db"},
      {"nothing: in memory", std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so no variable or folder is left over from the one before.
    tavrin::testing::FakeHostFacts host;
    if (c.variable) host.variables["TAVRIN_QUEUE_DB_PATH"] = *c.variable;
    if (c.with_data_dir) host.folder = data;
    EXPECT_EQ(queue_db_location(c.explicit_path, host), c.expected);
  }
}

TEST_F(QueueOpenTest, CreatesMissingFoldersForTheVariablePath) {
  // Neither a nor b exists yet, so opening has two levels to create.
  const Path file = dir_ / "a" / "b" / "queue.db";
  host_.variables["TAVRIN_QUEUE_DB_PATH"] = file.string();
  auto opened = open_queue_db(host_);
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE((*opened)->insert_job(testing::job("job-1"), Bytes{1}));
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST_F(QueueOpenTest, FailureIsReportedWithoutTryingTheDataFolder) {
  // A usable data folder is on offer, so a fallback would succeed and leave this folder behind,
  // which the last check of the loop would notice.
  host_.folder = dir_ / "roaming";
  std::ofstream(dir_ / "plain-file") << "x";
  // No folder can be made below a regular file, so the first case fails before SQLite is reached.
  // The second names an existing folder, which SQLite cannot open as a database.
  const struct {
    const char* name;
    Path path;
    QueueDbError::Kind kind;
    const char* prefix;
  } cases[] = {
      {"folder cannot be created", dir_ / "plain-file" / "sub" / "queue.db", QueueDbError::Kind::Io, "I/O error: "},
      {"file cannot be opened", dir_.path(), QueueDbError::Kind::Sqlite, "SQLite database error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.variables["TAVRIN_QUEUE_DB_PATH"] = c.path.string();
    auto opened = open_queue_db(host_);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, c.kind);
    EXPECT_EQ(opened.error().display().rfind(c.prefix, 0), 0u) << opened.error().display();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "roaming"));
  }
}

TEST_F(QueueOpenTest, WithoutAnyLocationTheStoreIsInMemory) {
  auto opened = open_queue_db(host_);
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE((*opened)->insert_job(testing::job("job-1"), Bytes{1}));
  EXPECT_EQ((*opened)->list_job_rows().value().size(), 1u);

  // A second in-memory store is a database of its own.
  auto other = open_in_memory_queue_db();
  ASSERT_TRUE(other);
  EXPECT_TRUE((*other)->list_job_rows().value().empty());
}

TEST_F(QueueOpenTest, EmptyVariableOpensAPrivateTemporaryDatabase) {
  host_.variables["TAVRIN_QUEUE_DB_PATH"] = "";
  auto opened = open_queue_db(host_);
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE((*opened)->insert_job(testing::job("job-1"), Bytes{1}));
  EXPECT_EQ((*opened)->next_pending_job().value()->id, "job-1");
}

TEST(QueueDbError, DisplayAndDebugForms) {
  // The numeric code appears in the debug form only, and that form puts the message in quotes.
  const struct {
    QueueDbError error;
    const char* display = "";
    const char* debug = "";
  } cases[] = {
      {QueueDbError::sqlite({19, "UNIQUE constraint failed: print_jobs.id"}),
       "SQLite database error: UNIQUE constraint failed: print_jobs.id",
       "Sqlite(code 19: \"UNIQUE constraint failed: print_jobs.id\")"},
      {QueueDbError::io("disk gone"), "I/O error: disk gone", "Io(\"disk gone\")"},
      {QueueDbError::invalid_data("Settings parse failed: x"), "Invalid data in database: Settings parse failed: x",
       "InvalidData(\"Settings parse failed: x\")"},
      {QueueDbError::not_found("job-1"), "Record not found: job-1", "NotFound(\"job-1\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    // to_string has to give the same text as display().
    EXPECT_EQ(to_string(c.error), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
}  // namespace tavrin::queue::db
