#include "platform/gui_dispatcher_glib.h"

#include <glib.h>

#include <thread>
#include <utility>

namespace tavrin::platform {
namespace {

class GlibGuiDispatcher final : public GuiDispatcher {
 public:
  GlibGuiDispatcher() : context_(g_main_context_ref_thread_default()), thread_(std::this_thread::get_id()) {}
  ~GlibGuiDispatcher() override { g_main_context_unref(context_); }
  GlibGuiDispatcher(const GlibGuiDispatcher&) = delete;
  GlibGuiDispatcher& operator=(const GlibGuiDispatcher&) = delete;

  bool is_gui_thread() const override { return std::this_thread::get_id() == thread_; }

  bool post(std::function<void()> task) override {
    // An idle source attached to the context: g_main_context_invoke would run the task right here
    // whenever no thread happens to own the context at this moment.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &GlibGuiDispatcher::run_once, new std::function<void()>(std::move(task)),
                          &GlibGuiDispatcher::drop);
    const bool attached = g_source_attach(source, context_) != 0;
    g_source_unref(source);
    return attached;
  }

 private:
  static gboolean run_once(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    try {
      (*task)();
    } catch (...) {
      // The task's reply is dropped with it, so its waiter learns the answer will not come.
    }
    return G_SOURCE_REMOVE;
  }
  static void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

  GMainContext* context_;
  std::thread::id thread_;
};

}  // namespace

std::unique_ptr<GuiDispatcher> make_glib_gui_dispatcher() { return std::make_unique<GlibGuiDispatcher>(); }

}  // namespace tavrin::platform
