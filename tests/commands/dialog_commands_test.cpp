// The dialog commands over fake dialogs on a GUI thread of their own, the spooler in memory and,
// where installed, the spooler program's stand-in.

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "commands/command_fixture.h"
#include "printer/status_mapping.h"
#include "support/fake_gui_dispatcher.h"
#include "support/fake_print_dialogs.h"
#include "support/printers.h"
#include "support/spooler_double.h"

namespace tavrin::commands::testing {
namespace {

namespace fs = std::filesystem;
using ::tavrin::testing::pool_printer;

// The main window as the fake shell hands it out.
int main_window_marker = 0;

// One activity-log line cut down to the two fields these tests compare. The defaulted equality
// lets whole lists of entries be checked at once, so a missing, extra or reordered entry fails the
// test.
struct Entry {
  std::string message;
  std::string level;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument lookup, so a failed comparison prints "warn: text" instead of
// the raw bytes of the struct.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.level << ": " << e.message; }

// Wires the fakes into the services the commands read. A test scripts the answers through
// dialogs_, runs a command, then compares four things: the answer, the events in the sink, the
// pool in memory and the rows in the store.
class DialogCommandTest : public CommandTest {
 protected:
  DialogCommandTest() {
    use_print_host_in_test_folder();
    // The order of the values is the GUI dispatcher, the dialogs, the spooler and the window
    // lookup. The lookup notes which thread it ran on before handing out the marker's address, so
    // a test can check both the thread and the owner a dialog received.
    services_->dialogs = {gui_, dialogs_, spool_, [this] {
                            looked_up_on_gui_ = gui_->is_gui_thread();
                            return platform::OwnerWindow{&main_window_marker, 0};
                          }};
    // These two names are the ones the spooler knows. Cases that use another name, such as "Gone"
    // or "Unknown", rely on its absence here.
    spool_->add_printer({"Office", std::nullopt, std::nullopt, {}});
    spool_->add_printer({"System A", std::nullopt, std::nullopt, {}});
  }

  // The pool in memory and in the store, replacing whatever an earlier case left.
  void set_pool(const std::vector<model::ConfiguredPrinter>& pool) {
    // Old rows go first, because an upsert replaces rows by id and would leave behind printers
    // that are not in the new pool. The position in the vector is passed as the sort order, so
    // stored() gives the rows back in pool order and tests may index both lists alike.
    for (const auto& row : stored()) EXPECT_TRUE(store().delete_configured_printer(row.id));
    state().printers.set(pool);
    for (std::size_t i = 0; i < pool.size(); ++i) EXPECT_TRUE(store().upsert_configured_printer(pool[i], i));
  }

  // Changes the language in the state in memory, which is where the commands find it when they
  // choose between English and Indonesian texts.
  void set_language(const std::string& language) {
    state().settings.write([&](state::AppSettings& s) { s.language = language; });
  }

  // The activity entries written since the sink was last cleared.
  std::vector<Entry> entries() const {
    // Other events, such as "printer-status-updated", are skipped here. That is why tests also
    // compare sink_->names(): an unexpected event of another kind would not show in this list.
    std::vector<Entry> out;
    for (const auto& e : sink_->events()) {
      if (e.name == "activity-log")
        out.push_back({e.payload["message"].get<std::string>(), e.payload["level"].get<std::string>()});
    }
    return out;
  }

  // A function that returns a value cannot use ASSERT, so a failed load is recorded with EXPECT
  // and yields an empty list. The test carries on, and callers that index the result need a row to
  // be there.
  std::vector<model::ConfiguredPrinter> stored() {
    auto rows = store().load_configured_printers();
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<model::ConfiguredPrinter>{};
  }

  // Tells whether the store carries the mark that the printers were set up. A failed read is
  // recorded as a test failure and counts as not marked.
  bool initialized() {
    auto marked = store().are_printers_initialized();
    EXPECT_TRUE(marked);
    return marked && *marked;
  }

