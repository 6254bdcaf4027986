#pragma once

#include <string>

#include "model/records.h"

namespace tavrin::testing {

// An enabled, online, ready pool printer named by its alias; id and system name derive from it.
inline model::ConfiguredPrinter pool_printer(std::string alias, std::string paper_size = "Auto") {
  model::ConfiguredPrinter p;
  p.id = "id-" + alias;
  p.system_name = "System " + alias;
  p.alias = std::move(alias);
  p.paper_size = std::move(paper_size);
  return p;
}

}  // namespace tavrin::testing
