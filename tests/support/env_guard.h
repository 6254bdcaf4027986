#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// A test sets its environment before it starts anything that reads it, and restores it after.
// NOLINTBEGIN(concurrency-mt-unsafe)

namespace tavrin::testing {

// Sets or clears environment variables for one test and puts the old values back afterwards.
class EnvGuard {
 public:
  EnvGuard() = default;
  ~EnvGuard() {
    // Latest first, so that a name set twice gets back the value from before the first time.
    std::for_each(saved_.rbegin(), saved_.rend(), [](const auto& entry) {
      const auto& [name, old] = entry;
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    });
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tavrin::testing

// NOLINTEND(concurrency-mt-unsafe)
