#pragma once

// The program's own sentences for the activity log, each in English and in Indonesian, the two
// languages of the operator's window.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tavrin::model {

enum class Language : std::uint8_t { English, Indonesian };

constexpr Language language_for(bool is_indonesian) { return is_indonesian ? Language::Indonesian : Language::English; }

// Each message's arguments, in order.
enum class Message : std::uint8_t {
  TabletStationConnected,  // the station's address
  PrintingJob,             // the file name, the printer's alias
  PaperSizeMismatch,       // the photo's paper, the paper the active printers accept
};

// The message's template in that language: one `{}` for each argument.
std::string_view message_template(Message message, Language language);

// The message in that language with its arguments in place.
template <class... Args>
std::string format_message(Message message, Language language, const Args&... args) {
  return fmt::vformat(message_template(message, language), fmt::make_format_args(args...));
}

}  // namespace tavrin::model
