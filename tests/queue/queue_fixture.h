#pragma once

#include <gtest/gtest.h>

#include "queue/app_state_builder.h"
#include "queue/db.h"
#include "queue/queue.h"
#include "state/app_state.h"
#include "support/fake_host_facts.h"
#include "support/printers.h"
#include "support/recording_sink.h"
#include "support/test_images.h"

namespace tavrin::queue {

// A shared state over an in-memory store, with a recording event sink and a small printer pool.
class QueueFixture : public ::testing::Test {
 protected:
  QueueFixture() {
    auto opened = db::open_in_memory_queue_db();
    EXPECT_TRUE(opened);
    db_ = *opened;
    state_ = build_app_state(db_, nullptr, host_);
    state_->set_event_sink(sink_);
  }
  ~QueueFixture() override { state_->queue->stop_worker(); }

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

  QueueManager& queue() { return *state_->queue; }

  model::PrintJob stored(const std::string& id) {
    auto rows = db_->list_job_rows();
    EXPECT_TRUE(rows);
    for (const auto& job : *rows) {
      if (job.id == id) return job;
    }
    ADD_FAILURE() << "no stored job " << id;
    return {};
  }

  std::vector<std::uint8_t> image_ = testing::png_header(1200, 1800);
  tavrin::testing::FakeHostFacts host_;
  std::shared_ptr<db::QueueDb> db_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
};

}  // namespace tavrin::queue
