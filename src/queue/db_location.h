#pragma once

// Where the queue database lies, decided before anything is opened.

#include <filesystem>
#include <optional>

#include "platform/host_facts.h"

namespace tavrin::queue::db {

// The explicit path when given; else TAVRIN_QUEUE_DB_PATH when set and valid UTF-8, taken as it
// stands (an empty value makes SQLite open a private temporary database); else queue.db in the
// per-user data folder; else nothing, meaning the in-memory database.
std::optional<std::filesystem::path> queue_db_location(const std::optional<std::filesystem::path>& explicit_path,
                                                       const platform::HostFacts& host);

}  // namespace tavrin::queue::db
