/*
 * Turns the parts of an upload form into one print job in two stages. First each part is given a
 * role by its name or file name, and option texts go into the form unparsed. Only build_print_job
 * reads them as values, so a later part can still replace an earlier one, and a text that does not
 * parse then counts as one not sent. The parsers report a bad text as an absent value.
 */
#include "server/print_form.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/text.h"

namespace tavrin::server::handlers {
namespace {

struct NamedRole {
  std::string_view name;
  PartRole role;
};

// The size must equal the number of rows: a spare row would be zeroed to an empty name with the
// first role, Photo, and a part without a name would then match it.
constexpr std::array<NamedRole, 22> PartNames{{
    {"file", PartRole::Photo},
    {"image", PartRole::Photo},
    {"fileToUpload", PartRole::Photo},
    {"copies", PartRole::Copies},
    {"numCopies", PartRole::Copies},
    {"num_copies", PartRole::Copies},
    {"cut_mode", PartRole::CutMode},
    {"cutMode", PartRole::CutMode},
    {"scale", PartRole::Scale},
    {"print_scale", PartRole::Scale},
    {"x_offset", PartRole::XOffset},
    {"print_x_offset", PartRole::XOffset},
    {"y_offset", PartRole::YOffset},
    {"print_y_offset", PartRole::YOffset},
    {"printer", PartRole::TargetPrinter},
    {"printerId", PartRole::TargetPrinter},
    {"targetPrinter", PartRole::TargetPrinter},
    {"target_printer", PartRole::TargetPrinter},
    {"paper_size", PartRole::PaperSize},
    {"paperSize", PartRole::PaperSize},
    {"frame_size", PartRole::PaperSize},
    {"frameSize", PartRole::PaperSize},
}};

PartRole role_by_name(std::string_view name) {
  const auto it = std::find_if(PartNames.begin(), PartNames.end(), [&](const NamedRole& n) { return n.name == name; });
  return it == PartNames.end() ? PartRole::Ignored : it->role;
}

std::optional<std::string> non_blank(std::string_view text) {
  const auto trimmed = base::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the whole text is a decimal number: digits with an optional point (at least one digit
// on either side) and an optional exponent with its own sign.
bool is_decimal(std::string_view text) {
  std::size_t i = 0;
  // Counts the digits on both sides of the point together: "5." and ".5" have one and pass, "."
  // has none and fails.
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

// Whether a nonzero decimal text (as is_decimal accepts) is at least one in size, told from where
// its first nonzero digit stands and its exponent: a text too large or too small even for a double
// has no value to compare.
bool is_at_least_one(std::string_view text) {
  const auto exponent_at = std::min(text.find_first_of("eE"), text.size());
  const auto mantissa = text.substr(0, exponent_at);
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  // Skips zeros and the point alike. For "0.05" the point is at 1 and the first nonzero digit at
  // 3, giving a power of -2; an all-zero mantissa would have no such digit, hence the nonzero
  // precondition.
  const auto first = mantissa.find_first_not_of("0.");
  // The power of ten of the first nonzero digit: 2 for "500", 0 for "5", -1 for "0.5".
  std::int64_t power =
      first < point ? static_cast<std::int64_t>(point - first - 1) : -static_cast<std::int64_t>(first - point);
  // Without an exponent, exponent_at + 1 lies past the end, where substr would throw; the clamp
  // gives an empty exponent instead.
  std::string_view exponent = text.substr(std::min(exponent_at + 1, text.size()));
  const bool exponent_negative = !exponent.empty() && exponent.front() == '-';
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
  // Capped far beyond any text's length, so that the sum cannot overflow and the sign still decides.
  constexpr std::int64_t ExponentCap = std::int64_t{1} << 48;
  std::int64_t magnitude = 0;
  for (const char c : exponent) magnitude = std::min(magnitude * 10 + (c - '0'), ExponentCap);
  // "0.001e400" starts at -3 and ends at 397, so it is at least one; "12e-400" goes from 1 to
  // -399, so it is below.
  power += exponent_negative ? -magnitude : magnitude;
  return power >= 0;
}

}  // namespace

// A photo name wins even when a photo is held, so a second "file" part replaces the first. While
// none is held, a file name makes even a part called "copies" the photo; afterwards its name alone
// decides.
PartRole classify_part(const PartHeaders& part, bool has_photo) {
  const PartRole by_name = role_by_name(part.name);
  if (by_name == PartRole::Photo) return PartRole::Photo;
  if (part.filename && !has_photo) return PartRole::Photo;
  return by_name;
}

void take_photo_name(PrintRequestForm& form, const PartHeaders& part) {
  if (!part.filename) return;
  if (auto name = non_blank(*part.filename)) form.filename = std::move(*name);
}

void apply_option(PrintRequestForm& form, PartRole role, std::string text) {
  switch (role) {
    case PartRole::Copies: form.copies = std::move(text); break;
    case PartRole::CutMode: form.cut_mode = std::move(text); break;
    case PartRole::Scale: form.scale = std::move(text); break;
    case PartRole::XOffset: form.x_offset = std::move(text); break;
    case PartRole::YOffset: form.y_offset = std::move(text); break;
    case PartRole::TargetPrinter:
      if (auto printer = non_blank(text)) form.target_printer = std::move(printer);
      break;
    case PartRole::PaperSize:
      if (auto size = non_blank(text)) form.paper_size = std::move(size);
      break;
    case PartRole::Photo:
    case PartRole::Ignored: break;
  }
}

std::optional<std::uint32_t> parse_copies(std::string_view text) {
  text = base::trim_unicode_whitespace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The text is known to be all digits, so this catches overflow: "4294967296" is refused, not
  // wrapped. "0" passes and is raised to 1 in build_print_job.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<float> parse_float(std::string_view text) {
  text = base::trim_unicode_whitespace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    // The sign is held back until the end, so that the word comparisons and is_decimal see
    // unsigned text; "+-1" is refused because its second sign remains.
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto word = base::ascii_lower(text);
  float value = 0;
  if (word == "inf" || word == "infinity") {
    value = std::numeric_limits<float>::infinity();
  } else if (word == "nan") {
    value = std::numeric_limits<float>::quiet_NaN();
  } else if (is_decimal(text)) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value untouched here, so the branches below set it or give up. "1e39" fits
    // a double and becomes infinity, "1e-50" narrows to zero; "1e400" and "1e-400" fit neither
    // type, and is_at_least_one picks infinity for the first and zero for the second.
    if (error == std::errc::result_out_of_range) {
      // Beyond the float range: read wider, then saturate to infinity or round towards zero.
      // Beyond the double range too, the text is still a number: infinity or zero by its size.
      double wide = 0;
      const auto [wide_end, wide_error] = std::from_chars(text.data(), text.data() + text.size(), wide);
      if (wide_error == std::errc::result_out_of_range) {
        value = is_at_least_one(text) ? std::numeric_limits<float>::infinity() : 0.0f;
      } else if (wide_error != std::errc()) {
        return std::nullopt;
      } else {
        // Compared before narrowing, since converting a double outside the float range is
        // undefined behaviour.
        value = std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max())
                    ? std::numeric_limits<float>::infinity()
                    : static_cast<float>(wide);
      }
    } else if (error != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return negative ? -value : value;
}

model::PrintJob build_print_job(const PrintRequestForm& form, std::string client_address,
                                const PrintDefaults& defaults) {
  const auto copies = form.copies ? parse_copies(*form.copies) : std::nullopt;
  const auto cut_mode =
      form.cut_mode ? model::parse_cut_mode(*form.cut_mode, model::CutModeAliases::UploadForm) : std::nullopt;
  // The minimum of 1 applies after the default is chosen: "0" gives 1, "abc" gives default_copies,
  // and a default of 0 also gives 1.
  auto job = model::PrintJob::create(std::move(client_address), form.filename,
                                     std::max<std::uint32_t>(copies.value_or(defaults.default_copies), 1),
                                     cut_mode.value_or(defaults.auto_cut_mode), form.target_printer);
  job.paper_size = form.paper_size;
  // Unlike copies and cut mode, these have no default here: an absent or unreadable text leaves
  // the job's field absent.
  const auto number = [](const std::optional<std::string>& text) { return text ? parse_float(*text) : std::nullopt; };
  job.scale = number(form.scale);
  job.x_offset = number(form.x_offset);
  job.y_offset = number(form.y_offset);
  return job;
}

}  // namespace tavrin::server::handlers
