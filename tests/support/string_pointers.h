#pragma once

// Argument and environment vectors for posix_spawn from strings the caller keeps alive.

#include <string>
#include <vector>

namespace tavrin::testing {

// Pointers to each of `texts`, then the terminating null.
inline std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace tavrin::testing
