#pragma once

// The fixture of the end-to-end tests: the real CUPS scheduler with raw queues on the test
// backend, the bridge as a process over a data folder of its own, photos written for the booths.

#include <map>
#include <string>
#include <vector>

#include "e2e/bridge_process.h"
#include "e2e/photos.h"
#include "integration/cups_test.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class E2eTest : public CupsTest {
 protected:
  // One raw queue per alias, each keeping its jobs apart; the pool's printers on them, in order.
  std::vector<model::ConfiguredPrinter> make_pool(const std::vector<std::string>& aliases) {
    std::vector<model::ConfiguredPrinter> pool;
    for (const auto& alias : aliases) {
      auto queue = session().add_queue(alias);
      EXPECT_TRUE(queue) << queue.error();
      if (!queue) return {};
      session().keep_jobs_apart(*queue);
      queues_[alias] = *queue;
      pool.push_back(queue_printer(alias, *queue));
    }
    return pool;
  }

  static state::AppSettings settings(model::RoutingStrategy strategy, std::uint64_t poll_interval_secs = 1) {
    auto s = state::AppSettings::defaults("E2E-BOOTH");
    s.port = unused_port();
    s.default_routing_strategy = strategy;
    s.poll_interval_secs = poll_interval_secs;
    return s;
  }

  // What the alias's queue has received, one entry per job.
  std::vector<std::optional<PrintedPhoto>> printed_on(const std::string& alias) const {
    std::vector<std::optional<PrintedPhoto>> printed;
    for (const auto& job : session().job_outputs(queues_.at(alias))) printed.push_back(read_printed(job));
    return printed;
  }

  std::size_t jobs_received(const std::string& alias) const { return session().job_outputs(queues_.at(alias)).size(); }

  BridgeProcess bridge_;
  TempDir photos_;
  std::map<std::string, std::string> queues_;  // alias -> CUPS queue
};

}  // namespace tavrin::testing
