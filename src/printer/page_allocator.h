#pragma once

// Allocator for the large pixel buffers of image preparation. A fresh buffer costs one page fault
// per 4 KiB page on first touch, and on virtual machines a fault can cost more than the work done on
// the page; a 3000 x 4500 photo and its canvas are 20,000 of them. Buffers of a megabyte or more are
// therefore aligned to 2 MiB and offered to the kernel for transparent huge pages, so that a handful
// of faults map them. Where huge pages are unavailable the advice is ignored and nothing changes.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tavrin::printer {

template <class T>
struct PageAllocator {
  using value_type = T;

  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>& /*other*/) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= HugeThreshold) {
      const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
      p = std::aligned_alloc(HugePage, rounded);
      if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
    } else {
      p = std::malloc(bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t /*n*/) noexcept { std::free(p); }

  friend bool operator==(const PageAllocator&, const PageAllocator&) = default;

 private:
  static constexpr std::size_t HugePage = std::size_t{2} << 20;
  static constexpr std::size_t HugeThreshold = std::size_t{1} << 20;
};

}  // namespace tavrin::printer
