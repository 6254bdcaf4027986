/*
 * Spawning connects the child's streams, and the parent keeps the process id and, if asked, the
 * read end of a pipe. Every check for the child's end goes through one reaping step that stores
 * the exit code, which later calls rely on instead of asking the system again. Reading lines and
 * waiting both work against deadlines, so a hanging child cannot block a test that sets one.
 */
#include "integration/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "support/child_environment.h"
#include "support/string_pointers.h"
#include "support/wait_for.h"

namespace tavrin::testing {
using namespace std::chrono_literals;

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const Options& options) {
  int output[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe's own descriptors out of spawned programs; the duplicate made on
  // standard output stays open in the child.
  if (options.read_output && pipe2(output, O_CLOEXEC) != 0) {
    return Err{std::string("pipe: ") + std::generic_category().message(errno)};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const auto log = options.log.string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (options.read_output) {
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  } else {
    // Actions run in the order they were added, so standard error is already the log when it is
    // duplicated.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  }

  auto environment = child_environment(options.extra_environment);
  auto args = options.argv;
  auto arg_pointers = pointers_to(args);
  auto env_pointers = pointers_to(environment);

  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, args.front().c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held the write end, reading would never reach the end of the output.
  if (options.read_output) close(output[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    if (options.read_output) close(output[0]);
    return Err{args.front() + ": " + std::generic_category().message(spawned)};
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, output[0]));
}

ChildProcess::~ChildProcess() {
  static_cast<void>(stop());
  if (output_fd_ >= 0) close(output_fd_);
}

// Buffered lines come first, even after the deadline or the end of the output. If one read brings
// "a\nb\n", the first call returns "a" and the next returns "b" without reading.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      auto line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (output_fd_ < 0 || output_ended_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without limit.
    if (left <= 0ms) return std::nullopt;
    pollfd readable{output_fd_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    // An interrupted poll starts over with the time left computed afresh.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const auto got = ::read(output_fd_, chunk, sizeof chunk);
    if (got > 0) {
      buffered_.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      output_ended_ = true;
    }
  }
}

// A child can be waited for only once, so the result is stored. With WNOHANG, waitpid gives 0
// while the child still runs; a signal death or a waitpid error is stored as -1.
bool ChildProcess::reap(bool block) {
  if (exit_code_) return true;
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return false;
  exit_code_ = reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool ChildProcess::is_running() { return !reap(false); }

void ChildProcess::send(int signal_number) const {
  // Once the child is reaped, its process id may belong to another program.
  if (!exit_code_) ::kill(pid_, signal_number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds deadline) {
  if (!wait_for([this] { return reap(false); }, deadline)) return std::nullopt;
  return exit_code_;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (reap(false)) return *exit_code_;
  send(SIGCONT);
  send(SIGTERM);
  if (!wait(grace)) {
    send(SIGKILL);
    // SIGKILL cannot be caught or ignored, so this may block; it also fills exit_code_ for the
    // return below.
    reap(true);
  }
  return *exit_code_;
}

CommandOutcome run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log,
                          std::chrono::milliseconds deadline) {
  CommandOutcome outcome;
  auto child = ChildProcess::spawn({argv, {}, log, true});
  // A failed start looks like a killed program: exit code -1, here with no output.
  if (!child) return outcome;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (auto line = (*child)->read_line(
             std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()))) {
    outcome.output += *line + "\n";
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  // A program may close its output before it ends, so the rest of the deadline goes to waiting.
  // The time left can be negative by now, hence the max.
  if (const auto code = (*child)->wait(std::max(left, 0ms))) {
    outcome.exit_code = *code;
  } else {
    static_cast<void>((*child)->stop(0ms));
  }
  return outcome;
}

}  // namespace tavrin::testing
