// The printer pool's status monitor against the real CUPS scheduler, across an outage of it.

#include "integration/cups_test.h"
#include "platform/spool_api.h"
#include "printer/printer_pool.h"
#include "printer/spooler_backend.h"
#include "support/recording_sink.h"
#include "support/wait_for.h"

namespace tavrin::printer {
namespace {

using namespace std::chrono_literals;
using model::PrinterState;

class CupsPoolTest : public testing::CupsTest {};

TEST_F(CupsPoolTest, SchedulerOutageTakesThePoolOfflineAndItComesBackWithinTwoPolls) {
  // The test has to stop cupsd, and stop_scheduler returns an error when the session holds no pid
  // for it, so a cupsd from elsewhere leads to a skip and not a failure.
  if (!session().owns_scheduler()) {
    GTEST_SKIP() << "cupsd was running before the tests; they stop only a scheduler they started";
  }
  const auto queue = session().add_queue("pool");
  ASSERT_TRUE(queue) << queue.error();

  // The monitor and the direct backend calls below share this one manager, so both meet the same
  // outage.
  auto manager =
      std::make_shared<PrinterManager>(std::make_shared<SpoolerPrinterBackend>(platform::make_system_spool_api()));
  auto state = std::make_shared<state::AppState>(state::AppSettings::defaults(), nullptr, manager);
  auto sink = std::make_shared<testing::RecordingSink>();
  state->set_event_sink(sink);
  model::ConfiguredPrinter printer;
  printer.id = "printer-default";
  printer.alias = "Booth";
  printer.system_name = *queue;
  // Starting offline and not ready means the first wait can succeed only after the monitor has
  // written a fresh status.
  printer.is_online = false;
  printer.is_ready = false;
  printer.status = PrinterState::Offline;
  state->printers.set({printer});
  const auto online = [&] {
    const auto pool = state->printers.copy();
    return pool[0].is_online && pool[0].is_ready && pool[0].status == PrinterState::Ready;
  };

  // The waits below scale with this: 3 s to notice the outage and 2 s to recover.
  constexpr auto Interval = 1s;
  auto monitor = start_status_monitor(*manager, state, Interval);
  ASSERT_TRUE(testing::wait_for(online, 10s));

  ASSERT_TRUE(session().stop_scheduler());
  // Out of reach, every call names the spooler-unreachable code.
  const auto status = manager->backend->query_printer_status(*queue);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to open printer '" + *queue + "' for status query. Win32 error: 1722");
  const auto listed = manager->backend->enumerate_printers();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "EnumPrintersW (Level 4) failed with error: 1722");
  const std::uint8_t byte = 0;
  const auto printed = manager->backend->print_raw(*queue, "job", {&byte, 1});
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "Failed to open printer '" + *queue + "'. Win32 error: 1722");

  EXPECT_TRUE(testing::wait_for([&] { return !state->printers.copy()[0].is_online; }, 3 * Interval));
  const auto offline = state->printers.copy()[0];
  EXPECT_FALSE(offline.is_ready);
  EXPECT_EQ(offline.status, PrinterState::Offline);

  ASSERT_TRUE(session().start_scheduler());
  // The two-poll limit starts after start_scheduler has returned, and that call itself waits until
  // the scheduler's socket accepts connections, so cupsd's startup time is not counted against the
  // monitor.
  EXPECT_TRUE(testing::wait_for(online, 2 * Interval));
  // The monitor is told to stop before the sink's last event is read.
  monitor->stop();
  EXPECT_EQ(sink->names().back(), "printer-status-updated");
}

}  // namespace
}  // namespace tavrin::printer
