// The printer pool commands over the store file, and the system's printers from the spooler in
// memory.

#include "commands/command_fixture.h"
#include "support/printers.h"

namespace tavrin::commands::testing {
namespace {

using ::tavrin::testing::pool_printer;

// Gives the tests one short notation for a pool, so that the command's answer, the stored rows and
// the event's payload can be compared with the same list of strings. A pool seeded here reads
// "id-A*", "id-B", "id-C" in all three.
class PrinterCommandsTest : public CommandTest {
 protected:
  // A pool of three, A the default, stored in pool order.
  void seed_pool() {
    std::vector<model::ConfiguredPrinter> pool{pool_printer("A"), pool_printer("B"), pool_printer("C")};
    pool[0].is_default = true;
    // The index goes to the store with the row as its place in the pool. ASSERT is possible
    // because the helper returns void, but a failure leaves only the helper, not the test that
    // called it.
    for (std::size_t i = 0; i < pool.size(); ++i) ASSERT_TRUE(store().upsert_configured_printer(pool[i], i));
    // Memory gets the same pool as the store, so later differences between the two come from the
    // command under test.
    state().printers.set(pool);
  }

  // "<id><* when default>" of each printer, in order.
  static std::vector<std::string> summary(const std::vector<model::ConfiguredPrinter>& pool) {
    std::vector<std::string> lines;
    lines.reserve(pool.size());
    for (const auto& p : pool) lines.push_back(p.id + (p.is_default ? "*" : ""));
    return lines;
  }
  // Reads the snake_case keys of answers and payloads, although the arguments are sent in
  // camelCase.
  static std::vector<std::string> summary(const Json& pool) {
    std::vector<std::string> lines;
    for (const auto& p : pool) lines.push_back(p["id"].get<std::string>() + (p["is_default"].get<bool>() ? "*" : ""));
    return lines;
  }
  std::vector<std::string> stored_summary() {
    auto rows = store().load_configured_printers();
    EXPECT_TRUE(rows);
    // An ASSERT cannot be used in a function that returns a value, so a failed load is recorded
    // above and an empty list is handed back.
    return rows ? summary(*rows) : std::vector<std::string>{};
  }
  std::vector<std::string> listed() {
    const auto answer = call("list_printers");
    EXPECT_TRUE(answer);
    return answer ? summary(*answer) : std::vector<std::string>{};
  }
  // False covers both a mark that is not set and one that could not be read.
  bool marked() {
    const auto initialized = store().are_printers_initialized();
    return initialized && *initialized;
  }
};

// Builds the arguments of a save as the window sends them. The id is used three times, also as the
// alias and inside the system name. Doubled braces come out as single ones, which is why the text
// ends in four.
std::string printer_args(const std::string& id, bool is_default, bool is_online = true) {
  return fmt::format(R"({{"printer":{{"id":"{}","systemName":"System {}","alias":"{}","isOnline":{},"isReady":true,)"
                     R"("status":"ready","paperStatus":"OK","ribbonStatus":"OK","paperSize":"4x6","cutMode":"2x6",)"
                     R"("activeJobs":0,"enabled":true,"isDefault":{},"totalPrintedCount":7,"ticketPath":null}}}})",
                     id, id, id, is_online ? "true" : "false", is_default ? "true" : "false");
}

// The cases build on each other: id-B is replaced at its place, id-D is then added at the end, and
// id-C is saved into the pool of four that this left. Reordering the rows changes the expected
// pools.
TEST_F(PrinterCommandsTest, SavingReplacesInPlaceOrAppendsAndStoresEveryRowInPoolOrder) {
  struct Case {
    std::string args;
    std::vector<std::string> pool;
  };
  const std::vector<Case> cases{
      {printer_args("id-B", false, false), {"id-A*", "id-B", "id-C"}},
      {printer_args("id-D", false), {"id-A*", "id-B", "id-C", "id-D"}},
      // No rule on the default flag: two defaults stay two.
      {printer_args("id-C", true), {"id-A*", "id-B", "id-C*", "id-D"}},
  };
  seed_pool();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Without this the names would still hold the events of the earlier cases, and the check for
    // exactly one event would fail from the second case on.
    sink_->clear();
    const auto answer = call("save_printer_config", c.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(listed(), c.pool);
    EXPECT_EQ(stored_summary(), c.pool);
    ASSERT_EQ(sink_->names(), std::vector<std::string>{"printer-status-updated"});
    EXPECT_EQ(summary(sink_->events()[0].payload), c.pool);
  }
  // The seeding writes rows without setting this mark, as the deletion test shows by ending
  // without it, so it comes from the saves.
  EXPECT_TRUE(marked());
  // Sent as it was, live fields included, until the status monitor refreshes them.
  const auto pool = state().printers.copy();
  // Index 1 is id-B, which the first case sent as offline. The later saves of other printers must
  // leave its values alone.
  EXPECT_FALSE(pool[1].is_online);
  EXPECT_EQ(pool[1].cut_mode, model::CutMode::TwoStrip);
  EXPECT_EQ(pool[1].total_printed_count, 7u);
}

// Each deletion works on the pool the one before it left. Removing id-A from A and C hands the
// flag to C, and removing C afterwards leaves nobody to receive it.
TEST_F(PrinterCommandsTest, DeletingKeepsOneDefaultWhenPrintersRemain) {
  struct Case {
    std::string id;
    std::vector<std::string> pool;
  };
  const std::vector<Case> cases{
      {"id-B", {"id-A*", "id-C"}},  // not the default: no flag changes
      {"id-A", {"id-C*"}},          // the default: the first left becomes it
      {"nobody", {"id-C*"}},        // unknown: still answered and announced
      {"id-C", {}},                 // the last one: the pool stays empty
  };
  seed_pool();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    sink_->clear();
    const auto answer = call("delete_printer_config", fmt::format(R"({{"id":"{}"}})", c.id));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(listed(), c.pool);
    EXPECT_EQ(stored_summary(), c.pool);
    ASSERT_EQ(sink_->names(), std::vector<std::string>{"printer-status-updated"});
    EXPECT_EQ(summary(sink_->events()[0].payload), c.pool);
  }
  // Deleting does not set the mark that saving sets, not even when it empties the pool.
  EXPECT_FALSE(marked());
}

// The pool is put in memory only, so the store starts without these rows. Finding just id-A there
// afterwards shows that the command wrote the printer whose flag it changed and not the whole
// pool.
TEST_F(PrinterCommandsTest, DeletingAnUnknownIdMarksTheFirstPrinterWhenNoneIsDefault) {
  std::vector<model::ConfiguredPrinter> pool{pool_printer("A"), pool_printer("B")};
  state().printers.set(pool);
  ASSERT_TRUE(call("delete_printer_config", R"({"id":"nobody"})"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"id-A*", "id-B"}));
  EXPECT_EQ(stored_summary(), std::vector<std::string>{"id-A*"});
}

