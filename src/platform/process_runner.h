#pragma once

// Running another program as a child process: an argument vector (never a shell), standard input
// empty, standard output and standard error captured. Starting and waiting are separate steps so
// that a caller can act on the child's process id (for example, find its window) while it runs.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tavrin::platform {

// How a child ended.
struct ExitStatus {
  enum class Kind { Exited, Signalled };
  Kind kind = Kind::Exited;
  int value = 0;  // the exit code, or the number of the signal that ended it

  bool is_success() const { return kind == Kind::Exited && value == 0; }
  bool operator==(const ExitStatus&) const = default;
};

struct ProcessOutput {
  ExitStatus status;
  // Set when the time limit passed: the child was then killed and reaped, and the outputs hold
  // what it wrote until then.
  bool timed_out = false;
  // Set when the caller asked to stop while the child ran: it was then killed and reaped.
  bool stopped = false;
  std::string standard_output;
  std::string standard_error;
};

// A started child. Dropping it without waiting kills and reaps the child, so that no child outlives
// its owner unnoticed and none is left a zombie.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual pid_t pid() const = 0;
  // Collects both outputs until the child has exited, then reaps it. With a limit, a child still
  // running when it passes is killed (only this child) and reaped; so is one still running when a
  // stop is requested through `stop`. Call at most once.
  virtual Result<ProcessOutput> wait(std::optional<std::chrono::milliseconds> limit, std::stop_token stop) = 0;
  Result<ProcessOutput> wait(std::optional<std::chrono::milliseconds> limit) { return wait(limit, {}); }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts `program` with `arguments` (argv[0] is the program's path). The error is the system's
  // text for why it could not be started.
  virtual Result<std::unique_ptr<ChildProcess>> spawn(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments) = 0;

  Result<ProcessOutput> run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            std::optional<std::chrono::milliseconds> limit, std::stop_token stop = {}) {
    auto child = spawn(program, arguments);
    if (!child) return Err{child.error()};
    return (*child)->wait(limit, std::move(stop));
  }
};

// posix_spawn with stdin on /dev/null, both outputs on pipes drained together, and every other
// descriptor of this process closed in the child.
std::unique_ptr<ProcessRunner> make_posix_process_runner();

}  // namespace tavrin::platform
