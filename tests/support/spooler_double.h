#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/spooler_double_files.h"

namespace tavrin::testing {

// The spooler program's stand-in, installed under a given name into a folder of the test's own;
// the build hands its path to the tests as TAVRIN_SPOOLER_DOUBLE.
class SpoolerDouble {
 public:
  explicit SpoolerDouble(const std::filesystem::path& folder, const std::string& name = "TavrinPrinterSpooler.exe")
      : folder_(folder), program_(folder / name) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(TAVRIN_SPOOLER_DOUBLE, program_, std::filesystem::copy_options::overwrite_existing);
  }

  const std::filesystem::path& program() const { return program_; }

  void control(const std::map<std::string, std::string>& settings) const {
    std::ofstream out(folder_ / std::string(spooler_double::ControlFile), std::ios::trunc);
    for (const auto& [key, value] : settings) out << key << '=' << spooler_double::escape(value) << '\n';
  }

  // The arguments of the last start (argv[0] left out); empty when it never started.
  std::vector<std::string> arguments() const {
    std::vector<std::string> args;
    std::istringstream in(read(spooler_double::ArgumentsFile).value_or(""));
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
  }
  // The pid file is created empty and then written: only its content tells that the start is recorded.
  bool started() const {
    const auto pid = read(spooler_double::PidFile);
    return pid && !pid->empty();
  }
  // One "{printer}\t{doc name}" per start, in order.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::istringstream in(read(spooler_double::RunsFile).value_or(""));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  bool is_sleeping() const {
    const auto sleeping = read(spooler_double::SleepingFile);
    return sleeping && !sleeping->empty();
  }
  pid_t pid() const { return static_cast<pid_t>(std::stol(read(spooler_double::PidFile).value_or("0"))); }
  std::optional<std::string> image() const { return read(spooler_double::ImageCopyFile); }
  std::optional<std::string> image_mode() const { return read(spooler_double::ImageModeFile); }

  // The value after `flag` in the last start's arguments.
  std::optional<std::string> argument_after(const std::string& flag) const {
    const auto args = arguments();
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == flag) return args[i + 1];
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> read(std::string_view name) const {
    std::ifstream in(folder_ / std::string(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path folder_;
  std::filesystem::path program_;
};

}  // namespace tavrin::testing
