#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/unique_fd.h"
#include "platform/process_runner.h"

namespace tavrin::platform {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

// Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage, so the call goes directly.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

ExitStatus decode_wait_status(int status) {
  if (WIFSIGNALED(status)) return {ExitStatus::Kind::Signalled, WTERMSIG(status)};
  return {ExitStatus::Kind::Exited, WEXITSTATUS(status)};
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Result<Pipe> open_output_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return Err{system_text(errno)};
  // Only our end is non-blocking: the flag belongs to the open file, which the child's end shares
  // once it is duplicated onto descriptor 1 or 2.
  const int flags = ::fcntl(ends[0], F_GETFL);
  if (flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return Err{system_text(error)};
  }
  return Pipe{ends[0], ends[1]};
}

// Appends what can be read now; returns false once the writers are all gone (end of file).
bool read_available(int fd, std::string& into) {
  std::array<char, 65536> buffer{};
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // EAGAIN: nothing more for now. Any other error ends this stream like an end of file.
    return errno == EAGAIN;
  }
}

class PosixChild final : public ChildProcess {
 public:
  // Takes the read ends at once, so that they are closed on every path; `started` completes it.
  PosixChild(int out, int err) : out_(out), err_(err) {}
  ~PosixChild() override {
    if (pid_ > 0 && !reaped_) kill_and_reap();
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  PosixChild(const PosixChild&) = delete;
  PosixChild& operator=(const PosixChild&) = delete;

  void started(pid_t pid, int pidfd) {
    pid_ = pid;
    pidfd_ = pidfd;
  }

  pid_t pid() const override { return pid_; }

  Result<ProcessOutput> wait(std::optional<std::chrono::milliseconds> limit, std::stop_token stop) override {
    using Clock = std::chrono::steady_clock;
    const bool has_deadline = limit.has_value();
    const auto deadline = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
    ProcessOutput output;
    // A stop request wakes the poll below through this descriptor, from whichever thread asks.
    const base::UniqueFd stop_event(stop.stop_possible() ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1);
    if (stop.stop_possible() && stop_event.get() < 0) return Err{system_text(errno)};
    const int stop_fd = stop_event.get();
    const std::stop_callback wake_on_stop(stop, [stop_fd] {
      const std::uint64_t one = 1;
      static_cast<void>(::write(stop_fd, &one, sizeof one));
    });
    bool out_open = true;
    bool err_open = true;
    bool exited = false;
    while (!exited) {
      std::array<pollfd, 4> fds{{{out_open ? out_.get() : -1, POLLIN, 0},
                                 {err_open ? err_.get() : -1, POLLIN, 0},
                                 {pidfd_, POLLIN, 0},
                                 {stop_fd, POLLIN, 0}}};
      int timeout_ms = -1;
      if (has_deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        timeout_ms = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 60'000)));
      }
      const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Err{system_text(errno)};
      }
      if (ready == 0 && has_deadline && Clock::now() >= deadline) {
        kill_and_reap_into(output.status);
        output.timed_out = true;
        collect_rest(out_open, err_open, output);
        return output;
      }
      if (fds[3].revents != 0 && fds[2].revents == 0) {
        kill_and_reap_into(output.status);
        output.stopped = true;
        collect_rest(out_open, err_open, output);
        return output;
      }
      if (out_open && fds[0].revents != 0) out_open = read_available(out_.get(), output.standard_output);
      if (err_open && fds[1].revents != 0) err_open = read_available(err_.get(), output.standard_error);
      exited = fds[2].revents != 0;
    }
    // Everything the child wrote before it exited is in the pipes now; a descendant that still
    // holds them open is not waited for.
    collect_rest(out_open, err_open, output);
    if (!reap_into(output.status)) return Err{system_text(errno)};
    return output;
  }

 private:
  void collect_rest(bool out_open, bool err_open, ProcessOutput& output) {
    if (out_open) read_available(out_.get(), output.standard_output);
    if (err_open) read_available(err_.get(), output.standard_error);
  }

  bool reap_into(ExitStatus& status) {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
      if (errno != EINTR) return false;
    }
    reaped_ = true;
    status = decode_wait_status(raw);
    return true;
  }

  // The child is not reaped yet, so its pid cannot have been handed to another process.
  void kill_and_reap_into(ExitStatus& status) {
    ::kill(pid_, SIGKILL);
    reap_into(status);
  }
  void kill_and_reap() {
    ExitStatus ignored;
    kill_and_reap_into(ignored);
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  base::UniqueFd out_;
  base::UniqueFd err_;
  bool reaped_ = false;
};

// Owns the spawn attribute objects for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int prepare(const Pipe& out, const Pipe& err) {
    if (int rc = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, out.write_end, 1)) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, err.write_end, 2)) return rc;
    // Descriptors that other code of this process opened without close-on-exec stay ours too.
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return rc;
    // The child starts with default signal handling and nothing blocked, whatever this process set
    // up for itself (an ignored SIGPIPE would otherwise be inherited).
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (int rc = ::posix_spawnattr_setsigmask(&attributes_, &none)) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(&attributes_, &all)) return rc;
    return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

class PosixProcessRunner final : public ProcessRunner {
 public:
  Result<std::unique_ptr<ChildProcess>> spawn(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) override {
    auto out = open_output_pipe();
    if (!out) return Err{out.error()};
    auto err = open_output_pipe();
    if (!err) {
      ::close(out->read_end);
      ::close(out->write_end);
      return Err{err.error()};
    }
    auto child = std::make_unique<PosixChild>(out->read_end, err->read_end);
    // Our copies of the write ends close on every path, so the pipes end when the child's do.
    base::UniqueFd out_write(out->write_end);
    base::UniqueFd err_write(err->write_end);

    SpawnSetup setup;
    if (int rc = setup.prepare(*out, *err)) return Err{system_text(rc)};

    const std::string path = program.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv.data(), environ)) {
      return Err{system_text(rc)};
    }
    const int pidfd = open_pidfd(pid);
    const int pidfd_error = errno;
    // Even without a pidfd the child is ours: the handle kills and reaps it when dropped.
    child->started(pid, pidfd);
    if (pidfd < 0) return Err{system_text(pidfd_error)};
    return std::unique_ptr<ChildProcess>(std::move(child));
  }
};

}  // namespace

std::unique_ptr<ProcessRunner> make_posix_process_runner() { return std::make_unique<PosixProcessRunner>(); }

}  // namespace tavrin::platform
