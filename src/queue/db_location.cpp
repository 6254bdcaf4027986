#include "queue/db_location.h"

#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "model/host.h"

namespace tavrin::queue::db {

std::optional<std::filesystem::path> queue_db_location(const std::optional<std::filesystem::path>& explicit_path) {
  if (explicit_path) return explicit_path;
  if (const char* value = std::getenv("TAVRIN_QUEUE_DB_PATH"); value != nullptr && base::is_valid_utf8(value)) {
    return std::filesystem::path(value);
  }
  if (auto folder = model::app_data_dir()) return *folder / "queue.db";
  return std::nullopt;
}

}  // namespace tavrin::queue::db
