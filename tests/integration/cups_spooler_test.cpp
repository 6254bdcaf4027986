// The spooler backend against the real CUPS scheduler.

#include <unistd.h>
#include <algorithm>

#include "integration/cups_test.h"
#include "platform/spool_api.h"
#include "printer/spooler_backend.h"
#include "support/env_guard.h"
#include "support/wait_for.h"

namespace tavrin::printer {
namespace {

using namespace std::chrono_literals;
using model::PrinterState;

// Each test talks to the backend directly, with no manager or monitor in between.
class CupsSpoolerTest : public testing::CupsTest {
 protected:
  // The result points into the vector passed in, so that vector must outlive it; null means that
  // no printer has this name.
  const model::SystemPrinter* find(const std::vector<model::SystemPrinter>& printers, const std::string& name) {
    const auto it = std::find_if(printers.begin(), printers.end(),
                                 [&](const model::SystemPrinter& p) { return p.system_name == name; });
    return it == printers.end() ? nullptr : &*it;
  }

  SpoolerPrinterBackend backend_{platform::make_system_spool_api()};
};

TEST_F(CupsSpoolerTest, EnumerationListsTheTestQueuesWithTheDefaultFlagAndNoCredentials) {
  testing::EnvGuard env;  // the user's own choice of default would win over the scheduler's
  env.unset("PRINTER");
  env.unset("LPDEST");
  const auto first = session().add_queue("first");
  const auto second = session().add_queue("second");
  const auto guarded = session().add_queue_with_credentials("guarded");
  ASSERT_TRUE(first && second && guarded);
  // The middle queue of the three becomes the default, so a flag given simply to the first or the
  // last one would be caught.
  ASSERT_TRUE(session().set_default(*second));

  const auto printers = backend_.enumerate_printers();
  ASSERT_TRUE(printers) << printers.error();
  const auto* a = find(*printers, *first);
  const auto* b = find(*printers, *second);
  const auto* c = find(*printers, *guarded);
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(a->is_default);
  EXPECT_TRUE(b->is_default);
  EXPECT_FALSE(c->is_default);
  EXPECT_TRUE(a->is_online);
  EXPECT_TRUE(b->is_online);
  // The port name is the queue's device URI, unchanged when it carries no credentials.
  EXPECT_EQ(a->port_name, "tavrintest:" + session().output_of(*first).string());
  EXPECT_TRUE(a->driver_name.has_value());
  ASSERT_TRUE(c->port_name);
  // Neither the password nor the user name may appear, wherever in the URI they would stand.
  EXPECT_EQ(c->port_name->find("s3cret"), std::string::npos) << *c->port_name;
  EXPECT_EQ(c->port_name->find("booth"), std::string::npos) << *c->port_name;
}

TEST_F(CupsSpoolerTest, ARawPrintLandsByteExactInTheBackendsOutputAndAnEmptyOneLeavesNoJob) {
  const auto queue = session().add_queue("raw");
  ASSERT_TRUE(queue) << queue.error();
  // Every byte value, several chunks and a short last one; a filter would change some of them.
  std::vector<std::uint8_t> data(3 * 65'536 + 4'321);
  // Because 31 is odd, each full run of 256 bytes holds every value once. The i / 256 term shifts
  // neighbouring runs against each other: byte 0 is 0 and byte 256 is 1.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 31 + i / 256) & 0xFF);

  const auto printed = backend_.print_raw(*queue, "TavrinPrint integration", data);
  ASSERT_TRUE(printed) << printed.error();
  // The wait ends at 200,929 bytes or more, and the comparison after it then catches surplus as
  // well as changed bytes.
  ASSERT_TRUE(testing::wait_for([&] { return session().output_size(*queue) >= data.size(); }, 30s))
      << session().output_size(*queue);
  EXPECT_EQ(session().output_bytes(*queue), data);

  // An empty print has to succeed, yet leave no job waiting in the queue and add nothing to the
  // output, whose size is checked again at the end.
  const auto empty = backend_.print_raw(*queue, "empty", {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(testing::wait_for(
      [&] {
        return testing::run_command({"lpstat", "-o", *queue}).output.empty();
      },
      30s))
      << testing::run_command({"lpstat", "-o", *queue}).output;
  EXPECT_EQ(session().output_size(*queue), data.size());
}

TEST_F(CupsSpoolerTest, QueueConditionsMapToPrinterStates) {
  const auto queue = session().add_queue("states");
  ASSERT_TRUE(queue) << queue.error();

  // The rows run in order on one queue and build on each other. Reasons set by one row stay in
  // force until another row replaces them, which is why "cleared" comes before "printing", and
  // "job done" sends nothing but looks at the queue after the previous row's job was released.
  struct Condition {
    const char* label;
    std::vector<std::string> command;  // run first, if any
    const char* reasons;               // reported by the backend at a job, if any
    bool mid_job;                      // the state is read while that job is still in the backend
    std::vector<std::string> undo;     // undoes the command
    PrinterStatusInfo expected;
  };
  // The texts and the state are separate results: a paper jam reads "Paper Jam" but shares the
  // state PaperOut with an empty tray, and a low ribbon is reported while the printer stays Ready.
  const Condition conditions[] = {
      {"ready", {}, nullptr, false, {}, {"OK", "OK", true, true, PrinterState::Ready}},
      {"disabled",
       {"cupsdisable", *queue},
       nullptr,
       false,
       {"cupsenable", *queue},
       {"OK", "OK", true, false, PrinterState::Error}},
      {"rejecting",
       {"cupsreject", *queue},
       nullptr,
       false,
       {"cupsaccept", *queue},
       {"OK", "OK", false, false, PrinterState::Offline}},
      {"media empty", {}, "media-empty-error", false, {}, {"Paper Out", "OK", true, false, PrinterState::PaperOut}},
      {"media jam", {}, "media-jam-error", false, {}, {"Paper Jam", "OK", true, false, PrinterState::PaperOut}},
      {"door open", {}, "door-open-error", false, {}, {"OK", "OK", true, false, PrinterState::CoverOpen}},
      {"ribbon out",
       {},
       "marker-supply-empty-error",
       false,
       {},
       {"OK", "Ribbon Out", true, false, PrinterState::RibbonOut}},
      {"ribbon low", {}, "marker-supply-low-warning", false, {}, {"OK", "Ribbon Low", true, true, PrinterState::Ready}},
      {"cleared", {}, "none", false, {}, {"OK", "OK", true, true, PrinterState::Ready}},
      {"printing", {}, "none", true, {}, {"OK", "OK", true, false, PrinterState::Printing}},
      {"device offline", {}, "offline-report", true, {}, {"OK", "OK", false, false, PrinterState::Offline}},
      {"job done", {}, nullptr, false, {}, {"OK", "OK", true, true, PrinterState::Ready}},
  };
  const std::uint8_t byte = 0x1B;
  // Each job is one byte and the backend appends, so this running total is also the number of jobs
  // sent so far.
  std::uintmax_t printed_bytes = 0;
  const auto all_written = [&] { return session().output_size(*queue) == printed_bytes; };
  for (const auto& condition : conditions) {
    SCOPED_TRACE(condition.label);
    if (!condition.command.empty()) {
      const auto ran = testing::run_command(condition.command);
      ASSERT_EQ(ran.exit_code, 0) << ran.output;
    }
    if (condition.reasons) {
      // Reasons and hold must be in place before the job is sent, since the backend could
      // otherwise finish it without seeing them.
      session().set_reasons(*queue, condition.reasons);
      if (condition.mid_job) session().hold_jobs(*queue);
      ASSERT_TRUE(backend_.print_raw(*queue, condition.label, {&byte, 1}));
      ++printed_bytes;
      // A held job writes nothing until it is released, so waiting for its byte here would only
      // time out.
      if (!condition.mid_job) {
        ASSERT_TRUE(testing::wait_for(all_written, 30s));
      }
    }
    // The last answer is kept outside the lambda so that a timeout can show the state actually
    // seen, or the error.
    Result<PrinterStatusInfo> last = Err{std::string("not asked")};
    const bool reached = testing::wait_for(
        [&] {
          last = backend_.query_printer_status(*queue);
          return last && *last == condition.expected;
        },
        30s);
    // A mismatch is recorded without leaving the test, so the hold below is still released, the
    // undo command still runs, and the later rows get their turn.
    EXPECT_TRUE(reached) << (last ? "state " + std::string(model::display_name(last->state)) + ", paper " +
                                        last->paper_status + ", ribbon " + last->ribbon_status
                                  : last.error());
    if (condition.mid_job) {
      session().release_jobs(*queue);
      ASSERT_TRUE(testing::wait_for(all_written, 30s));
    }
    // The next row expects a queue that is enabled and accepts jobs again.
    if (!condition.undo.empty()) {
      const auto ran = testing::run_command(condition.undo);
      ASSERT_EQ(ran.exit_code, 0) << ran.output;
    }
  }
}

TEST_F(CupsSpoolerTest, AnUnknownPrinterGivesTheOpenErrorWithItsCode) {
  // The name has the same form as a real test queue but was never added, so only its absence can
  // cause the error.
  const auto missing = "tavrin-it-" + std::to_string(getpid()) + "-missing";
  const auto status = backend_.query_printer_status(missing);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to open printer '" + missing + "' for status query. Win32 error: 1801");

  const std::uint8_t byte = 0;
  const auto printed = backend_.print_raw(missing, "job", {&byte, 1});
  ASSERT_FALSE(printed);
  // The code is the same as for the status query, but the text lacks "for status query", so the
  // two calls can be told apart.
  EXPECT_EQ(printed.error(), "Failed to open printer '" + missing + "'. Win32 error: 1801");

  // A name no queue can have is unknown as well, without asking the scheduler.
  const auto invalid = backend_.query_printer_status("no such/printer");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Failed to open printer 'no such/printer' for status query. Win32 error: 1801");
}

}  // namespace
}  // namespace tavrin::printer
