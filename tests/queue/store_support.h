#pragma once

// Helpers for the queue store tests: a job with fixed stamps, and a look at one job by id.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/records.h"
#include "queue/db.h"

namespace tavrin::queue::db::testing {

inline constexpr const char* OldStamp = "2000-01-01T00:00:00+00:00";
// The stamp a test hands to a status change.
inline constexpr const char* NowStamp = "2024-06-01T12:00:00.500+00:00";

inline model::PrintJob job(std::string id, std::string created_at = OldStamp,
                           model::JobStatus status = model::JobStatus::Pending) {
  model::PrintJob j;
  j.id = std::move(id);
  j.client_ip = "192.168.1.20";
  j.filename = "photo.jpg";
  j.copies = 2;
  j.status = status;
  j.created_at = created_at;
  j.updated_at = std::move(created_at);
  return j;
}

inline std::optional<model::PrintJob> find_job(QueueDb& db, const std::string& id) {
  auto rows = db.list_job_rows();
  EXPECT_TRUE(rows) << rows.error().display();
  if (!rows) return std::nullopt;
  for (auto& row : *rows) {
    if (row.id == id) return row;
  }
  return std::nullopt;
}

inline std::vector<std::string> ids_of(const std::vector<model::PrintJob>& jobs) {
  std::vector<std::string> ids;
  ids.reserve(jobs.size());
  for (const auto& j : jobs) ids.push_back(j.id);
  return ids;
}

}  // namespace tavrin::queue::db::testing
