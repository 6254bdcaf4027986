#pragma once

// The memory that uploads in flight may hold between them. A photo is read whole before it is
// stored, so without a bound a burst of large uploads could take the memory of the machine; with
// one, an upload that does not fit is refused at once and the booth tries again.

#include <atomic>
#include <cstdint>

namespace tavrin::server {

// 256 MiB: five uploads at the 50 MiB body limit, dozens of ordinary photos.
inline constexpr std::uint64_t DefaultUploadBudget = std::uint64_t{256} * 1024 * 1024;

class UploadBudget {
 public:
  explicit UploadBudget(std::uint64_t capacity = DefaultUploadBudget) : capacity_(capacity) {}

  // One upload's share; given back when it goes. Not shared between threads.
  class Reservation {
   public:
    explicit Reservation(UploadBudget& budget) : budget_(&budget) {}
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    Reservation(Reservation&&) = delete;
    Reservation& operator=(Reservation&&) = delete;

    // Raises the share to `bytes` (never lowers it); false, with the share unchanged, when the
    // budget cannot give that much.
    bool grow_to(std::uint64_t bytes);
    std::uint64_t bytes() const { return held_; }

   private:
    UploadBudget* budget_;
    std::uint64_t held_ = 0;
  };

  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t in_use() const { return used_.load(); }

 private:
  bool take(std::uint64_t bytes);
  void give_back(std::uint64_t bytes) { used_.fetch_sub(bytes); }

  const std::uint64_t capacity_;
  std::atomic<std::uint64_t> used_{0};
};

}  // namespace tavrin::server
