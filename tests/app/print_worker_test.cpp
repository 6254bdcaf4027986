// The print worker with the real print routine and the spooler program's stand-in: a hung program
// costs only its own job, and stopping the bridge ends a running program at once.

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/core.h"
#include "app/print_execution.h"
#include "imaging/jpeg_codec.h"
#include "imaging/raster.h"
#include "printer/spooler_backend.h"
#include "support/fake_host_facts.h"
#include "support/printers.h"
#include "support/spool_api_fake.h"
#include "support/spooler_double.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model::JobStatus;

// Processes whose program is `program`, found by their command lines.
std::size_t running_copies(const fs::path& program) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string argv0;
    if (in && std::getline(in, argv0, '\0') && argv0 == program.string()) ++count;
  }
  return count;
}

class PrintWorkerTest : public ::testing::Test {
 protected:
  PrintWorkerTest() {
    fs::create_directories(dir_ / "cwd");
    fs::create_directories(dir_ / "tmp");
    host_->runner = platform::make_posix_process_runner();
    host_->executable_dir = dir_ / "app";
    host_->working_dir = dir_ / "cwd";
    host_->temp_dir = dir_ / "tmp";
    auto db = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(db);
    store_ = *db;
    auto core = Core::create({.host = std::make_shared<testing::FakeHostFacts>(),
                              .store = store_,
                              .printer_manager = std::make_shared<printer::PrinterManager>(
                                  std::make_shared<printer::SpoolerPrinterBackend>(spool_)),
                              .io_threads = 1,
                              .blocking_threads = 1});
    EXPECT_TRUE(core) << core.error();
    core_ = std::move(*core);
    core_->state().printers.set({testing::pool_printer("Hung"), testing::pool_printer("Fine")});
  }

  void start_worker() {
    core_->start_print_worker(make_print_routine(
        host_, std::make_shared<printer::PrinterManager>(std::make_shared<printer::SpoolerPrinterBackend>(spool_))));
  }

  std::string enqueue(const std::string& printer, std::uint32_t copies) {
    static const auto Photo = *imaging::encode_jpeg(imaging::make_raster(1200, 1800, imaging::Rgb{90, 90, 90}), 90);
    auto job = model::PrintJob::create("10.0.0.9", printer + ".jpg", copies, model::CutMode::None, printer);
    auto stored = core_->queue().enqueue(job, Photo);
    EXPECT_TRUE(stored) << stored.error().display();
    return (*stored)[0].id;
  }

  std::optional<model::PrintJob> stored(const std::string& id) {
    const auto rows = store_->list_job_rows();
    for (const auto& job : rows.value()) {
      if (job.id == id) return job;
    }
    return std::nullopt;
  }
  bool is_final(const std::string& id) {
    const auto job = stored(id);
    return job && (job->status == JobStatus::Completed || job->status == JobStatus::Failed);
  }

  testing::TempDir dir_;
  testing::SpoolerDouble program_{dir_ / "app"};
  std::shared_ptr<PrintHost> host_ = std::make_shared<PrintHost>();
  std::shared_ptr<testing::FakeSpoolApi> spool_ = std::make_shared<testing::FakeSpoolApi>();
  std::shared_ptr<queue::db::QueueDb> store_;
  std::unique_ptr<Core> core_;
};

TEST_F(PrintWorkerTest, AHungProgramFailsOnlyItsOwnJobWithTheTimeOutText) {
  // The limit grows with the copies: the hung job's is short, the next job's generous, so only the
  // hung run can run out of time however loaded the machine is.
  host_->print_time_limit = {0ms, 500ms};
  program_.control({{"stdout", R"({"success":true})"}, {"hang_printer", "System Hung"}});
  start_worker();
  const auto hung = enqueue("Hung", 1);
  const auto fine = enqueue("Fine", 1000);
  ASSERT_TRUE(testing::wait_for([&] { return is_final(hung) && is_final(fine); }, 120s));

  EXPECT_EQ(stored(hung)->status, JobStatus::Failed);
  EXPECT_EQ(stored(hung)->error_message,
            "Spooler error for printer 'Hung': TavrinPrinterSpooler.exe timed out after 0.5 s");
  EXPECT_EQ(stored(fine)->status, JobStatus::Completed);
  // On a loaded machine the hung run can be ended before it has written down how it was started.
  const auto runs = program_.runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back(), "System Fine\tTavrin - Fine.jpg");
  if (runs.size() > 1) {
    EXPECT_EQ(runs, (std::vector<std::string>{"System Hung\tTavrin - Hung.jpg", runs.back()}));
  }
  EXPECT_EQ(program_.argument_after("--copies"), "1000");
  EXPECT_EQ(running_copies(program_.program()), 0U);
  EXPECT_TRUE(spool_->calls().empty());
}

TEST_F(PrintWorkerTest, StoppingTheBridgeEndsARunningProgramAndLeavesItsJobSpooling) {
  // Only the stop can end this run early: the default limit is minutes.
  program_.control({{"sleep_ms", "600000"}});
  start_worker();
  const auto job = enqueue("Fine", 1);
  ASSERT_TRUE(testing::wait_for([&] { return program_.is_sleeping(); }, 60s));
  EXPECT_EQ(running_copies(program_.program()), 1U);

  core_->stop();
  EXPECT_EQ(running_copies(program_.program()), 0U);
  EXPECT_EQ(stored(job)->status, JobStatus::Spooling);
  EXPECT_FALSE(stored(job)->error_message.has_value());
}

TEST_F(PrintWorkerTest, ThePrintersPaperReachesTheSpoolerAsItsMedia) {
  host_->executable_dir = dir_ / "cwd";  // no program there: the RAW road
  spool_->add_printer({"System Fine", std::nullopt, std::nullopt, {}});
  core_->state().printers.set({testing::pool_printer("Fine", "5x7")});
  start_worker();
  auto job = model::PrintJob::create("10.0.0.9", "a.jpg", 1, model::CutMode::None, std::string("Fine"));
  job.paper_size = "5x7";
  const auto photo = *imaging::encode_jpeg(imaging::make_raster(1500, 2100, imaging::Rgb{90, 90, 90}), 90);
  const auto stored_job = core_->queue().enqueue(job, photo);
  ASSERT_TRUE(stored_job) << stored_job.error().display();
  const auto id = (*stored_job)[0].id;
  ASSERT_TRUE(testing::wait_for([&] { return is_final(id); }, 60s));
  EXPECT_EQ(stored(id)->status, JobStatus::Completed) << stored(id)->error_message.value_or("");
  ASSERT_EQ(spool_->documents().size(), 1U);
  EXPECT_EQ(spool_->documents()[0].media, "na_5x7_5x7in");
  EXPECT_TRUE(program_.runs().empty());
}

TEST_F(PrintWorkerTest, TheCoresOwnRoutinePrintsThroughTheCoresPrinterManager) {
  // No spooler program beside this test program: the core's printer manager spools the job.
  spool_->add_printer({"System Fine", std::nullopt, std::nullopt, {}});
  core_->start_print_worker();
  const auto id = enqueue("Fine", 2);
  ASSERT_TRUE(testing::wait_for([&] { return is_final(id); }, 60s));
  EXPECT_EQ(stored(id)->status, JobStatus::Completed) << stored(id)->error_message.value_or("");
  ASSERT_EQ(spool_->documents().size(), 2U);
  EXPECT_EQ(spool_->documents()[1].name, "Tavrin - Fine.jpg (Copy 2/2)");
}

}  // namespace
}  // namespace tavrin::app
