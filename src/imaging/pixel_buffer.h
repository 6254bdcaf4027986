#pragma once

// The bytes of a raster. A fresh buffer costs one page fault per 4 KiB page on first touch, and on
// virtual machines a fault can cost more than the work done on the page: a 3000 x 4500 photo and
// its canvas are 20,000 of them, which more than double the time a process takes to prepare it.
// Buffers of a megabyte or more are therefore aligned to 2 MiB and offered to the kernel for
// transparent huge pages, so that a handful of faults map them (where huge pages are unavailable
// the advice is ignored). Unlike a std::vector, a buffer can also be left uninitialised for a
// decoder or resampler that writes every byte anyway.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace tavrin::imaging {

class PixelBuffer {
 public:
  // The standard container names, so that generic code (and test printers) can walk a buffer.
  using value_type = std::uint8_t;             // NOLINT(readability-identifier-naming)
  using iterator = std::uint8_t*;              // NOLINT(readability-identifier-naming)
  using const_iterator = const std::uint8_t*;  // NOLINT(readability-identifier-naming)

  PixelBuffer() = default;
  PixelBuffer(std::size_t size, std::uint8_t fill);
  // For writers that fill every byte before anything reads it.
  static PixelBuffer uninitialised(std::size_t size);

  PixelBuffer(const PixelBuffer& other);
  PixelBuffer& operator=(const PixelBuffer& other);
  // A moved-from buffer is empty, its size included.
  PixelBuffer(PixelBuffer&& other) noexcept : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
  PixelBuffer& operator=(PixelBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ~PixelBuffer() = default;

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_.get()[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_.get()[i]; }

  friend bool operator==(const PixelBuffer& a, const PixelBuffer& b);

 private:
  struct Free {
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::size_t size_ = 0;
};

}  // namespace tavrin::imaging
