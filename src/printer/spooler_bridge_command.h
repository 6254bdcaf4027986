#pragma once

// The command lines of the external spooler program and the texts its runs are described with.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_runner.h"

namespace tavrin::printer::spooler_bridge {

struct PrintArguments {
  std::filesystem::path image_file;
  std::string printer_name;
  std::uint32_t copies = 1;
  std::optional<float> scale;
  std::optional<float> x_offset;
  std::optional<float> y_offset;
  std::string document_name;
  // Sent only when given and something exists at that path.
  std::optional<std::string> ticket_path;
};

struct ConfigureArguments {
  std::uint32_t printer_num = 0;
  std::optional<std::string> printer_name;  // sent trimmed, and only when not blank
  std::filesystem::path output_path;
};

// The program reads a scale up to 5 as a factor and a larger one as a percentage; no usable scale
// (absent, not above 0, not finite) is 100.
double scale_argument(std::optional<float> scale);

// At least 1: the program is never asked for no copies.
std::uint32_t effective_copies(std::uint32_t copies);

std::vector<std::string> print_command_line(const PrintArguments& arguments);
std::vector<std::string> configure_command_line(const ConfigureArguments& arguments);

// "png" for bytes with the PNG signature, else "jpg".
std::string_view image_extension(std::span<const std::uint8_t> image);

// "exit code: 3", "exit code: 0xc0000005" (top bit set), "signal: 9 (SIGKILL)".
std::string exit_status_text(const platform::ExitStatus& status);

// How long one print run may take before its process is killed.
struct PrintTimeLimit {
  std::chrono::milliseconds base;
  std::chrono::milliseconds per_copy;

  std::chrono::milliseconds for_copies(std::uint32_t copies) const {
    return base + per_copy * static_cast<std::int64_t>(effective_copies(copies));
  }
};
inline constexpr PrintTimeLimit DefaultPrintTimeLimit{std::chrono::seconds(120), std::chrono::seconds(30)};

// A limit in seconds as the time-out text writes it: 150, or 0.25 for a short one.
std::string seconds_text(std::chrono::milliseconds limit);

}  // namespace tavrin::printer::spooler_bridge
