/*
 * Builds the argument lists for the program's two subcommands, print and configure, and words the
 * exit statuses and time limits that appear in messages. Values are made usable on the way in: an
 * unusable scale becomes 100, an unusable offset 0, no copies one copy. Optional arguments are
 * appended at the end and simply left out when there is nothing to send.
 */
#include "printer/spooler_bridge_command.h"

#include <cstring>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"

namespace tavrin::printer::spooler_bridge {
namespace {

// fmt ignores the locale here, so the decimal sign is a point on every system: 100 gives
// "100.000".
std::string three_decimals(double value) { return fmt::format("{:.3f}", value); }

// A shift that cannot be a number of pixels counts as none.
double offset_argument(std::optional<float> offset) {
  if (!offset || !std::isfinite(*offset)) return 0.0;
  return static_cast<double>(*offset);
}

}  // namespace

// Exactly 5 still counts as a factor: 1.25 gives 125 and 5 gives 500, while 5.5 passes through as
// 5.5 percent.
double scale_argument(std::optional<float> scale) {
  if (!scale || !std::isfinite(*scale) || !(*scale > 0.0F)) return 100.0;
  const float s = *scale;
  if (s <= 5.0F) return static_cast<double>(s * 100.0F);
  return static_cast<double>(s);
}

// The time limit in PrintTimeLimit uses this too, so it matches the copies really asked for: 0
// copies by default allows 120 + 1 * 30 = 150 seconds.
std::uint32_t effective_copies(std::uint32_t copies) { return std::max<std::uint32_t>(copies, 1); }

std::vector<std::string> print_command_line(const PrintArguments& arguments) {
  std::vector<std::string> line{
      "print",
      "--file",
      arguments.image_file.string(),
      "--printer",
      arguments.printer_name,
      "--copies",
      std::to_string(effective_copies(arguments.copies)),
      "--scale",
      three_decimals(scale_argument(arguments.scale)),
      "--offset-x",
      three_decimals(offset_argument(arguments.x_offset)),
      "--offset-y",
      three_decimals(offset_argument(arguments.y_offset)),
      "--layout",
      "fit",
      "--split",
      "none",
      "--auto-rotate",
      "true",
      "--doc-name",
      arguments.document_name,
  };
  if (arguments.ticket_path) {
    std::error_code ignored;
    // A path that cannot be checked counts as absent, so the print goes ahead without a ticket.
    if (std::filesystem::exists(*arguments.ticket_path, ignored)) {
      line.emplace_back("--ticket");
      line.push_back(*arguments.ticket_path);
    }
  }
  return line;
}

std::vector<std::string> configure_command_line(const ConfigureArguments& arguments) {
  std::vector<std::string> line{"configure", "--printer-num", std::to_string(arguments.printer_num), "--output",
                                arguments.output_path.string()};
  if (arguments.printer_name) {
    const auto name = base::trim_unicode_whitespace(*arguments.printer_name);
    if (!name.empty()) {
      line.emplace_back("--printer");
      line.emplace_back(name);
    }
  }
  return line;
}

std::string_view image_extension(std::span<const std::uint8_t> image) {
  constexpr std::array<std::uint8_t, 4> PngSignature{0x89, 0x50, 0x4E, 0x47};
  // The size test must come first, or std::equal would read past the end of a shorter image.
  if (image.size() >= PngSignature.size() && std::equal(PngSignature.begin(), PngSignature.end(), image.begin())) {
    return "png";
  }
  return "jpg";
}

std::string exit_status_text(const platform::ExitStatus& status) {
  if (status.kind == platform::ExitStatus::Kind::Signalled) {
    // The abbreviation comes without its prefix ("KILL" for 9) and is null for a number that has
    // none.
    const char* name = ::sigabbrev_np(status.value);
    if (name == nullptr) return fmt::format("signal: {}", status.value);
    return fmt::format("signal: {} (SIG{})", status.value, name);
  }
  // The cast keeps the bit pattern: -1073741819 is written as 0xc0000005.
  if (status.value < 0) return fmt::format("exit code: {:#x}", static_cast<std::uint32_t>(status.value));
  return fmt::format("exit code: {}", status.value);
}

std::string seconds_text(std::chrono::milliseconds limit) {
  // Dividing as double keeps fractions: 250 ms gives 0.25, where whole-number division would give
  // 0.
  return fmt::format("{}", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace tavrin::printer::spooler_bridge
