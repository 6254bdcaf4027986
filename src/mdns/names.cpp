/*
 * Turns free text into names fit for mDNS: an instance label that may keep non-ASCII characters,
 * and an ASCII host name. Blank input gives a fixed default in both.
 */
#include "mdns/names.h"

#include <cstdlib>

#include "base/text.h"

namespace tavrin::mdns {
namespace {

constexpr std::string_view DefaultInstanceName = "TavrinPrint Assistant";
constexpr std::string_view DefaultHostLabel = "tavrin-host";
constexpr std::string_view LocalSuffix = ".local";
constexpr std::size_t DnsLabelMax = 63;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view trim_hyphens(std::string_view text) {
  while (!text.empty() && text.front() == '-') text.remove_prefix(1);
  while (!text.empty() && text.back() == '-') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string sanitize_instance_name(std::string_view name) {
  const auto trimmed = base::trim_unicode_whitespace(name);
  if (trimmed.empty()) return std::string(DefaultInstanceName);
  std::string instance(trimmed);
  for (char& c : instance) {
    if (c == '.') c = '-';
  }
  if (instance.size() > DnsLabelMax) {
    // instance[cut] is the first byte dropped; a continuation byte there means the cut would split
    // a character. With a two-byte character at bytes 62 and 63, cut moves back to 62 and the
    // whole character goes.
    std::size_t cut = DnsLabelMax;
    while (cut > 0 && is_utf8_continuation(instance[cut])) --cut;
    instance.resize(cut);
    // The cut may have left white space at the end.
    instance = std::string(base::trim_unicode_whitespace(instance));
  }
  return instance;
}

std::string sanitize_host_label(std::string_view name) {
  if (name.ends_with(".local.")) {
    name.remove_suffix(LocalSuffix.size() + 1);
  } else if (name.ends_with(LocalSuffix)) {
    name.remove_suffix(LocalSuffix.size());
  }
  std::string mapped;
  mapped.reserve(name.size());
  for (const char c : name) {
    if (is_ascii_letter(c)) {
      // In ASCII, bit 0x20 turns 'A' (0x41) into 'a' (0x61).
      mapped.push_back(static_cast<char>(c | 0x20));
    } else if (is_ascii_digit(c)) {
      mapped.push_back(c);
    } else if (mapped.empty() || mapped.back() != '-') {
      // A run adds one hyphen, so "Booth #2" becomes "booth-2".
      mapped.push_back('-');
    }
  }
  std::string label(trim_hyphens(mapped));
  // Trimmed again because the cut can end on a hyphen.
  if (label.size() > DnsLabelMax) label = std::string(trim_hyphens(std::string_view(label).substr(0, DnsLabelMax)));
  if (label.empty()) label = DefaultHostLabel;
  return label + ".local.";
}

std::string local_host_name() {
  for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
    // A variable that is set but empty still ends the search, giving the default label.
    if (const char* value = std::getenv(variable)) return sanitize_host_label(value);
  }
  return sanitize_host_label(DefaultHostLabel);
}

}  // namespace tavrin::mdns
