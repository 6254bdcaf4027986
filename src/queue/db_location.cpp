/*
 * Tries three sources in order and returns the first that has a value, so a given path means the
 * environment is not read.
 */
#include "queue/db_location.h"

namespace tavrin::queue::db {

std::optional<std::filesystem::path> queue_db_location(const std::optional<std::filesystem::path>& explicit_path,
                                                       const platform::HostFacts& host) {
  if (explicit_path) return explicit_path;
  if (auto variable = host.environment("TAVRIN_QUEUE_DB_PATH")) return std::filesystem::path(*variable);
  if (auto folder = host.data_dir()) return *folder / "queue.db";
  return std::nullopt;
}

}  // namespace tavrin::queue::db
