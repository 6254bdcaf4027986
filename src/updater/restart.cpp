/*
 * Records how the process was started and later runs the same program again with the same
 * arguments. It first tries to replace the process in place, which keeps its process id, and falls
 * back to spawning a new one.
 */
#include "updater/restart.h"

#include <linux/close_range.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/logging.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace tavrin::updater {
namespace {

const base::NamedLogger updater_log("app_lib::updater");

}  // namespace

ProgramImage current_program_image(int argc, char** argv) {
  ProgramImage image;
  std::error_code error;
  image.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error && argc > 0) image.executable = argv[0];
  for (int i = 0; i < argc; ++i) image.arguments.emplace_back(argv[i]);  // NOLINT(*-pointer-arithmetic)
  return image;
}

void restart_program(const ProgramImage& image) {
  // These pointers borrow the strings in `image`, which must stay unchanged until the exec or
  // spawn.
  std::vector<char*> argv;
  argv.reserve(image.arguments.size() + 1);
  for (const auto& argument : image.arguments) argv.push_back(const_cast<char*>(argument.c_str()));  // NOLINT
  if (argv.empty()) argv.push_back(const_cast<char*>(image.executable.c_str()));                     // NOLINT
  argv.push_back(nullptr);

  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // A successful exec discards this process's memory, and buffered log lines with it.
  updater_log->flush();
  ::execv(image.executable.c_str(), argv.data());
  // Saved at once, because the logging below may change errno.
  const int exec_error = errno;
  updater_log->error("Cannot restart {} in place: {}", image.executable.string(),
                     std::strerror(exec_error));  // NOLINT(concurrency-mt-unsafe)
  pid_t child = 0;
  if (::posix_spawn(&child, image.executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    updater_log->error("Cannot start {} again", image.executable.string());
  }
  ::_exit(0);
}

}  // namespace tavrin::updater
