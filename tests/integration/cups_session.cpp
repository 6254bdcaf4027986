/*
 * Gives a test process exclusive use of the CUPS scheduler and undoes its changes afterwards.
 * open() builds a session through prepare(), which takes the lock before it touches anything
 * shared, then installs the backend, adopts or starts cupsd, and clears old queues. Queue changes
 * go through the CUPS command line tools by way of run_command, while jobs are steered and
 * observed through files whose names begin with output_of(queue), the path also placed in the
 * device URI. scheduler_pid_ decides whether the session may stop cupsd, and the destructor gives
 * up the lock last.
 */
#include "integration/cups_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_environment.h"
#include "support/string_pointers.h"
#include "support/wait_for.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* LockPath = "/tmp/tavrin-cups-integration.lock";
// Names the cupsd a session started, so that a later session can stop one whose test crashed.
constexpr const char* PidPath = "/tmp/tavrin-cups-integration.cupsd-pid";
constexpr const char* BackendPath = "/usr/lib/cups/backend/tavrintest";
constexpr const char* SchedulerSocket = "/run/cups/cups.sock";
constexpr const char* SchedulerProgram = "/usr/sbin/cupsd";
constexpr std::string_view BackendScheme = "tavrintest:";

// A recorded pid may since have passed to an unrelated process, so the name is checked before
// anyone signals it. For a pid that no longer exists the file does not open and the answer is
// false.
bool is_live_scheduler(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return comm && std::getline(comm, name) && name == "cupsd";
}

