/*
 * Finds a spdlog logger by name or creates it over one shared sink.
 */
#include "base/logging.h"

#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace tavrin::base {

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
  // Covers lookup and registration together, because spdlog throws when a name is registered
  // twice.
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = spdlog::get(target)) return existing;
  static auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  auto created = std::make_shared<spdlog::logger>(target, sink);
  spdlog::initialize_logger(created);
  return created;
}

}  // namespace tavrin::base
