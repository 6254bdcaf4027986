#pragma once

// Waiting for a condition in the GTK/GLib main loop of the test's own thread.

#include <glib.h>

#include <chrono>

namespace tavrin::testing {

// Runs the loop until `done` holds; false at the deadline.
template <class Condition>
bool spin_until(Condition done, std::chrono::seconds deadline = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  // A ticking source keeps the blocking iteration from waiting past the deadline.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

}  // namespace tavrin::testing
