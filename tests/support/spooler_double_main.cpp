// A stand-in for the external spooler program: it records how it was started, copies the image it
// was given and then behaves as the control file beside it says. Tests steer it through that file,
// never through the environment, so that tests running in parallel cannot steer each other's.
//
// Control file lines are key=value, "\n" and "\\" escaped in values:
//   stdout=TEXT, stderr=TEXT     written as they are
//   stdout_bytes=N, stderr_bytes=N  that many bytes, both streams in turns of 4 KiB
//   list_fds=1                   the numbers of its open descriptors on standard output
//   echo_stdin=1                 what it reads from standard input, on standard output
//   sleep_ms=N                   then waits that long
//   signal=N                     then ends itself with that signal
//   exit=N                       the exit code (0 when absent)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "support/spooler_double_files.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin::testing::spooler_double;

std::map<std::string, std::string> read_control(const fs::path& file) {
  std::map<std::string, std::string> control;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    control[line.substr(0, eq)] = unescape(line.substr(eq + 1));
  }
  return control;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string open_descriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return list;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    list += entry->d_name;
    list += ' ';
  }
  ::closedir(dir);
  return list;
}

std::string argument_after(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == flag) return argv[i + 1];
  }
  return {};
}

void record_start(const fs::path& folder, int argc, char** argv) {
  std::ofstream args(folder / ArgumentsFile, std::ios::binary);
  for (int i = 1; i < argc; ++i) args << argv[i] << '\0';
  std::ofstream(folder / RunsFile, std::ios::app)
      << argument_after(argc, argv, "--printer") << '\t' << argument_after(argc, argv, "--doc-name") << '\n';
  std::ofstream(folder / PidFile) << ::getpid();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "--file") continue;
    std::error_code ignored;
    fs::copy_file(argv[i + 1], folder / ImageCopyFile, fs::copy_options::overwrite_existing, ignored);
    struct stat info {};
    if (::stat(argv[i + 1], &info) == 0) std::ofstream(folder / ImageModeFile) << (info.st_mode & 07777);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = fs::path(argv[0]).parent_path();
  record_start(folder, argc, argv);
  auto control = read_control(folder / ControlFile);
  const auto number = [&](const char* key) { return control.count(key) ? std::stol(control[key]) : 0L; };

  if (control.count("list_fds")) write_all(1, open_descriptors());
  if (control.count("echo_stdin")) {
    std::ostringstream in;
    in << std::cin.rdbuf();
    write_all(1, in.str());
  }
  write_all(1, control["stdout"]);
  write_all(2, control["stderr"]);
  long out_left = number("stdout_bytes");
  long err_left = number("stderr_bytes");
  const std::string chunk(4096, 'x');
  while (out_left > 0 || err_left > 0) {
    if (out_left > 0) write_all(1, chunk.substr(0, static_cast<std::size_t>(std::min(out_left, 4096L))));
    if (err_left > 0) write_all(2, chunk.substr(0, static_cast<std::size_t>(std::min(err_left, 4096L))));
    out_left -= 4096;
    err_left -= 4096;
  }
  // A run for this printer hangs; the others answer as the rest of the control says.
  const bool hangs =
      control.count("hang_printer") != 0 && argument_after(argc, argv, "--printer") == control["hang_printer"];
  if (const long ms = hangs ? 60'000L : number("sleep_ms"); ms > 0) {
    std::ofstream(folder / SleepingFile) << ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  if (const long sig = number("signal"); sig > 0) ::kill(::getpid(), static_cast<int>(sig));
  return static_cast<int>(number("exit"));
}
