/*
 * Runs the restart probe as a separate process and reads the log it leaves behind. Both versions
 * are put in place before the start, since the first moves the second over itself and restarts.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace tavrin::updater {
namespace {

TEST(RestartProgram, TheNewProgramRunsInPlaceWithNoInheritedDescriptors) {
  tavrin::testing::TempDir dir;
  const auto program = dir / "tavrinprint-assistant";
  std::filesystem::copy_file(TAVRIN_PROBE_V1, program);
  std::filesystem::copy_file(TAVRIN_PROBE_V2, dir / "next");

  std::string program_text = program.string();
  std::string folder_text = dir.path().string();
  char* argv[] = {program_text.data(), folder_text.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program_text.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  // A restart in place keeps the process id, so this one wait covers both versions and yields the
  // second one's exit status.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::ifstream log(dir / "log");
  const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "version 1\nversion 2, inherited 0\n");
}

}  // namespace
}  // namespace tavrin::updater
