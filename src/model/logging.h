#pragma once

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace tavrin {

// The logger of one target (a module path such as "app_lib::queue::worker"); all of them write to
// standard error. Created on first use and kept for the life of the process.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

}  // namespace tavrin
