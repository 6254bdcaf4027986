#pragma once

// The updater facility as the update commands see it: an updater obtained from the program's
// configuration checks the manifest and hands out one package object per update found, which can
// download, verify and install itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace tavrin::updater {

// Called once for every piece received: its length, and the length the server announced (if any).
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> content_length)>;
// Called once when the last piece was received, before the package is verified and installed.
using FinishCallback = std::function<void()>;

class UpdatePackage {
 public:
  virtual ~UpdatePackage() = default;
  virtual const std::string& version() const = 0;
  // Downloads, verifies and installs the package; the error is the text shown to the operator.
  virtual Status download_and_install(const ChunkCallback& on_chunk, const FinishCallback& on_finish) = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // The published update when it is newer than the running program; nothing when there is none.
  virtual Result<std::unique_ptr<UpdatePackage>> check() = 0;
};

class UpdateFacility {
 public:
  virtual ~UpdateFacility() = default;
  virtual Result<std::unique_ptr<Updater>> updater() = 0;
};

}  // namespace tavrin::updater
