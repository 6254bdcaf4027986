#pragma once

// The files through which a test and the spooler program's stand-in talk: their names beside the
// program, and the escaping of control values.

#include <string>
#include <string_view>

namespace tavrin::testing::spooler_double {

inline constexpr std::string_view ControlFile = "spooler-double.control";
inline constexpr std::string_view ArgumentsFile = "spooler-double.args";  // NUL after each argument
inline constexpr std::string_view PidFile = "spooler-double.pid";
inline constexpr std::string_view ImageCopyFile = "spooler-double.image";
inline constexpr std::string_view ImageModeFile = "spooler-double.image-mode";
inline constexpr std::string_view RunsFile = "spooler-double.runs";          // a line "{printer}\t{doc name}" per start
inline constexpr std::string_view SleepingFile = "spooler-double.sleeping";  // its output written, now waiting

inline std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tavrin::testing::spooler_double
