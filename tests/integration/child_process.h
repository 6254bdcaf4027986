#pragma once

// A program that a test starts and stops by its process id: argv only (never a shell), standard
// input from /dev/null, standard output read line by line or appended to a log file with standard
// error. Stopping sends SIGCONT (a stopped program cannot act on SIGTERM), then SIGTERM, then
// SIGKILL after a grace, and reaps it; the destructor stops a program still running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavrin::testing {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::vector<std::string> extra_environment;  // "NAME=value", set over this process's environment
    std::filesystem::path log;                   // standard error, and standard output when not read
    bool read_output = false;
  };

  static Result<std::unique_ptr<ChildProcess>> spawn(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of standard output (read_output); nothing when the deadline passes or the
  // output ends first.
  std::optional<std::string> read_line(std::chrono::milliseconds deadline);
  bool is_running();
  void send(int signal_number) const;
  // Ends the program and gives its exit code (-1 when a signal ended it).
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // Waits for the program to end by itself; nothing when the deadline passes first.
  std::optional<int> wait(std::chrono::milliseconds deadline);

 private:
  ChildProcess(pid_t pid, int output_fd) : pid_(pid), output_fd_(output_fd) {}
  bool reap(bool block);

  pid_t pid_;
  int output_fd_;
  std::string buffered_;
  bool output_ended_ = false;
  std::optional<int> exit_code_;
};

struct CommandOutcome {
  int exit_code = -1;
  std::string output;  // standard output
};

// Runs a program to its end (within the deadline, else it is killed); standard error goes to the log.
CommandOutcome run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log,
                          std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace tavrin::testing
