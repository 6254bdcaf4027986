// The core's start-up over fakes of the machine: the installer's language file, the settings put in
// force and written back, the first activity entry, the jobs of an earlier run, and the shell's
// steps in their place.

#include "app/startup.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_host_facts.h"
#include "support/fake_mdns_daemon.h"
#include "support/printers.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/wait_for.h"

namespace tavrin::app {
namespace {

using model::JobStatus;
using namespace std::chrono_literals;

// A printer backend without hardware: it finds no system printers, reports any name as ready, and
// accepts raw data without keeping it. A printer in the core's list therefore cannot have come
// from enumeration here.
class ReadyBackend final : public printer::PrinterBackend {
 public:
  Result<std::vector<model::SystemPrinter>> enumerate_printers() override {
    return std::vector<model::SystemPrinter>{};
  }
  Result<printer::PrinterStatusInfo> query_printer_status(std::string_view) override {
    return printer::PrinterStatusInfo{"OK", "OK", true, true, model::PrinterState::Ready};
  }
  Status print_raw(std::string_view, std::string_view, std::span<const std::uint8_t>) override { return {}; }
};

// No certificate service: the HTTPS task gives up at once.
class NoCertificates final : public platform::HttpFetch {
 public:
  // Fails at the send stage whatever the request, so the certificate address set in the fixture
  // never yields a certificate.
  Result<platform::HttpGetResponse, platform::HttpFetchError> get(const platform::HttpGetRequest&) const override {
    return Err{platform::HttpFetchError{platform::HttpFetchError::Stage::Send, "unreachable"}};
  }
};

// Each test first puts its settings, jobs and installer file in place, then calls create(), then
// start_core_services. The fixture shares the store with the core, so a test can seed it before
// the core exists and read it back after the start.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_->folder = data_.path() / "tavrinprint-assistant";
    // The folder has to exist before write_installer_file runs, since opening an output stream
    // does not create directories.
    std::filesystem::create_directories(*host_->folder);
    host_->variables = {{"TAVRIN_BRIDGE_CERT_URL", "http://certs.test/cert"}};
    auto db = queue::db::open_in_memory_queue_db();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null store.
    ASSERT_TRUE(db);
    store_ = *db;
  }

  std::unique_ptr<Core> create() {
    auto core =
        Core::create({.host = host_,
                      .store = store_,
                      .printer_manager = std::make_shared<printer::PrinterManager>(std::make_shared<ReadyBackend>()),
                      .mdns_daemon = daemons_.starter(),
                      .http_fetch = std::make_shared<NoCertificates>(),
                      .io_threads = 1,
                      .blocking_threads = 1});
    EXPECT_TRUE(core) << core.error();
    auto made = std::move(*core);
    // The sink is attached before the core is handed out, so it is in place before any start-up
    // step runs.
    made->state().set_event_sink(sink_);
    return made;
  }

  void write_installer_file(const std::string& text) const {
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the start can read it. The text goes in unchanged, blanks and line ends
    // included.
    std::ofstream(*host_->folder / "installer_lang.txt") << text;
  }

  static StartupOptions options() {
    StartupOptions o;
    o.bind_address = boost::asio::ip::address_v4::loopback();
    return o;
  }

  // Reads the store, not the settings in force, so it shows what was really written. It is empty
  // both when nothing was saved and when loading fails, but a failed load also fails the test.
  std::optional<state::AppSettings> stored() const {
    auto loaded = store_->load_app_settings();
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::nullopt;
  }

  testing::TempDir data_;
  std::shared_ptr<testing::FakeHostFacts> host_ = std::make_shared<testing::FakeHostFacts>();
  std::shared_ptr<queue::db::QueueDb> store_;
  testing::FakeMdnsDaemons daemons_;
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
};

