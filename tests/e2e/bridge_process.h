#pragma once

// The bridge as a booth meets it: the headless program started as a process of its own over a data
// folder of the test's, with its printers and settings written into the store before it starts,
// reached by the curl program. Logs of every start go to files in the data folder.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "integration/child_process.h"
#include "model/records.h"
#include "state/app_settings.h"
#include "support/temp_dir.h"
#include "support/unused_port.h"

namespace tavrin::testing {

// A pool printer on a CUPS queue, as the operator would have configured it.
model::ConfiguredPrinter queue_printer(const std::string& alias, const std::string& queue,
                                       const std::string& paper_size = "4x6");

struct HttpAnswer {
  int status = 0;  // 0 when no answer came (refused, reset, time-out)
  std::string body;

  nlohmann::json json() const;
};

class BridgeProcess {
 public:
  BridgeProcess();

  const std::filesystem::path& folder() const { return data_.path(); }
  std::filesystem::path store_path() const;

  // Before the first start: what the store holds when the program opens it.
  Status seed(const std::vector<model::ConfiguredPrinter>& printers, const state::AppSettings& settings) const;

  // Starts the program and waits until its HTTP listener is up; gives the port it listens on.
  Result<std::uint16_t> start();
  // SIGTERM (or the signal given) and the exit code (-1 when a signal ended it, or when it did not
  // end in time).
  int terminate(int signal_number = SIGTERM);
  // SIGKILL, at once.
  void kill();
  bool running() const { return child_ != nullptr; }
  std::uint16_t port() const { return port_; }
  std::filesystem::path log() const;
  std::string log_text() const;

  HttpAnswer get(const std::string& path) const;
  // POST /print with the photo as part "file" and the other fields as given ("name=value").
  HttpAnswer upload(const std::filesystem::path& photo, const std::vector<std::string>& fields = {}) const;

  // The job list of /api/queue; nothing when it could not be read.
  std::optional<std::vector<nlohmann::json>> jobs() const;
  // Waits until every listed job has ended (completed, failed or cancelled) and no other is waiting.
  bool wait_until_settled(std::chrono::milliseconds deadline) const;

 private:
  TempDir data_;
  std::unique_ptr<ChildProcess> child_;
  std::uint16_t port_ = 0;
  int starts_ = 0;
};

}  // namespace tavrin::testing
