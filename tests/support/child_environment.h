#pragma once

// The environment of a program a test starts: this process's own, with some variables set and
// some left out.

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::testing {

// This process's environment as "NAME=value" texts, without the variables named in `unset` or set
// in `settings`, followed by `settings` ("NAME=value" each).
inline std::vector<std::string> child_environment(const std::vector<std::string>& settings,
                                                  std::initializer_list<std::string_view> unset = {}) {
  const auto name_of = [](std::string_view text) { return text.substr(0, text.find('=')); };
  std::vector<std::string_view> replaced(unset);
  for (const auto& setting : settings) replaced.push_back(name_of(setting));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (std::find(replaced.begin(), replaced.end(), name_of(text)) == replaced.end()) environment.emplace_back(text);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

}  // namespace tavrin::testing