// The file's " ID\n" must settle to "id" and, being an installer language, cause a write-back. The
// corrections made at start then reach the store with it: port 4040 is saved as 47821 and the mDNS
// switch as on.
TEST_F(StartupTest, InstallerLanguageIsTakenOnceWrittenBackAndSpokenFirst) {
  auto settings = state::AppSettings::defaults("STORED");
  settings.port = 4040;
  settings.enable_mdns = false;
  ASSERT_TRUE(store_->save_app_settings(settings));
  write_installer_file(" ID\n");
  auto core = create();

  std::optional<bool> shell_saw;
  // Starts at 1 so that the 0 expected later can only come from the shell step having run and
  // found an empty log.
  std::size_t entries_before_shell = 1;
  auto o = options();
  o.shell_steps = [&](bool indonesian) -> Status {
    shell_saw = indonesian;
    entries_before_shell = core->state().activity_log_snapshot().size();
    return {};
  };
  ASSERT_TRUE(start_core_services(*core, o));

  // The file must be gone after the start, so a later start cannot apply the same choice again.
  EXPECT_FALSE(std::filesystem::exists(*host_->folder / "installer_lang.txt"));
  EXPECT_EQ(shell_saw, std::optional<bool>(true));
  EXPECT_EQ(entries_before_shell, 0U);
  const auto log = core->state().activity_log_snapshot();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().message, "Siap mencetak");
  EXPECT_EQ(log.front().level, "info");

  const auto written = stored();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->language, "id");
  EXPECT_EQ(written->port, 47821);
  EXPECT_TRUE(written->enable_mdns);
  EXPECT_TRUE(core->state().server_running);
  EXPECT_TRUE(core->announcer().is_running());
  core->stop();
}

// Here the stored settings are corrected in memory only: " ID " is in force as "id" and the server
// switch is on, while the store keeps what was saved.
TEST_F(StartupTest, StoredSettingsComeIntoForceUnwrittenAndEarlierJobsAreTakenUpAgain) {
  auto settings = state::AppSettings::defaults("STORED");
  settings.language = " ID ";
  settings.auto_start_server = false;
  ASSERT_TRUE(store_->save_app_settings(settings));
  // This language is not taken: the stored Indonesian stays in force and nothing is written back.
  // The file is removed all the same.
  write_installer_file("fr");
  ASSERT_TRUE(store_->upsert_configured_printer(testing::pool_printer("A"), 0));
  auto job = model::PrintJob::create("10.0.0.9", "photo.png", 1, model::CutMode::None, std::nullopt);
  job.assigned_printer = "A";
  // The job is put straight into the store as spooling on printer A, the state of a job whose run
  // ended in the middle of printing.
  job.status = JobStatus::Spooling;
  ASSERT_TRUE(store_->insert_job(job, testing::png_header(1200, 1800)));
  auto core = create();

  ASSERT_TRUE(start_core_services(*core, options()));

  EXPECT_FALSE(std::filesystem::exists(*host_->folder / "installer_lang.txt"));
  // Compares the whole settings, so any write-back of the corrected language or switch would show
  // here.
  EXPECT_EQ(stored(), std::optional<state::AppSettings>(settings));
  const auto in_force = core->state().settings.copy();
  EXPECT_EQ(in_force.language, "id");
  EXPECT_TRUE(in_force.auto_start_server);
  EXPECT_EQ(core->state().activity_log_snapshot().front().message, "Siap mencetak");
  EXPECT_TRUE(core->state().server_running);
  ASSERT_EQ(core->state().printers.copy().size(), 1U);

  // Back to pending, into the job list, then taken by the worker (the header alone cannot print).
  const auto taken = [&] {
    // A failed read counts as not yet and is tried again. The size check guards front() and also
    // shows that the job was not duplicated. Either final status will do, because both mean the
    // worker has dealt with the job.
    const auto rows = store_->list_job_rows();
    return rows && rows->size() == 1 &&
           (rows->front().status == JobStatus::Failed || rows->front().status == JobStatus::Completed);
  };
  // The worker finishes the job on its own time after the start returns, so the result is polled
  // for up to 20 seconds.
  EXPECT_TRUE(testing::wait_for(taken, 20s));
  EXPECT_EQ(core->state().jobs.copy().size(), 1U);
  core->stop();
}

// The shell's error must come back word for word, with no activity entry made and no server
// running.
TEST_F(StartupTest, ShellFailureEndsTheStartBeforeAnyServiceRuns) {
  auto core = create();
  auto o = options();
  o.shell_steps = [](bool) -> Status { return Err{"tray icon cannot be built"}; };

  const auto started = start_core_services(*core, o);

  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "tray icon cannot be built");
  EXPECT_TRUE(core->state().activity_log_snapshot().empty());
  EXPECT_FALSE(core->state().server_running);
  EXPECT_EQ(stored(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::app
