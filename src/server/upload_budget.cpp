/*
 * Counts reserved bytes in one atomic, without a lock; a reservation claims only the growth beyond
 * its present share and returns the whole share when destroyed.
 */
#include "server/upload_budget.h"

namespace tavrin::server {

bool UploadBudget::take(std::uint64_t bytes) {
  auto used = used_.load();
  do {
    // Subtracting avoids the overflow that used + bytes could cause.
    if (bytes > capacity_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

UploadBudget::Reservation::~Reservation() {
  if (held_ > 0) budget_->give_back(held_);
}

bool UploadBudget::Reservation::grow_to(std::uint64_t bytes) {
  if (bytes <= held_) return true;
  if (!budget_->take(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

}  // namespace tavrin::server
