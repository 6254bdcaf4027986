#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "queue/db.h"
#include "queue/queue.h"
#include "state/app_state.h"
#include "support/printers.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace tavrin::queue {

// Time stamps that differ at every call and order as they are given out: a transition that took
// two stamps would leave its row, its mirror entry and its event disagreeing.
class TickingClock {
 public:
  std::string operator()() const { return stamp(++*ticks_); }
  // The stamp given out last.
  std::string last() const { return stamp(ticks_->load()); }

 private:
  static std::string stamp(std::uint64_t tick) {
    std::string fraction = std::to_string(tick);
    fraction.insert(0, 9 - std::min<std::size_t>(9, fraction.size()), '0');
    return "2024-06-01T12:00:00." + fraction + "+00:00";
  }
  std::shared_ptr<std::atomic<std::uint64_t>> ticks_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// A state and its queue manager over an in-memory store, with a recording event sink, a ticking
// clock and a small printer pool.
class QueueFixture : public ::testing::Test {
 protected:
  QueueFixture() { build(open_store()); }

  static std::shared_ptr<db::QueueDb> open_store() {
    auto opened = db::open_in_memory_queue_db();
    EXPECT_TRUE(opened);
    return opened ? *opened : nullptr;
  }

  // Starts afresh over a new file store, so that a second connection can make its statements fail.
  void use_file_store() {
    file_ = dir_ / ("queue-" + std::to_string(++files_) + ".db");
    auto opened = db::open_queue_db_at(file_);
    ASSERT_TRUE(opened) << opened.error().display();
    build(*opened);
  }

  // Runs SQL on a second connection to the file store (a trigger that refuses a write, say).
  void exec_on_file(const std::string& sql) {
    auto raw = sqlite::Connection::open(file_.string());
    ASSERT_TRUE(raw) << raw.error().message;
    auto done = raw->execute(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  static model::ConfiguredPrinter printer(std::string alias, std::string paper_size = "Auto") {
    return tavrin::testing::pool_printer(std::move(alias), std::move(paper_size));
  }

  void set_pool(std::vector<model::ConfiguredPrinter> pool) { state_->printers.set(std::move(pool)); }

  void set_strategy(model::RoutingStrategy strategy) {
    state_->settings.write([strategy](state::AppSettings& s) { s.default_routing_strategy = strategy; });
  }

  static model::PrintJob upload(std::optional<std::string> paper_size = std::nullopt,
                                model::CutMode cut = model::CutMode::None) {
    auto job = model::PrintJob::create("10.0.0.9", "photo.jpg", 1, cut, std::nullopt);
    job.paper_size = std::move(paper_size);
    return job;
  }

  QueueManager& queue() { return *queue_; }

  model::PrintJob stored(const std::string& id) {
    auto rows = db_->list_job_rows();
    EXPECT_TRUE(rows);
    for (const auto& job : *rows) {
      if (job.id == id) return job;
    }
    ADD_FAILURE() << "no stored job " << id;
    return {};
  }

  // Takes a pending job as the worker would and ends it completed or failed, without printing.
  void finish(const std::string& id, model::JobStatus end) {
    auto job = stored(id);
    ASSERT_EQ(*queue().transitions().claim(job), Claim::Taken);
    auto finished = end == model::JobStatus::Failed ? queue().transitions().fail(job, "paper jam")
                                                    : queue().transitions().complete(job);
    ASSERT_TRUE(finished && *finished);
  }

  std::vector<std::uint8_t> image_ = testing::png_header(1200, 1800);
  TickingClock clock_;
  testing::TempDir dir_;
  std::filesystem::path file_;
  int files_ = 0;
  std::shared_ptr<db::QueueDb> db_;
  std::unique_ptr<state::AppState> state_;
  std::unique_ptr<QueueManager> queue_;
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();

 private:
  void build(std::shared_ptr<db::QueueDb> db) {
    queue_.reset();
    state_ = std::make_unique<state::AppState>(state::AppSettings::defaults("TEST-BOOTH"));
    db_ = std::move(db);
    queue_ = std::make_unique<QueueManager>(db_, *state_, clock_);
    state_->set_event_sink(sink_);
  }
};

}  // namespace tavrin::queue