TEST_F(PrinterCommandsTest, AStoreThatRefusesThePoolIsAnsweredWhileTheChangeAndEventStay) {
  struct Case {
    std::string_view command;
    std::string args;
    std::vector<std::string> pool;
  };
  const std::vector<Case> cases{
      {"save_printer_config", printer_args("id-D", false), {"id-A*", "id-B", "id-C", "id-D"}},
      {"delete_printer_config", R"({"id":"id-A"})", {"id-B*", "id-C", "id-D"}},
  };
  seed_pool();
  // Broken after the seeding, which still needs the table. The listing keeps working below because
  // it is answered from memory.
  break_table("configured_printers");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    sink_->clear();
    const auto answer = call(c.command, c.args);
    // The caller gets an error although the pool has already changed and the event has gone out,
    // so an error here does not mean that nothing happened. The second case shows this by starting
    // from a pool that still holds id-D.
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("SQLite database error: ")) << answer.error();
    EXPECT_EQ(listed(), c.pool);
    ASSERT_EQ(sink_->names(), std::vector<std::string>{"printer-status-updated"});
    EXPECT_EQ(summary(sink_->events()[0].payload), c.pool);
  }
}

TEST_F(PrinterCommandsTest, SystemPrintersComeFromTheSpoolerAndAnUnreachableOneListsNone) {
  spool_->add_printer({"DS620", std::string("DNP DS620"), std::string("usb://DNP/DS620"), {}});
  spool_->add_printer({"Office", std::nullopt, std::nullopt, {}});
  // This local hides the fixture's helper of the same name for the rest of the test.
  const auto listed = call("list_system_printers");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0]["system_name"], "DS620");
  EXPECT_EQ((*listed)[0]["driver_name"], "DNP DS620");
  EXPECT_EQ((*listed)[1]["system_name"], "Office");

  struct Case {
    std::uint32_t code;
    std::optional<std::string> error;  // none: an empty list
  };
  // Code 1722 is treated as a spooler that cannot be reached and gives an empty list, while 5 is
  // passed on as an error with its number in the text.
  const std::vector<Case> cases{{1722, std::nullopt}, {5, "EnumPrintersW (Level 4) failed with error: 5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Failures set for the previous code would otherwise remain. Both enumerations are then made
    // to fail, so that neither can supply printers in place of the other.
    spool_->clear_failures();
    spool_->fail(::tavrin::testing::SpoolCall::EnumerateFull, c.code);
    spool_->fail(::tavrin::testing::SpoolCall::EnumerateNamesOnly, c.code);
    const auto answer = call("list_system_printers");
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, Json::array());
    }
  }
}

}  // namespace
}  // namespace tavrin::commands::testing