  // Shared with the services, so a test can change the scripted answers, hooks and refusals after
  // the constructor has handed the fakes over.
  std::shared_ptr<::tavrin::testing::FakeGuiDispatcher> gui_ = std::make_shared<::tavrin::testing::FakeGuiDispatcher>();
  std::shared_ptr<::tavrin::testing::FakePrintDialogs> dialogs_ =
      std::make_shared<::tavrin::testing::FakePrintDialogs>();
  // Atomic because the lookup may write it on the GUI thread while the test reads it on its own.
  // It starts false, so a lookup that never ran fails the check just like one on the wrong thread.
  std::atomic<bool> looked_up_on_gui_{false};
};

// A full choice: two copies, landscape, the media name "iso_a4" and the last optional left empty.
// The print dialog test expects it back as copies 2, "landscape" and paper size "A4".
platform::PrintDialogChoice choice_of(std::string printer) {
  return {std::move(printer), 2, platform::PageOrientation::Landscape, std::string("iso_a4"), std::nullopt};
}

// Both commands run the same steps and differ in the answer. The show variant gives true for Ok
// and false for Cancel, while the open variant gives null even when the dialog was closed without
// saving. The second log entry tells saved from not saved in either case.
TEST_F(DialogCommandTest, DriverPreferencesResolveTheNameAndReportTheAnswer) {
  struct Case {
    std::string command;
    std::string printer_name;
    std::string language;
    bool pool_has_default = true;
    // What the fake dialog is told to return. The answer below is what the command should make of
    // it, and shown lists the printer names that should have reached the dialog, empty when the
    // name was refused before it opened.
    Result<int> response = platform::dialog_response::Ok;
    Result<Json> answer = Json(nullptr);
    std::vector<std::string> shown;
    std::vector<Entry> entries;
  };
  const Entry opening_a{"Opening driver preferences for 'System A'...", "info"};
  const Entry saved{"Printer settings saved", "info"};
  const Entry not_saved{"Printer settings have not been saved", "warn"};
  // The word "default", an empty name and a name of blanks lead to the default printer's system
  // name, "System A". Without a default in the pool the word itself is tried as a printer name and
  // fails with the spooler's error.
  const std::vector<Case> cases{
      {"show_printer_properties",
       "default",
       "en",
       true,
       platform::dialog_response::Ok,
       Json(true),
       {"System A"},
       {opening_a, saved}},
      {"open_printer_properties",
       "",
       "id",
       true,
       platform::dialog_response::Ok,
       Json(nullptr),
       {"System A"},
       {{"Membuka preferensi driver untuk 'System A'...", "info"}, {"Pengaturan printer disimpan", "info"}}},
      {"show_printer_properties",
       " \t",
       "en",
       true,
       platform::dialog_response::Cancel,
       Json(false),
       {"System A"},
       {opening_a, not_saved}},
      {"open_printer_properties",
       "Office",
       "en",
       true,
       platform::dialog_response::Closed,
       Json(nullptr),
       {"Office"},
       {{"Opening driver preferences for 'Office'...", "info"}, not_saved}},
      // Only the exact word names the default; anything else goes to the dialog as given.
      {"show_printer_properties",
       "Default",
       "en",
       true,
       platform::dialog_response::Ok,
       Err{std::string("Failed to open printer 'Default' (Win32 error: 1801)")},
       {},
       {{"Opening driver preferences for 'Default'...", "info"}}},
      {"show_printer_properties",
       " default ",
       "en",
       true,
       platform::dialog_response::Ok,
       Err{std::string("Failed to open printer ' default ' (Win32 error: 1801)")},
       {},
       {{"Opening driver preferences for ' default '...", "info"}}},
      {"open_printer_properties",
       "default",
       "id",
       false,
       platform::dialog_response::Ok,
       Err{std::string("Failed to open printer 'default' (Win32 error: 1801)")},
       {},
       {{"Membuka preferensi driver untuk 'default'...", "info"}}},
      // The dialog itself failing: its text unchanged, no further entry.
      {"show_printer_properties",
       "Office",
       "en",
       true,
       Err{std::string("no display")},
       Err{std::string("no display")},
       {"Office"},
       {{"Opening driver preferences for 'Office'...", "info"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " '" + c.printer_name + "'");
    auto a = pool_printer("A");
    a.is_default = c.pool_has_default;
    // The default printer stands second on purpose: a lookup that simply took the first row would
    // show "System B" and fail the case.
    set_pool({pool_printer("B"), a});
    set_language(c.language);
    sink_->clear();
    dialogs_->shown.clear();
    dialogs_->preferences_answer = c.response;
    // The name goes through Json so that the tab in " \t" is escaped; a raw tab inside a JSON
    // string would not parse. The doubled braces are how fmt writes literal ones.
    const auto answer = call(c.command, fmt::format(R"({{"printerName":{}}})", Json(c.printer_name).dump()));
    // Must stop the case when success and failure are mixed up, because the lines below read
    // either the value or the error of both results.
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << (answer ? answer->dump() : answer.error());
    if (answer) {
      EXPECT_EQ(*answer, *c.answer);
    } else {
      EXPECT_EQ(answer.error(), c.answer.error());
    }
    EXPECT_EQ(dialogs_->shown, c.shown);
    EXPECT_EQ(entries(), c.entries);
    EXPECT_EQ(sink_->names().size(), c.entries.size());  // nothing but the entries
  }
  // The flag is overwritten on each lookup, so this speaks for the latest one. The owner check
  // below shows that the pointer found there is the one the dialog was given.
  EXPECT_TRUE(looked_up_on_gui_);
  EXPECT_EQ(dialogs_->owners.back(), &main_window_marker);
}

// A cancelled dialog and a failed one look the same to the caller: the answer is null and no entry
// follows the opening one. The failure text "no display" is therefore not passed on, unlike in the
// driver preferences commands.
TEST_F(DialogCommandTest, ThePrintDialogAnswersTheChoiceOrNull) {
  struct Case {
    std::string name;
    std::string language;
    Result<std::optional<platform::PrintDialogChoice>> dialog;
    Json answer;
    std::vector<Entry> entries;
  };
  const std::vector<Case> cases{
      {"cancelled",
       "en",
       std::optional<platform::PrintDialogChoice>{},
       Json(nullptr),
       {{"Opening Windows Print Dialog...", "info"}}},
      {"failed", "id", Err{std::string("no display")}, Json(nullptr), {{"Membuka Dialog Cetak Windows...", "info"}}},
      {"chosen",
       "en",
       std::optional{choice_of("Office")},
       Json::parse(R"({"printer_name":"Office","copies":2,"paper_size":"A4","orientation":"landscape"})"),
       {{"Opening Windows Print Dialog...", "info"}, {"Selected printer from dialog: 'Office'", "info"}}},
      {"chosen, Indonesian",
       "id",
       std::optional{platform::PrintDialogChoice{"Office", 1, std::nullopt, std::nullopt, std::nullopt}},
       Json::parse(R"({"printer_name":"Office","copies":1})"),
       {{"Membuka Dialog Cetak Windows...", "info"}, {"Printer dipilih dari dialog: 'Office'", "info"}}},
  };
  // The last case leaves paper and orientation unset. Comparing the dumped text shows that such
  // keys are left out instead of written as null, which a lookup by key would be less strict
  // about.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_language(c.language);
    sink_->clear();
    dialogs_->print_answer = c.dialog;
    const auto answer = call("show_print_dialog");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), c.answer.dump());  // key order and absent keys
    EXPECT_EQ(entries(), c.entries);
  }
  EXPECT_EQ(dialogs_->owners.back(), &main_window_marker);
}

// Follows a new printer from the choice in the dialog to the answer, the pool, the store and the
// events. The fields not taken from the dialog come from the settings, the pool size and the
// spooler.
TEST_F(DialogCommandTest, AddingThroughThePrintDialogStoresTheNewPrinter) {
  struct Case {
    std::size_t pool_size;
    std::string language;
    std::string alias;
    std::string chosen;
    bool known_to_spooler;
  };
  // The alias depends on how many printers exist before the add: none gives "Default Printer", one
  // gives "Second Printer", and four give "Printer 5", the count plus one. The first two are
  // translated, while "Printer 5" reads the same in both languages.
  const std::vector<Case> cases{
      {0, "en", "Default Printer", "Office", true}, {0, "id", "Printer Utama", "Office", true},
      {1, "id", "Printer Kedua", " Gone ", false},  {1, "en", "Second Printer", "Office", true},
      {4, "en", "Printer 5", "Office", true},       {4, "id", "Printer 5", "Gone", false},
  };
  // The expected status is computed with the same mapping from the same words, so this test does
  // not fix how paper-out is mapped, just that the new printer takes over the result for a printer
  // the spooler knows.
  const platform::StatusWords words{platform::printer_status::PaperOut, 0};
  spool_->set_status("Office", words);
  const auto office = printer::map_printer_status(words.status, words.attributes);
  // The new printer's cut mode must come from this setting, so it is given a value here that the
  // assertion further down can look for.
  state().settings.write([](state::AppSettings& s) { s.auto_cut_mode = model::CutMode::TwoStrip; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias + " " + c.language);
    std::vector<model::ConfiguredPrinter> pool;
    for (std::size_t i = 0; i < c.pool_size; ++i) pool.push_back(pool_printer(std::to_string(i)));
    set_pool(pool);
    set_language(c.language);
    sink_->clear();
    dialogs_->print_answer = std::optional{choice_of(c.chosen)};

    const auto answer = call("add_printer_via_dialog");
    ASSERT_TRUE(answer) << answer.error();
    const auto added = model::read_configured_printer(*answer);
    ASSERT_TRUE(added) << added.error();
    // The id is random, so its shape is checked: the prefix and 32 lowercase hex digits. The
    // ticket path is built from that id, which gives the printer a ticket file name of its own.
    EXPECT_TRUE(std::regex_match(added->id, std::regex("printer-[0-9a-f]{32}")));
    // The name is stored as the dialog gave it, so " Gone " keeps its blanks. Trimming matters
    // just for deciding whether a name was given at all.
    EXPECT_EQ(added->system_name, c.chosen);
    EXPECT_EQ(added->alias, c.alias);
    // Only an add to an empty pool makes the new printer the default; later ones leave the present
    // default alone.
    EXPECT_EQ(added->is_default, c.pool_size == 0);
    EXPECT_EQ(added->cut_mode, model::CutMode::TwoStrip);
    // The dialog chose "iso_a4", two copies and landscape, but the new printer starts with "Auto".
    // Of the choice, the printer name is what the configuration keeps.
    EXPECT_EQ(added->paper_size, "Auto");
    EXPECT_EQ(added->total_printed_count, 0u);
    EXPECT_TRUE(added->last_seen.has_value());
    EXPECT_EQ(added->ticket_path, (dir_ / "tickets" / (added->id + ".xml")).string());
    if (c.known_to_spooler) {
      EXPECT_EQ(added->is_ready, office.is_ready);
      EXPECT_EQ(added->paper_status, office.paper_status);
      EXPECT_EQ(added->status, office.state);
    } else {
      // For a name the spooler does not know there is no status to copy, so the printer starts out
      // online, ready and with paper and ribbon "OK".
      EXPECT_TRUE(added->is_online && added->is_ready);
      EXPECT_EQ(added->status, model::PrinterState::Ready);
      EXPECT_EQ(added->paper_status, "OK");
      EXPECT_EQ(added->ribbon_status, "OK");
    }
    const auto pool_now = state().printers.copy();
    ASSERT_EQ(pool_now.size(), c.pool_size + 1);
    // The caller receives exactly what the pool holds. The new printer is last in the pool, so
    // positions of the earlier printers do not move.
    EXPECT_EQ(model::to_json(pool_now.back()), *answer);
    const auto rows = stored();
    ASSERT_EQ(rows.size(), c.pool_size + 1);
    EXPECT_EQ(rows.back().id, added->id);  // sort order: its index in the pool
    // Adding sets this mark in the store, whereas configuring a printer leaves it unset, as the
    // configure test checks at its end.
    EXPECT_TRUE(initialized());
    const std::string opening = c.language == "id" ? "Membuka Dialog Cetak Windows untuk menambah printer..."
                                                   : "Opening Windows Print Dialog to add printer...";
    const std::string added_entry =
        c.language == "id" ? fmt::format("Menambahkan '{}' ({}) melalui Dialog Cetak Windows", c.alias, c.chosen)
                           : fmt::format("Added '{}' ({}) via Windows Print Dialog", c.alias, c.chosen);
    EXPECT_EQ(entries(), (std::vector<Entry>{{opening, "info"}, {added_entry, "info"}}));
    // The order matters: both log entries come before the single pool update. Its payload is the
    // whole pool, so its size is the old count plus one.
    EXPECT_EQ(sink_->names(), (std::vector<std::string>{"activity-log", "activity-log", "printer-status-updated"}));
    EXPECT_EQ(sink_->last("printer-status-updated")->size(), c.pool_size + 1);
  }
}

// Cancelling, a blank name, an empty name and a failing dialog share one outcome: null, the
// opening entry and an untouched pool. Adding writes no "not saved" warning here, which
// configuring does.
TEST_F(DialogCommandTest, ACancelledOrNamelessAddChangesNothing) {
  const std::vector<Result<std::optional<platform::PrintDialogChoice>>> answers{
      std::optional<platform::PrintDialogChoice>{}, std::optional{choice_of("  ")}, std::optional{choice_of("")},
      Err{std::string("no display")}};
  set_pool({pool_printer("A")});
  for (const auto& dialog : answers) {
    sink_->clear();
    dialogs_->print_answer = dialog;
    const auto answer = call("add_printer_via_dialog");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
    EXPECT_EQ(entries(), (std::vector<Entry>{{"Opening Windows Print Dialog to add printer...", "info"}}));
    EXPECT_EQ(sink_->names().size(), 1u);
    EXPECT_EQ(state().printers.copy().size(), 1u);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "tickets"));
  EXPECT_EQ(stored().size(), 1u);
}

// A printer can be named by its id or by its system name. The command then swaps in the chosen
// system name and answers with the updated row, which must match the pool and reach the store at
// the same position.
TEST_F(DialogCommandTest, ConfigureFindsThePrinterAndPointsItAtTheChosenOne) {
  struct Case {
    std::string printer_id;
    std::string language;
    std::size_t position;
    std::string opening;
    std::string saved;
  };
  // The ticket path and the print count are set to values that configuring must carry over.
  // Printer B keeps no path of its own, so it shows the fallback built from the id.
  auto a = pool_printer("A");
  a.ticket_path = "/kept/a.xml";
  a.total_printed_count = 9;
  auto b = pool_printer("B");
  auto c2 = pool_printer("C");
  c2.system_name = "id-B";  // the earlier printer's id equals this one's system name: the earlier wins
  const std::vector<Case> cases{
      {"id-A", "en", 0, "Opening Windows Print Dialog for 'A' (System A)...",
       "Printer settings saved for 'A' (Office)"},
      {"System A", "id", 0, "Membuka Dialog Cetak Windows untuk 'A' (System A)...",
       "Pengaturan printer disimpan untuk 'A' (Office)"},
      {"id-B", "en", 1, "Opening Windows Print Dialog for 'B' (System B)...",
       "Printer settings saved for 'B' (Office)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer_id);
    // The pool is rebuilt for each case because the one before has already replaced a system name,
    // and "System A" could no longer be found.
    set_pool({a, b, c2});
    set_language(c.language);
    sink_->clear();
    dialogs_->print_answer = std::optional{choice_of("Office")};
    const auto answer = call("configure_printer_via_dialog", fmt::format(R"({{"printerId":"{}"}})", c.printer_id));
    ASSERT_TRUE(answer) << answer.error();
    // Starts from the row as it was and changes just the fields that configuring may touch.
    // Comparing the complete JSON afterwards catches a lost alias, count or flag without naming
    // each field.
    auto expected = c.position == 0 ? a : b;
    expected.system_name = "Office";
    expected.ticket_path =
        c.position == 0 ? *a.ticket_path : (dir_ / "tickets" / "id-B.xml").string();  // its own, else by id
    const auto updated = model::read_configured_printer(*answer);
    ASSERT_TRUE(updated) << updated.error();
    // The time is set during the call and cannot be known beforehand, so it is copied from the
    // answer and checked for being present.
    expected.last_seen = updated->last_seen;
    EXPECT_TRUE(expected.last_seen.has_value());
    EXPECT_EQ(model::to_json(*updated), model::to_json(expected));
    const auto pool_now = state().printers.copy();
    EXPECT_EQ(model::to_json(pool_now[c.position]), *answer);
    EXPECT_EQ(stored()[c.position].system_name, "Office");
    EXPECT_EQ(entries(), (std::vector<Entry>{{c.opening, "info"}, {c.saved, "info"}}));
    EXPECT_EQ(sink_->names().back(), "printer-status-updated");
  }
  EXPECT_FALSE(initialized());  // configure never marks
}

// The printer starts out of paper and not ready. Choosing a name the spooler does not know leaves
// both as they were; choosing "Office" replaces them with what the status words 0 and 0 map to.
TEST_F(DialogCommandTest, ConfigureTakesTheChosenPrintersStatusOrKeepsItsOwn) {
  auto a = pool_printer("A");
  a.paper_status = "Paper Out";
  a.is_ready = false;
  const auto office = printer::map_printer_status(0, 0);
  for (const auto& [chosen, known] : std::vector<std::pair<std::string, bool>>{{"Unknown", false}, {"Office", true}}) {
    SCOPED_TRACE(chosen);
    set_pool({a});
    dialogs_->print_answer = std::optional{choice_of(chosen)};
    const auto answer = call("configure_printer_via_dialog", R"({"printerId":"id-A"})");
    ASSERT_TRUE(answer) << answer.error();
    const auto updated = model::read_configured_printer(*answer);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->paper_status, known ? office.paper_status : "Paper Out");
    EXPECT_EQ(updated->is_ready, known && office.is_ready);
  }
}

// The mirror of the id-B case above: here the earlier row matches by system name and the later one
// by id. Together they require one pass in pool order that tests both fields on each row.
// Searching by id first would change the second printer instead.
TEST_F(DialogCommandTest, AnEarlierPrintersSystemNameWinsOverALaterPrintersId) {
  auto first = pool_printer("1");
  first.system_name = "id-2";
  const auto second = pool_printer("2");
  set_pool({first, second});
  dialogs_->print_answer = std::optional{choice_of("Office")};
  const auto answer = call("configure_printer_via_dialog", R"({"printerId":"id-2"})");
  ASSERT_TRUE(answer) << answer.error();
  const auto pool = state().printers.copy();
  EXPECT_EQ(pool[0].system_name, "Office");
  EXPECT_EQ(pool[1].system_name, "System 2");
}

// The user can keep the dialog open for long, so the row must be read again after it closes.
// Writing back the copy taken at the start would undo the rename and reset the count.
TEST_F(DialogCommandTest, ConfigureKeepsWhatChangedWhileTheDialogWasOpen) {
  set_pool({pool_printer("A"), pool_printer("B")});
  dialogs_->print_answer = std::optional{choice_of("Office")};
  // The hook changes the pool in memory and not the store. A count of 10 in the stored row
  // therefore shows that configuring saved the fresh row, and the closing entry must use the new
  // alias as well.
  dialogs_->while_open = [this] {
    state().printers.write([](std::vector<model::ConfiguredPrinter>& list) {
      list[0].total_printed_count = 10;
      list[0].alias = "Renamed";
    });
  };
  const auto answer = call("configure_printer_via_dialog", R"({"printerId":"id-A"})");
  ASSERT_TRUE(answer) << answer.error();
  const auto updated = model::read_configured_printer(*answer);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->alias, "Renamed");
  EXPECT_EQ(updated->total_printed_count, 10u);
  EXPECT_EQ(updated->system_name, "Office");
  EXPECT_EQ(model::to_json(state().printers.copy()[0]), *answer);
  EXPECT_EQ(stored()[0].total_printed_count, 10u);
  EXPECT_EQ(entries().back(), (Entry{"Printer settings saved for 'Renamed' (Office)", "info"}));

