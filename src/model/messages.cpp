/*
 * Keeps the log sentences in one compile-time table, from which message_template picks the English
 * or Indonesian text that format_message then fills with its arguments.
 */
#include "model/messages.h"

#include <array>
#include <cstddef>

namespace tavrin::model {
namespace {

struct Sentence {
  Message message;
  std::string_view english;
  std::string_view indonesian;
};

// Indexed by Message.
constexpr std::array<Sentence, 3> Sentences{{
    {Message::TabletStationConnected, "Tablet station connected: {}", "Stasiun tablet terhubung: {}"},
    {Message::PrintingJob, "Printing {} to {}", "Mencetak {} ke {}"},
    {Message::PaperSizeMismatch, "Print rejected (paper size mismatch): photo is {}, active printer accepts {}",
     "Cetak ditolak (ukuran kertas tidak cocok): foto {}, printer aktif menerima {}"},
}};

constexpr bool is_indexed_by_message() {
  for (std::size_t i = 0; i < Sentences.size(); ++i) {
    if (static_cast<std::size_t>(Sentences[i].message) != i) return false;
  }
  return true;
}
// A row out of enum order stops the build here; otherwise message_template would return another
// message's text.
static_assert(is_indexed_by_message());

}  // namespace

std::string_view message_template(Message message, Language language) {
  // at() throws std::out_of_range for a Message value beyond the table.
  const auto& sentence = Sentences.at(static_cast<std::size_t>(message));
  return language == Language::Indonesian ? sentence.indonesian : sentence.english;
}

}  // namespace tavrin::model
