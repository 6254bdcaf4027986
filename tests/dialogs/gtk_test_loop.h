#pragma once

// The GTK side of the display tests: this (the test's main) thread is the GUI thread and runs the
// main loop while the code under test blocks on a thread of its own; an operator stand-in answers
// the dialogs from a timer on the GUI thread.

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace tavrin::testing {

// The visible print dialog, if one is open.
inline GtkPrintUnixDialog* open_print_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkPrintUnixDialog* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      found = GTK_PRINT_UNIX_DIALOG(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Closes a window the way its close button or the window manager does.
inline void close_like_the_window_manager(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Runs `blocking` on a thread of its own while this thread runs the main loop. Every 10 ms the
// operator stand-in gets the open print dialog (or null); it returns true once it has answered.
// Past the deadline every open print dialog is cancelled so that `blocking` ends, and the result
// is false. Returns whether the operator answered in time.
inline bool run_with_operator(const std::function<void()>& blocking,
                              const std::function<bool(GtkPrintUnixDialog*)>& operator_step,
                              std::chrono::seconds deadline = std::chrono::seconds(60)) {
  struct Run {
    GMainLoop* loop = nullptr;
    const std::function<bool(GtkPrintUnixDialog*)>* step = nullptr;
    bool answered = false;
    std::chrono::steady_clock::time_point until;
  };
  Run run{g_main_loop_new(nullptr, FALSE), &operator_step, false, std::chrono::steady_clock::now() + deadline};

  const guint timer = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        GtkPrintUnixDialog* dialog = open_print_dialog();
        if (!r->answered) {
          if ((*r->step)(dialog)) {
            r->answered = true;
          } else if (std::chrono::steady_clock::now() >= r->until && dialog != nullptr) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
          }
        }
        return G_SOURCE_CONTINUE;
      },
      &run);

  std::thread worker([&] {
    blocking();
    // Ends the loop from the GUI thread once the blocking call is back.
    g_idle_add(
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        run.loop);
  });
  g_main_loop_run(run.loop);
  worker.join();
  g_source_remove(timer);
  // Let destroyed dialogs finish going away before the next test.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  g_main_loop_unref(run.loop);
  return run.answered;
}

}  // namespace tavrin::testing
