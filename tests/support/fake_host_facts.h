#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_facts.h"

namespace tavrin::testing {

// Host facts as a test states them. Set before the code under test runs; read-only afterwards.
class FakeHostFacts final : public platform::HostFacts {
 public:
  std::string name = "TEST-BOOTH";
  std::string ip = "192.0.2.10";
  std::optional<std::filesystem::path> folder;
  std::map<std::string, std::string, std::less<>> variables;

  std::string computer_name() const override { return name; }
  std::string local_ip() const override { return ip; }
  std::optional<std::filesystem::path> data_dir() const override { return folder; }
  std::optional<std::string> environment(std::string_view variable) const override {
    const auto it = variables.find(variable);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace tavrin::testing
