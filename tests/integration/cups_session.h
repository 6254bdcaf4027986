#pragma once

// The real CUPS scheduler for one test process. Opening a session takes a lock shared by every
// process of every build (so runs never meet, whatever ctest does), installs our test backend as
// /usr/lib/cups/backend/tavrintest, and starts cupsd when it is not running. Queues are raw (no
// driver) and print to the test backend, which appends each job's bytes to a file in the
// session's temporary folder. Closing the session deletes the queues, removes the backend, puts
// the previous default destination back and stops cupsd when the session started it.
//
// Needs root, as the integration tests do in CI.

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not run or was killed
  std::string output;  // standard output and standard error together
};

// Runs a program by its argument list (never a shell) in the C locale and waits for it.
CommandResult run_command(const std::vector<std::string>& argv);

class CupsSession {
 public:
  static Result<std::unique_ptr<CupsSession>> open();
  ~CupsSession();
  CupsSession(const CupsSession&) = delete;
  CupsSession& operator=(const CupsSession&) = delete;

  // An enabled, accepting raw queue on the test backend, named uniquely for this process.
  Result<std::string> add_queue(std::string_view label);
  // The same with a device URI that carries a user name and password.
  Result<std::string> add_queue_with_credentials(std::string_view label);
  // A queue with a driver: `model` is a model name as `lpinfo -m` lists it.
  Result<std::string> add_driver_queue(std::string_view label, const std::string& model);
  Status set_default(const std::string& queue);

  std::filesystem::path output_of(const std::string& queue) const;
  std::vector<std::uint8_t> output_bytes(const std::string& queue) const;
  std::uintmax_t output_size(const std::string& queue) const;
  // From now on every job of the queue is also kept in a file of its own; job_outputs gives them
  // in the order of their job ids.
  void keep_jobs_apart(const std::string& queue) const;
  std::vector<std::vector<std::uint8_t>> job_outputs(const std::string& queue) const;
  // What the backend reports as the queue's state reasons at its next job ("none" clears them).
  void set_reasons(const std::string& queue, std::string_view reasons) const;
  // While held, the queue's jobs stay in the backend before writing their bytes.
  void hold_jobs(const std::string& queue) const;
  void release_jobs(const std::string& queue) const;

  // Whether this session's process started cupsd (only then may a test stop it).
  bool owns_scheduler() const { return scheduler_pid_.has_value(); }
  // The scheduler this session started, for tests that pause it (SIGSTOP) to catch a job mid-way.
  std::optional<pid_t> scheduler_pid() const { return scheduler_pid_; }
  Status stop_scheduler();
  Status start_scheduler();
  static bool scheduler_answers();

 private:
  CupsSession() = default;
  Status prepare();

  int lock_fd_ = -1;
  TempDir folder_;
  std::optional<pid_t> scheduler_pid_;
  bool scheduler_is_child_ = false;
  std::optional<std::string> previous_default_;
  std::vector<std::string> queues_;
};

}  // namespace tavrin::testing
