#include "model/enums.h"

#include <array>
#include <utility>

#include <fmt/format.h>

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

// Every text the cut-mode reader accepts, in the order its message lists them, with its value.
constexpr std::array<std::pair<std::string_view, CutMode>, 9> CutModeAliases{{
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
  std::array<std::string_view, CutModeAliases.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = CutModeAliases[i].first;
  auto read = read_variant_name(value, names, "CutMode");
  if (!read) return Err{read.error()};
  for (const auto& [alias, mode] : CutModeAliases) {
    if (alias == *read) return mode;
  }
  return Err{std::string("unknown variant")};  // unreachable: the name was accepted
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