  // Removed meanwhile: it stays removed, in memory and in the store.
  dialogs_->while_open = [this] {
    state().printers.write([](std::vector<model::ConfiguredPrinter>& list) { list.erase(list.begin()); });
    EXPECT_TRUE(store().delete_configured_printer("id-A"));
  };
  const auto again = call("configure_printer_via_dialog", R"({"printerId":"id-A"})");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(state().printers.copy().size(), 1u);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].id, "id-B");
}

// Two ways to end early. An unknown printer is an error found before anything is logged, and a
// cancelled or blank choice is a null answer with a warning after the opening entry. Neither may
// alter the pool or the store.
TEST_F(DialogCommandTest, ConfigureFailsOrStopsWithoutStoring) {
  struct Case {
    std::string printer_id;
    std::string language;
    Result<std::optional<platform::PrintDialogChoice>> dialog;
    Result<Json> answer;
    std::vector<Entry> entries;
  };
  const Entry opening{"Opening Windows Print Dialog for 'A' (System A)...", "info"};
  // The match is case-sensitive, so "system a" does not find "System A". Both unknown names script
  // a valid choice, so nothing but the failed lookup can be what stops the command.
  const std::vector<Case> cases{
      {"Nobody", "en", std::optional{choice_of("Office")}, Err{std::string("Printer 'Nobody' not found in pool")}, {}},
      {"system a",
       "id",
       std::optional{choice_of("Office")},
       Err{std::string("Printer 'system a' tidak ditemukan di pool")},
       {}},
      {"id-A",
       "en",
       std::optional<platform::PrintDialogChoice>{},
       Json(nullptr),
       {opening, {"Printer settings have not been saved", "warn"}}},
      {"id-A",
       "id",
       std::optional{choice_of(" ")},
       Json(nullptr),
       {{"Membuka Dialog Cetak Windows untuk 'A' (System A)...", "info"},
        {"Pengaturan printer belum disimpan", "warn"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer_id + " " + c.language);
    set_pool({pool_printer("A")});
    set_language(c.language);
    sink_->clear();
    dialogs_->print_answer = c.dialog;
    const auto answer = call("configure_printer_via_dialog", fmt::format(R"({{"printerId":"{}"}})", c.printer_id));
    ASSERT_EQ(answer.has_value(), c.answer.has_value());
    if (answer) {
      EXPECT_EQ(*answer, *c.answer);
    } else {
      EXPECT_EQ(answer.error(), c.answer.error());
    }
    EXPECT_EQ(entries(), c.entries);
    EXPECT_EQ(sink_->names().size(), c.entries.size());
    EXPECT_EQ(state().printers.copy()[0].system_name, "System A");
    EXPECT_EQ(stored()[0].system_name, "System A");
  }
}

// The id becomes part of a file name under the tickets folder, and this one would lead out of it:
// two steps up from there. The command has to refuse it although the pool does contain such a
// printer, and before a dialog opens.
TEST_F(DialogCommandTest, AnIdThatCannotNameATicketFileIsRefused) {
  auto odd = pool_printer("A");
  odd.id = "../../escape";
  set_pool({odd});
  const auto answer = call("configure_printer_via_dialog", R"({"printerId":"../../escape"})");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Printer id cannot name a ticket file");
  EXPECT_TRUE(dialogs_->shown.empty());
}

class SpoolerProgramDialogTest : public DialogCommandTest {
 protected:
  ::tavrin::testing::SpoolerDouble program_{dir_ / "app"};
};

// Checks the command line the program receives and how its output is read. A failure reported by
// the program reaches the caller as an error, while a failing system print dialog ends in a null
// answer when adding.
TEST_F(SpoolerProgramDialogTest, TheProgramsConfigureDialogChoosesThePrinter) {
  struct Case {
    std::string command;
    std::string args;
    std::string stdout_text;
    std::string exit;
    Result<std::string> chosen;  // the stored system name, or the answer's error
    std::vector<std::string> arguments;
  };
  const std::string kept = (dir_ / "tickets" / "id-B.xml").string();
  // The printer number counts from one. With two printers in the pool an add passes 3, the place
  // the new one will take, and printer B at index 1 passes 2. Configuring also passes the current
  // system name. A failure can come from the JSON, even with exit code 0, or from the exit code
  // when there is no output.
  const std::vector<Case> cases{
      {"add_printer_via_dialog",
       "{}",
       R"({"success":true,"printer_name":" Office "})",
       "0",
       std::string(" Office "),
       {"configure", "--printer-num", "3", "--output"}},
      {"configure_printer_via_dialog",
       R"({"printerId":"id-B"})",
       R"({"success":true,"printer_name":"Office"})",
       "0",
       std::string("Office"),
       {"configure", "--printer-num", "2", "--output", kept, "--printer", "System B"}},
      {"configure_printer_via_dialog",
       R"({"printerId":"id-B"})",
       R"({"success":false,"error":"Driver gone"})",
       "0",
       Err{std::string("Driver gone")},
       {"configure", "--printer-num", "2", "--output", kept, "--printer", "System B"}},
      {"add_printer_via_dialog",
       "{}",
       "",
       "3",
       Err{std::string("Print dialog exited with status exit code: 3")},
       {"configure", "--printer-num", "3", "--output"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.stdout_text);
    set_pool({pool_printer("A"), pool_printer("B")});
    sink_->clear();
    program_.control({{"stdout", c.stdout_text}, {"exit", c.exit}});
    const auto answer = call(c.command, c.args);
    ASSERT_EQ(answer.has_value(), c.chosen.has_value()) << (answer ? answer->dump() : answer.error());
    auto args = program_.arguments();
    // The ticket path of a new printer contains a random id, so it is matched by pattern and then
    // removed. The size test keeps index 4 in range; with another count the list stays whole and
    // the comparison below reports it.
    if (c.command == "add_printer_via_dialog" && args.size() == 5) {
      EXPECT_TRUE(std::regex_match(args[4], std::regex(".*/tickets/printer-[0-9a-f]{32}\\.xml")));
      args.pop_back();
    }
    EXPECT_EQ(args, c.arguments);
    EXPECT_TRUE(dialogs_->shown.empty());  // the system print dialog is not used on this road
    if (!answer) {
      EXPECT_EQ(answer.error(), c.chosen.error());
      EXPECT_EQ(sink_->names(), std::vector<std::string>{"activity-log"});  // the opening entry stays
      continue;
    }
    const auto printer = model::read_configured_printer(*answer);
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->system_name, *c.chosen);
  }
}

// Three outputs that lead to no choice: success without a name, success with a blank name, and the
// error text "User Cancelled". That text is the exception among the program's errors, since it
// gives null and the usual warning instead of an error.
TEST_F(SpoolerProgramDialogTest, ASavedAnswerWithoutANameCountsAsCancelled) {
  for (const auto* out : {R"({"success":true})", R"({"success":true,"printer_name":"  "})",
                          R"({"success":false,"error":"User Cancelled"})"}) {
    SCOPED_TRACE(out);
    set_pool({pool_printer("A")});
    sink_->clear();
    program_.control({{"stdout", out}});
    const auto answer = call("configure_printer_via_dialog", R"({"printerId":"id-A"})");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
    EXPECT_EQ(entries().back(), (Entry{"Printer settings have not been saved", "warn"}));
  }
}

// Dialogs whose blocking work fails outright.
class ThrowingDialogs final : public platform::PrintDialogs {
 public:
  // Throws where the fake would return an Err. The two are different paths: a returned error is an
  // ordinary dialog result, a thrown one has to be caught around the blocking task.
  Result<int> driver_preferences(std::string_view /*printer*/, const platform::OwnerWindow& /*owner*/) override {
    throw std::runtime_error("dialog crashed");
  }
  Result<std::optional<platform::PrintDialogChoice>> system_print_dialog(
      const platform::OwnerWindow& /*owner*/) override {
    throw std::runtime_error("dialog crashed");
  }
};

// With a thrown exception the five dialog commands agree: the caller gets an error with the
// exception's text behind a fixed prefix. This holds even for the print dialog and for adding,
// which turn a returned error into null.
TEST_F(DialogCommandTest, AFailedBlockingTaskAnswersTheTaskError) {
  services_->dialogs.dialogs = std::make_shared<ThrowingDialogs>();
  // Configuring needs a printer it can find. Without this row it would stop at the lookup and
  // never reach the dialog that throws.
  set_pool({pool_printer("A")});
  set_language("id");  // the task failure is English only
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, std::string>>{{"show_printer_properties", R"({"printerName":"Office"})"},
                                                        {"open_printer_properties", R"({"printerName":"Office"})"},
                                                        {"show_print_dialog", "{}"},
                                                        {"add_printer_via_dialog", "{}"},
                                                        {"configure_printer_via_dialog", R"({"printerId":"id-A"})"}}) {
    SCOPED_TRACE(name);
    sink_->clear();
    const auto answer = call(name, args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Task execution error: dialog crashed");
    EXPECT_EQ(sink_->names(), std::vector<std::string>{"activity-log"});  // the opening entry only
  }
}

// The owner window is optional. Whether no lookup is set or the GUI thread refuses the work, the
// command still succeeds and the dialog gets a null owner.
TEST_F(DialogCommandTest, WithoutAWindowTheDialogsOpenWithoutOwner) {
  services_->dialogs.main_window = nullptr;
  ASSERT_TRUE(call("show_print_dialog"));
  gui_->refuse_posts = true;  // a GUI thread that is gone cannot name the window either
  services_->dialogs.main_window = [] { return platform::OwnerWindow{&main_window_marker, 0}; };
  ASSERT_TRUE(call("show_print_dialog"));
  EXPECT_EQ(dialogs_->owners, (std::vector<void*>{nullptr, nullptr}));
}

// With no dialogs wired, each command answers with an error under its own name and logs nothing.
// Arguments are decoded before that check, so configuring without a printerId reports the missing
// key instead.
TEST_F(DialogCommandTest, WithoutDialogsTheCommandsAreNotAvailable) {
  services_->dialogs = {};
  for (const auto& [name, args, error] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"add_printer_via_dialog", "{}", "Command add_printer_via_dialog is not available yet"},
           {"configure_printer_via_dialog", R"({"printerId":"id-A"})",
            "Command configure_printer_via_dialog is not available yet"},
           {"configure_printer_via_dialog", "{}",
            "invalid args `printerId` for command `configure_printer_via_dialog`: command "
            "configure_printer_via_dialog missing required key printerId"},
           {"show_printer_properties", R"({"printerName":"x"})",
            "Command show_printer_properties is not available yet"},
           {"open_printer_properties", R"({"printerName":"x"})",
            "Command open_printer_properties is not available yet"},
           {"show_print_dialog", "{}", "Command show_print_dialog is not available yet"}}) {
    SCOPED_TRACE(name + args);
    const auto answer = call(name, args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), error);
  }
  EXPECT_TRUE(sink_->names().empty());
}

}  // namespace
}  // namespace tavrin::commands::testing
