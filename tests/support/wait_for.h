#pragma once

#include <chrono>
#include <thread>

namespace tavrin::testing {

// Polls a condition until it holds or the deadline passes; returns whether it held.
// Tests wait on conditions this way instead of sleeping for a guessed time.
template <class Condition>
bool wait_for(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tavrin::testing
