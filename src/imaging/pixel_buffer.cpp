/*
 * Allocates, copies and compares raw byte buffers. The filling and the copying constructor both
 * start from uninitialised(), so allocate() is where their memory comes from, and Free hands it
 * back with std::free, which suits malloc and aligned_alloc alike.
 */
#include "imaging/pixel_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tavrin::imaging {
namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t HugeThreshold = std::size_t{1} << 20;

std::uint8_t* allocate(std::size_t size) {
  void* p = nullptr;
  if (size >= HugeThreshold) {
    // aligned_alloc wants a multiple of the alignment: 3,000,000 bytes become 4,194,304 here,
    // while size() still reports 3,000,000.
    const std::size_t rounded = (size + HugePage - 1) / HugePage * HugePage;
    p = std::aligned_alloc(HugePage, rounded);
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
  } else if (size > 0) {
    p = std::malloc(size);
  }
  if (p == nullptr && size > 0) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

void PixelBuffer::Free::operator()(std::uint8_t* p) const noexcept { std::free(p); }

PixelBuffer PixelBuffer::uninitialised(std::size_t size) {
  PixelBuffer buffer;
  buffer.bytes_.reset(allocate(size));
  buffer.size_ = size;
  return buffer;
}

PixelBuffer::PixelBuffer(std::size_t size, std::uint8_t fill) : PixelBuffer(uninitialised(size)) {
  if (size > 0) std::memset(bytes_.get(), fill, size);
}

PixelBuffer::PixelBuffer(const PixelBuffer& other) : PixelBuffer(uninitialised(other.size_)) {
  if (size_ > 0) std::memcpy(bytes_.get(), other.bytes_.get(), size_);
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  // The copy is complete before the move assignment releases the old bytes, so a std::bad_alloc
  // leaves this buffer as it was.
  if (this != &other) *this = PixelBuffer(other);
  return *this;
}

bool operator==(const PixelBuffer& a, const PixelBuffer& b) {
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.bytes_.get(), b.bytes_.get(), a.size_) == 0);
}

}  // namespace tavrin::imaging
