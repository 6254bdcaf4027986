#pragma once

// Small helpers for the routing tests: printers built from a few fields, and results read as ids
// or as the error's display text.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "queue/routing.h"

namespace tavrin::queue::routing::testing {

// An enabled, online, ready printer with "OK" texts; the alias and system name derive from the id.
inline model::ConfiguredPrinter printer(std::string id, std::string paper_size = "Auto") {
  model::ConfiguredPrinter p;
  p.alias = "Alias " + id;
  p.system_name = "System " + id;
  p.id = std::move(id);
  p.paper_size = std::move(paper_size);
  return p;
}

inline model::ConfiguredPrinter offline(model::ConfiguredPrinter p) {
  p.is_online = false;
  p.status = model::PrinterState::Offline;
  return p;
}

inline model::ConfiguredPrinter out_of_paper(model::ConfiguredPrinter p) {
  p.status = model::PrinterState::PaperOut;
  p.paper_status = "Paper Out";
  return p;
}

inline model::ConfiguredPrinter as_default(model::ConfiguredPrinter p) {
  p.is_default = true;
  return p;
}

// The chosen ids in order, or "error: <display text>".
template <class R>
std::vector<std::string> outcome(const R& routed) {
  if (!routed) return {"error: " + routed.error().display()};
  std::vector<std::string> ids;
  for (const auto& p : *routed) ids.push_back(p.id);
  return ids;
}

}  // namespace tavrin::queue::routing::testing
