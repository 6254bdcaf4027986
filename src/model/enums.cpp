#include "model/enums.h"

#include <array>
#include <span>

#include <fmt/format.h>

#include "base/text.h"

namespace tavrin::model {
namespace {

constexpr std::array<std::string_view, 5> JobStatusTexts{"pending", "spooling", "completed", "failed", "cancelled"};
constexpr std::array<std::string_view, 8> PrinterStateTexts{"ready",      "busy",       "printing", "paper_out",
                                                            "ribbon_out", "cover_open", "offline",  "error"};
constexpr std::array<std::string_view, 8> PrinterStateNames{"Ready",     "Busy",      "Printing", "PaperOut",
                                                            "RibbonOut", "CoverOpen", "Offline",  "Error"};
constexpr std::array<std::string_view, 3> CutModeTexts{"none", "2-strip", "4x6"};
constexpr std::array<std::string_view, 5> RoutingStrategyTexts{"targeted", "round_robin", "least_busy", "failover",
                                                               "broadcast"};

struct CutModeAlias {
  std::string_view text;
  CutMode mode;
};

// The three sets differ because each reads texts from a different writer, and each stays exactly as
// wide as what its writer sends: a wider set would quietly accept texts that are refused today.
// Settings and printer records hold the canonical texts, the enumerator names and their snake_case
// forms, matched exactly; listed in the order the reader's message names them.
constexpr std::array<CutModeAlias, 9> StoredCutModeTexts{{
    {"None", CutMode::None},
    {"none", CutMode::None},
    {"2-strip", CutMode::TwoStrip},
    {"2x6", CutMode::TwoStrip},
    {"TwoStrip", CutMode::TwoStrip},
    {"two_strip", CutMode::TwoStrip},
    {"4x6", CutMode::FourBySix},
    {"FourBySix", CutMode::FourBySix},
    {"four_by_six", CutMode::FourBySix},
}};

// Booths type their form fields freely: these are compared with the trimmed, lower-cased field, so
// the enumerator names have no entry ("TwoStrip" lower-cases to "twostrip", which is not one).
constexpr std::array<CutModeAlias, 6> UploadFormCutModeTexts{{
    {"none", CutMode::None},
    {"2x6", CutMode::TwoStrip},
    {"2-strip", CutMode::TwoStrip},
    {"two_strip", CutMode::TwoStrip},
    {"4x6", CutMode::FourBySix},
    {"four_by_six", CutMode::FourBySix},
}};

// The store writes the canonical texts and reads two more spellings of the 2-strip cut; its reader takes
// any other text as None.
constexpr std::array<CutModeAlias, 5> StoreRowCutModeTexts{{
    {"none", CutMode::None},
    {"2-strip", CutMode::TwoStrip},
    {"two_strip", CutMode::TwoStrip},
    {"2x6", CutMode::TwoStrip},
    {"4x6", CutMode::FourBySix},
}};

std::optional<CutMode> find_cut_mode(std::span<const CutModeAlias> aliases, std::string_view text) {
  for (const auto& alias : aliases) {
    if (alias.text == text) return alias.mode;
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
Result<Enum> read_by_text(const Json& value, const std::array<std::string_view, N>& texts, std::string_view name) {
  auto read = read_variant_name(value, texts, name);
  if (!read) return Err{read.error()};
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == *read) return static_cast<Enum>(i);
  }
  return Err{std::string("unknown variant")};  // unreachable: the name was accepted
}

template <class T, class Reader>
Result<T> read_from_text(std::string_view text, Reader reader) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return Err{parsed.error()};
  return reader(*parsed);
}

}  // namespace

std::string_view as_str(JobStatus status) { return JobStatusTexts.at(static_cast<std::size_t>(status)); }
std::string_view as_str(PrinterState state) { return PrinterStateTexts.at(static_cast<std::size_t>(state)); }
std::string_view as_str(CutMode mode) { return CutModeTexts.at(static_cast<std::size_t>(mode)); }
std::string_view as_str(RoutingStrategy strategy) {
  return RoutingStrategyTexts.at(static_cast<std::size_t>(strategy));
}
std::string_view display_name(PrinterState state) { return PrinterStateNames.at(static_cast<std::size_t>(state)); }

Result<JobStatus> parse_job_status(std::string_view text) {
  std::string lowered(text);
  for (auto& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t i = 0; i < JobStatusTexts.size(); ++i) {
    if (JobStatusTexts[i] == lowered) return static_cast<JobStatus>(i);
  }
  return Err{fmt::format("Unknown job status: '{}'", lowered)};
}

Result<PrinterState> read_printer_state(const Json& value) {
  return read_by_text<PrinterState>(value, PrinterStateTexts, "PrinterState");
}

Result<RoutingStrategy> read_routing_strategy(const Json& value) {
  return read_by_text<RoutingStrategy>(value, RoutingStrategyTexts, "RoutingStrategy");
}

Result<CutMode> read_cut_mode(const Json& value) {
  std::array<std::string_view, StoredCutModeTexts.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = StoredCutModeTexts[i].text;
  auto read = read_variant_name(value, names, "CutMode");
  if (!read) return Err{read.error()};
  const auto mode = find_cut_mode(StoredCutModeTexts, *read);
  if (!mode) return Err{std::string("unknown variant")};  // unreachable: the name was accepted
  return *mode;
}

std::optional<CutMode> parse_cut_mode(std::string_view text, CutModeAliases aliases) {
  switch (aliases) {
    case CutModeAliases::Stored: return find_cut_mode(StoredCutModeTexts, text);
    case CutModeAliases::UploadForm:
      return find_cut_mode(UploadFormCutModeTexts, base::ascii_lower(base::trim_unicode_whitespace(text)));
    case CutModeAliases::StoreRow: return find_cut_mode(StoreRowCutModeTexts, text);
  }
  return std::nullopt;
}

Result<PrinterState> read_printer_state_json(std::string_view text) {
  return read_from_text<PrinterState>(text, [](const Json& v) { return read_printer_state(v); });
}
Result<CutMode> read_cut_mode_json(std::string_view text) {
  return read_from_text<CutMode>(text, [](const Json& v) { return read_cut_mode(v); });
}
Result<RoutingStrategy> read_routing_strategy_json(std::string_view text) {
  return read_from_text<RoutingStrategy>(text, [](const Json& v) { return read_routing_strategy(v); });
}

}  // namespace tavrin::model
