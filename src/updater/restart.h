#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::updater {

// The program file and arguments this process was started with, read once at start-up (before
// an update could replace the file).
struct ProgramImage {
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // argv, the program name first
};

ProgramImage current_program_image(int argc, char** argv);

// Replaces this process with a new run of the program. Every descriptor from 3 up is closed on the
// way, so listening sockets and the database are free for the new image. When the program cannot
// be executed in place it is started as a new process and this one ends. Never returns.
[[noreturn]] void restart_program(const ProgramImage& image);

}  // namespace tavrin::updater