std::optional<pid_t> recorded_scheduler() {
  std::ifstream file(PidPath);
  long pid = 0;
  // Zero and negative numbers must not get through: kill() would take them as process groups, not
  // as one process.
  if (!(file >> pid) || pid <= 0) return std::nullopt;
  const auto id = static_cast<pid_t>(pid);
  if (!is_live_scheduler(id)) return std::nullopt;
  return id;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A program that could not be started counts as failed too, since its exit code stays at -1.
Status run_checked(const std::vector<std::string>& argv) {
  const auto result = run_command(argv);
  if (result.exit_code == 0) return {};
  std::string command;
  for (const auto& word : argv) command += (command.empty() ? "" : " ") + word;
  return Err{command + " failed (" + std::to_string(result.exit_code) + "): " + result.output};
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipe_fds[2];
  // Close-on-exec leaves the child with only the duplicates on its standard output and error, and
  // no stray pipe ends.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);

  auto args = argv;
  // Callers match English lpstat texts such as "device for ", so the user's language must not
  // reach the child.
  auto environment = child_environment({"LC_ALL=C", "LANG=C"}, {"LANGUAGE"});
  auto arg_pointers = pointers_to(args);
  auto env_pointers = pointers_to(environment);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, argv.front().c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its own write end, or the read loop would never see the end of the
  // output.
  close(pipe_fds[1]);
  // posix_spawnp returns the error number instead of setting errno.
  if (spawned != 0) {
    close(pipe_fds[0]);
    result.output = std::generic_category().message(spawned);
    return result;
  }
  // The output is drained before the child is waited for; the other way round, a child that fills
  // the pipe would block forever. Only an interrupted read is retried.
  char buffer[4096];
  for (;;) {
    const auto got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

Result<std::unique_ptr<CupsSession>> CupsSession::open() {
  if (geteuid() != 0) {
    return Err{std::string("the CUPS integration tests run as root: they install a backend and start cupsd")};
  }
  std::unique_ptr<CupsSession> session(new CupsSession());
  // When preparation fails, the session is destroyed here, and its destructor undoes the steps
  // already taken.
  if (auto prepared = session->prepare(); !prepared) return Err{prepared.error()};
  return session;
}

Status CupsSession::prepare() {
  // Close-on-exec matters for the lock: a cupsd that inherited this descriptor would keep the lock
  // held after the test process had ended.
  lock_fd_ = ::open(LockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return Err{std::string("cannot open ") + LockPath + ": " + std::generic_category().message(errno)};
  // This blocks until the other session closes its descriptor. The kernel also drops the lock when
  // a process dies, so a crashed run does not block later ones.
  while (flock(lock_fd_, LOCK_EX) != 0) {
    if (errno != EINTR)
      return Err{std::string("cannot lock ") + LockPath + ": " + std::generic_category().message(errno)};
  }

  std::error_code error;
  std::filesystem::copy_file(TAVRIN_CUPS_TEST_BACKEND, BackendPath, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return Err{std::string("cannot install the test backend: ") + error.message()};
  // Owner-only permissions make cupsd run the backend as root, which may write into our 0700 folder.
  if (chmod(BackendPath, 0700) != 0)
    return Err{std::string("cannot chmod the test backend: ") + std::generic_category().message(errno)};

  // An adopted scheduler is not a child of this process, so scheduler_is_child_ stays false and
  // stop_scheduler watches it differently. It is still stopped when this session ends.
  if (const auto earlier = recorded_scheduler()) {
    scheduler_pid_ = *earlier;  // started by an earlier session that did not end cleanly
    if (!wait_for(scheduler_answers, 30s)) return Err{std::string("cupsd runs but does not answer")};
  } else if (!scheduler_answers()) {
    if (auto started = start_scheduler(); !started) return started;
  }

  const auto current = run_command({"lpstat", "-d"});
  constexpr std::string_view DefaultPrefix = "system default destination: ";
  for (const auto& line : lines_of(current.output)) {
    // Without a default destination no line has this prefix, and previous_default_ stays empty.
    if (line.starts_with(DefaultPrefix)) previous_default_ = line.substr(DefaultPrefix.size());
  }

  // Queues of ours that a crashed session left behind.
  constexpr std::string_view DevicePrefix = "device for ";
  for (const auto& line : lines_of(run_command({"lpstat", "-v"}).output)) {
    if (!line.starts_with(DevicePrefix)) continue;
    // In "device for q1: tavrintest:/x/q1.out" the name lies between the prefix and the first ":
    // ", and the URI starts two characters after that. Queues are chosen by the URI's scheme, so
    // those on other backends stay.
    const auto colon = line.find(": ", DevicePrefix.size());
    if (colon == std::string::npos || line.compare(colon + 2, BackendScheme.size(), BackendScheme) != 0) continue;
    (void)run_command({"lpadmin", "-x", line.substr(DevicePrefix.size(), colon - DevicePrefix.size())});
  }
  return {};
}

CupsSession::~CupsSession() {
  // Without a lock descriptor, prepare() has changed nothing, so there is nothing to undo.
  if (lock_fd_ < 0) return;
  // lpadmin needs a running scheduler, so the queues go and the default returns before cupsd is
  // stopped. A default that names one of the deleted queues is not restored.
  if (scheduler_answers()) {
    for (const auto& queue : queues_) (void)run_command({"lpadmin", "-x", queue});
    if (previous_default_ && std::find(queues_.begin(), queues_.end(), *previous_default_) == queues_.end()) {
      (void)run_command({"lpadmin", "-d", *previous_default_});
    }
  }
  if (scheduler_pid_) (void)stop_scheduler();
  std::error_code ignored;
  std::filesystem::remove(BackendPath, ignored);
  // Closing the descriptor releases the lock, so it comes last: the next session must not begin
  // while this one is still cleaning up.
  close(lock_fd_);
}

// With pid 4242, the label "raw" gives the queue "tavrin-it-4242-raw", printing to a file of that
// name plus ".out". Labels must differ within a session, because lpadmin -p on an existing name
// alters that queue.
Result<std::string> CupsSession::add_queue(std::string_view label) {
  const auto name = "tavrin-it-" + std::to_string(getpid()) + "-" + std::string(label);
  const auto uri = std::string(BackendScheme) + output_of(name).string();
  if (auto added = run_checked({"lpadmin", "-p", name, "-v", uri, "-E"}); !added) return Err{added.error()};
  // Noted only after lpadmin has succeeded, so the destructor deletes just the queues that were
  // added.
  queues_.push_back(name);
  return name;
}

Result<std::string> CupsSession::add_queue_with_credentials(std::string_view label) {
  const auto name = "tavrin-it-" + std::to_string(getpid()) + "-" + std::string(label);
  const auto uri = std::string(BackendScheme) + "//booth:s3cret@localhost" + output_of(name).string();
  if (auto added = run_checked({"lpadmin", "-p", name, "-v", uri, "-E"}); !added) return Err{added.error()};
  queues_.push_back(name);
  return name;
}

Result<std::string> CupsSession::add_driver_queue(std::string_view label, const std::string& model) {
  const auto name = "tavrin-it-" + std::to_string(getpid()) + "-" + std::string(label);
  const auto uri = std::string(BackendScheme) + output_of(name).string();
  if (auto added = run_checked({"lpadmin", "-p", name, "-v", uri, "-m", model, "-E"}); !added) {
    return Err{added.error()};
  }
  queues_.push_back(name);
  return name;
}

void CupsSession::keep_jobs_apart(const std::string& queue) const {
  std::filesystem::create_directories(output_of(queue).string() + ".jobs");
}

// The file names are job ids and are sorted as numbers, so 10 follows 9. A missing folder gives an
// empty list, while a name that does not begin with a number makes stol throw.
std::vector<std::vector<std::uint8_t>> CupsSession::job_outputs(const std::string& queue) const {
  std::vector<std::pair<long, std::filesystem::path>> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(output_of(queue).string() + ".jobs", error)) {
    files.emplace_back(std::stol(entry.path().filename().string()), entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::uint8_t>> outputs;
  for (const auto& file : files) {
    std::ifstream in(file.second, std::ios::binary);
    outputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return outputs;
}

Status CupsSession::set_default(const std::string& queue) { return run_checked({"lpadmin", "-d", queue}); }

std::filesystem::path CupsSession::output_of(const std::string& queue) const { return folder_ / (queue + ".out"); }

std::vector<std::uint8_t> CupsSession::output_bytes(const std::string& queue) const {
  std::ifstream file(output_of(queue), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A file that does not exist yet counts as 0 bytes, so tests can poll before the first job has
// landed.
std::uintmax_t CupsSession::output_size(const std::string& queue) const {
  std::error_code error;
  const auto size = std::filesystem::file_size(output_of(queue), error);
  return error ? 0 : size;
}

void CupsSession::set_reasons(const std::string& queue, std::string_view reasons) const {
  std::ofstream(output_of(queue).string() + ".reasons", std::ios::trunc) << reasons << '\n';
}

void CupsSession::hold_jobs(const std::string& queue) const {
  std::ofstream(output_of(queue).string() + ".hold", std::ios::trunc) << "held\n";
}

void CupsSession::release_jobs(const std::string& queue) const {
  std::error_code ignored;
  std::filesystem::remove(output_of(queue).string() + ".hold", ignored);
}

// Only a connection is tried and no request is sent, so true means that the socket accepts
// connections.
bool CupsSession::scheduler_answers() {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure was zeroed and the copy stops one byte short of the end, so the path stays
  // terminated.
  std::strncpy(address.sun_path, SchedulerSocket, sizeof address.sun_path - 1);
  const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answered;
}

Status CupsSession::start_scheduler() {
  if (scheduler_answers()) return Err{std::string("cupsd is already running")};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A child inherits its parent's blocked signals; the empty mask ensures that the SIGTERM from
  // stop_scheduler gets through.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Its own process group: a terminal's Ctrl-C meant for the tests does not reach it first.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  // With -f cupsd stays in the foreground, so the spawned pid is the scheduler itself and not a
  // parent that exits at once.
  std::vector<std::string> args = {"cupsd", "-f"};
  auto arg_pointers = pointers_to(args);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, SchedulerProgram, &actions, &attributes, arg_pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return Err{std::string("cannot start cupsd: ") + std::generic_category().message(spawned)};
  // Recorded before the wait below, so a scheduler that starts but never answers is still stopped
  // by the destructor.
  scheduler_pid_ = pid;
  scheduler_is_child_ = true;
  std::ofstream(PidPath, std::ios::trunc) << pid << '\n';
  if (!wait_for(scheduler_answers, 30s)) return Err{std::string("cupsd started but does not answer")};
  return {};
}

Status CupsSession::stop_scheduler() {
  if (!scheduler_pid_) return Err{std::string("this session did not start cupsd")};
  const pid_t pid = *scheduler_pid_;
  kill(pid, SIGTERM);
  // An ended child remains a zombie until it is reaped, and kill(pid, 0) still succeeds on a
  // zombie, so a child is checked with waitpid. An adopted scheduler cannot be waited for and is
  // probed until the pid is unknown.
  const auto gone = [&] {
    if (scheduler_is_child_) {
      int status = 0;
      return waitpid(pid, &status, WNOHANG) == pid;
    }
    return kill(pid, 0) != 0 && errno == ESRCH;
  };
  // SIGTERM gets 20 s to work before SIGKILL follows with another 10 s. If both fail, the pid is
  // kept and the session still counts as the owner.
  if (!wait_for(gone, 20s)) {
    kill(pid, SIGKILL);
    if (!wait_for(gone, 10s)) return Err{std::string("cupsd does not stop")};
  }
  // From here owns_scheduler() is false, until start_scheduler() records a new pid.
  scheduler_pid_.reset();
  scheduler_is_child_ = false;
  std::error_code ignored;
  std::filesystem::remove(PidPath, ignored);
  return {};
}

}  // namespace tavrin::testing
