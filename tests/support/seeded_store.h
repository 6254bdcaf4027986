#pragma once

// A program's store written before the program starts: its printers (marked as set up, so the
// first start finds no new ones) and its settings.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "model/records.h"
#include "queue/db.h"
#include "state/app_settings.h"

namespace tavrin::testing {

inline Status seed_store(const std::filesystem::path& store, const std::vector<model::ConfiguredPrinter>& printers,
                         const state::AppSettings& settings) {
  auto db = queue::db::open_queue_db_at(store);
  if (!db) return Err{db.error().debug()};
  for (std::size_t i = 0; i < printers.size(); ++i) {
    if (auto stored = (*db)->upsert_configured_printer(printers[i], i); !stored) return Err{stored.error().debug()};
  }
  if (auto marked = (*db)->mark_printers_initialized(); !marked) return Err{marked.error().debug()};
  if (auto saved = (*db)->save_app_settings(settings); !saved) return Err{saved.error().debug()};
  return {};
}

}  // namespace tavrin::testing
