#pragma once

#include <memory>
#include <mutex>

#include "updater/update_facility.h"

namespace tavrin::updater {

// The last update a check found, kept for the download command. The lock is held for one store or
// one take, never while a request is under way.
class PendingUpdate {
 public:
  void store(std::unique_ptr<UpdatePackage> package) {
    std::scoped_lock lock(mutex_);
    package_ = std::move(package);
  }
  std::unique_ptr<UpdatePackage> take() {
    std::scoped_lock lock(mutex_);
    return std::move(package_);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<UpdatePackage> package_;
};

}  // namespace tavrin::updater
