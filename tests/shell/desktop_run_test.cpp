// The program as a process: without a display it says why and ends with 101.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

// exit_code stays -1 when the pipe could not be opened or the command did not exit normally.
struct Outcome {
  int exit_code = -1;
  std::string output;
};

// Only standard output comes through the pipe, so a caller who wants the error text adds 2>&1. The
// output is read to its end before pclose waits, since a child facing a full pipe would never
// finish.
Outcome run_command(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) outcome.output += buffer.data();
  const int status = pclose(pipe);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

TEST(DesktopRun, WithoutADisplayTheProgramSaysWhyAndEndsWith101) {
  const tavrin::testing::TempDir home;
  // Both display variables are removed, so the test holds even when it is itself run on a desktop.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u APPDATA HOME=" + home.path().string() +
                              " XDG_DATA_HOME=" + (home / "data").string() + " TAVRIN_MDNS=off " +
                              TAVRIN_DESKTOP_PROGRAM + " 2>&1";
  const Outcome outcome = run_command(command);
  EXPECT_EQ(outcome.exit_code, 101) << outcome.output;
  EXPECT_NE(outcome.output.find("failed to run the application: no display to open the window on (DISPLAY is not set)"),
            std::string::npos)
      << outcome.output;
}

}  // namespace
