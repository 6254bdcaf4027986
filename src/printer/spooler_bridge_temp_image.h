#pragma once

// The temporary image of one print run: created exclusively, readable by this user only, and gone
// when the run ends, however it ends.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace tavrin::printer::spooler_bridge {

class TempImageFile {
 public:
  // Writes "tavrinprint_job_{32 hex digits}.{png|jpg}" into `folder` (the system's temporary
  // folder). Fails with "Failed to write temporary print image: {}"; nothing is left behind then.
  static Result<TempImageFile> create(const std::filesystem::path& folder, std::span<const std::uint8_t> image);

  ~TempImageFile();
  TempImageFile(TempImageFile&& other) noexcept;
  TempImageFile& operator=(TempImageFile&&) = delete;
  TempImageFile(const TempImageFile&) = delete;
  TempImageFile& operator=(const TempImageFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempImageFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from
};

}  // namespace tavrin::printer::spooler_bridge
