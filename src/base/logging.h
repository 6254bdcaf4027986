#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <spdlog/spdlog.h>

namespace tavrin::base {

// The logger of one target (a module path such as "app_lib::queue::worker"); all of them write to
// standard error. Created on first use and kept for the life of the process.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

// A file's logger, declared once at namespace scope and used as `queue_log->info(...)`. It needs no
// dynamic initialisation, so it may be used from any static context, and it is looked up once.
class NamedLogger {
 public:
  explicit constexpr NamedLogger(const char* target) : target_(target) {}
  NamedLogger(const NamedLogger&) = delete;
  NamedLogger& operator=(const NamedLogger&) = delete;
  ~NamedLogger() = default;

  spdlog::logger* operator->() const {
    std::call_once(created_, [this] { logger_ = logger(target_); });
    return logger_.get();
  }

 private:
  const char* target_;
  mutable std::once_flag created_;
  mutable std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace tavrin::base
