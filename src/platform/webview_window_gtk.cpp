/*
 * Shows the program's pages in a frameless GTK window and carries calls and events between them
 * and the C++ side. Page loads are answered from an embedded asset table; a page call goes through
 * on_call to the handler, and its answer returns through a PendingReply. Events travel the other
 * way: a queue wakes the EventPump, which runs a script in the view. GTK and WebKit are used on
 * the UI thread, and post_to_ui brings work there from other threads. open_display has to succeed
 * before a window is created, and run_ui_loop then delivers signals and posted tasks.
 */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/webview_window.h"
#include "shell/event_queue.h"
#include "shell/page_script.h"

// Last: X11 defines macros (Status, None) that would rename names in the headers above.
#include <gdk/gdkx.h>  // NOLINT(llvm-include-order)

namespace tavrin::platform {

namespace {

// A press this close to the window's edge resizes the frameless window instead of reaching the page.
constexpr double ResizeBorder = 5.0;

template <class F>
GCallback callback(F function) {
  return reinterpret_cast<GCallback>(function);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// Takes ownership of a GLib-allocated string: the text is copied, then freed. Null gives an empty
// string.
std::string take_string(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// The slash after the origin ends the host name, so a longer host that merely begins with the same
// characters does not match. Null does not match either.
bool is_page_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(fmt::format("{}/", PageOrigin));
}

// One page call's reply handle: answered once, on the UI thread, whichever thread answers.
class PendingReply {
 public:
  // A reply may be completed after the signal handler has returned, so both handles are referenced
  // here. The references are given up once, by the task that answer or the destructor posts; that
  // task captures the raw handles because this object may be gone when it runs.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (answered_.exchange(true)) return;
    // Never answered: release the handles on their own thread all the same.
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    post_to_ui([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The first answer wins: exchange returns the old flag, so later answers and the destructor see
  // true and leave the handles alone. The envelope reaches the page as a JavaScript string.
  void answer(std::string envelope) {
    if (answered_.exchange(true)) return;
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    post_to_ui([reply, context, envelope = std::move(envelope)] {
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// Delivers queued events to the view; outlives the window as long as a sink refers to it.
struct EventPump {
  std::shared_ptr<shell::EventQueue> queue;
  WebKitWebView* view = nullptr;  // UI thread only; null once the window is gone

  void drain() {
    for (const auto& event : queue->take_all()) {
      // The batch has already been taken, so events that arrive after the window closed are
      // dropped here.
      if (view == nullptr) continue;
      const std::string script = shell::event_delivery_script(event.name, event.payload_json);
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }
};

std::shared_ptr<EventPump> make_event_pump() {
  auto pump = std::make_shared<EventPump>();
  // The queue belongs to the pump, so a strong pointer in its wake-up function would form a cycle
  // that never frees either. The weak one also lets a wake-up that runs after the pump is gone do
  // nothing.
  std::weak_ptr<EventPump> weak = pump;
  pump->queue = std::make_shared<shell::EventQueue>([weak] {
    post_to_ui([weak] {
      if (auto alive = weak.lock()) alive->drain();
    });
  });
  return pump;
}

// Serves the embedded table under PageOrigin; anything else is not found.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const shell::AssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string key = path != nullptr ? path : "";
  if (key.empty() || key == "/") key = "/index.html";
  std::optional<std::string> bytes;
  // The handler is registered for the whole scheme, so the origin is checked here; for another
  // host bytes stays empty and the request ends as not found.
  if (is_page_uri(webkit_uri_scheme_request_get_uri(request))) bytes = assets->lookup(key);
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", key.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit may read the stream after this function returns, so the bytes move into a heap string
  // that the GBytes deletes with its last reference. The stream keeps its own reference to the
  // GBytes.
  auto* body = new std::string(std::move(*bytes));
  const auto size = static_cast<gint64>(body->size());
  GBytes* gbytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const std::string type(shell::content_type_for(key));
  // The response takes the bare MIME type, while the header below carries the parameters:
  // "text/html; charset=utf-8" becomes "text/html". Without a semicolon find gives npos and the
  // whole type is kept.
  webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The context and the content manager are owned references; the window and the view belong to GTK
// and die when the window is destroyed. window_ is null from then on, which turns calls such as
// show and focus into no-ops.
class GtkWebviewWindow final : public WebviewWindow, public shell::WindowOps {
 public:
  GtkWebviewWindow(WebviewWindowOptions options, shell::AssetTable assets, PageCallHandler handler)
      : options_(std::move(options)), handler_(std::move(handler)), pump_(make_event_pump()) {
    // The view needs the context and the window needs the view, so this order is fixed. Loading
    // comes last, when the scheme handler, the page script and the signal handlers are in place.
    build_context(assets);
    build_view();
    build_window();
    const std::string uri = fmt::format("{}{}", PageOrigin, options_.start_path);
    webkit_web_view_load_uri(view_, uri.c_str());
  }

  // If the window is still open, its handlers are disconnected before it is destroyed, so the
  // owner's on_destroy callback does not run from here. If it was destroyed earlier, on_destroy
  // has cleared the pointers and only the content manager and the context remain to be released.
  ~GtkWebviewWindow() override {
    if (ucm_ != nullptr) g_signal_handlers_disconnect_by_data(ucm_, this);
    if (window_ != nullptr) {
      g_signal_handlers_disconnect_by_data(window_, this);
      g_signal_handlers_disconnect_by_data(view_, this);
      gtk_widget_destroy(window_);
      forget_widgets();
    }
    if (ucm_ != nullptr) g_object_unref(ucm_);
    g_object_unref(context_);
  }
  GtkWebviewWindow(const GtkWebviewWindow&) = delete;
  GtkWebviewWindow& operator=(const GtkWebviewWindow&) = delete;

  shell::WindowOps& ops() override { return *this; }
  // The sink shares the queue, not the window, so it may be kept after this object is gone.
  std::shared_ptr<state::EventSink> event_sink() override {
    return std::make_shared<shell::QueueEventSink>(pump_->queue);
  }
  void* native_window() override { return window_; }
  void* native_view() override { return view_; }

  void set_title(std::string_view title) override {
    if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
  }
  void show() override {
    if (window_ != nullptr) gtk_widget_show(window_);
  }
  void unminimize() override {
    if (window_ != nullptr) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void focus() override {
    if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
  }
  void minimize() override {
    if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
  }
  void toggle_maximize() override {
    if (window_ == nullptr) return;
    if (gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }
  void close() override {
    if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
  }
  // GTK continues the drag from an earlier press and needs its button, root position and time.
  // This call can come after that event was handled, so on_button_press keeps the values in
  // press_; before the first press nothing happens.
  void start_dragging() override {
    if (window_ == nullptr || !press_.valid) return;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_.button), press_.x_root, press_.y_root,
                               press_.time);
  }
  void* native_handle() override { return window_; }
  // Gives 0 when the window has no GDK window yet or runs on a backend other than X11, such as
  // Wayland. center_window and center_helper_dialog_thread do nothing for an id of 0.
  std::uint64_t x11_window_id() override {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return 0;
    return gdk_x11_window_get_xid(gdk_window);
  }

 private:
  struct Press {
    bool valid = false;
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
  };

  void build_context(const shell::AssetTable& assets) {
    const std::string data = options_.data_dir.string();
    const std::string cache = (options_.data_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    const std::string scheme(PageScheme);
    // Requests arrive after the constructor's argument is gone, so the handler gets a heap copy of
    // the table, deleted when the context drops the registration.
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), serve_asset, new shell::AssetTable(assets),
                                           [](gpointer owned) { delete static_cast<shell::AssetTable*>(owned); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Secure for Web Crypto; CORS-enabled so that the page's own loads go through the handler.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
#ifdef TAVRIN_AUTOMATION
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", callback(&GtkWebviewWindow::on_automation_started), this);
    }
#endif
  }

#ifdef TAVRIN_AUTOMATION
  // The driver's browsing context is the program's own view: the session drives the real window.
  static void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                    gpointer self_ptr) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tavrinprint-assistant");
    webkit_application_info_set_version(info, TAVRIN_VERSION_MAJOR, TAVRIN_VERSION_MINOR, TAVRIN_VERSION_MICRO);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", callback(&GtkWebviewWindow::on_create_web_view), self_ptr);
  }

  // Hands the session the existing view instead of a new one. WebKit expects a view built with
  // is-controlled-by-automation, which build_view sets from the same option that allows
  // automation.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession* /*session*/, gpointer self_ptr) {
    return static_cast<GtkWebviewWindow*>(self_ptr)->view_;
  }
#endif

  void build_view() {
    ucm_ = webkit_user_content_manager_new();
    const std::string source(shell::page_script());
    // Injected at document start, so what it sets up is there before the page's own scripts run.
    // Frames inside the page do not get it.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_, script);
    webkit_user_script_unref(script);
    const std::string handler_name(shell::CallHandlerName);
    // Nothing is loaded until the constructor's last step, so no message can arrive before the
    // signal is connected. The signal's detail has to be this same handler name.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, handler_name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + handler_name;
    g_signal_connect(ucm_, signal.c_str(), callback(&GtkWebviewWindow::on_call), this);

#ifdef TAVRIN_AUTOMATION
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm_,
                                         "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
#else
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm_, nullptr));
#endif
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, options_.dev_tools ? TRUE : FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.dev_tools ? TRUE : FALSE);
    g_signal_connect(view_, "decide-policy", callback(&GtkWebviewWindow::on_decide_policy), this);
    // Before WebKit's own handler, which would otherwise consume the press.
    g_signal_connect(view_, "button-press-event", callback(&GtkWebviewWindow::on_button_press), this);
  }

  void build_window() {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, options_.title.c_str());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_default_size(window, options_.width, options_.height);
    GdkGeometry hints{};
    hints.min_width = options_.min_width;
    hints.min_height = options_.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // A new widget's reference is floating and the container takes it over, so view_ is a borrowed
    // pointer that dies with the window.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", callback(&GtkWebviewWindow::on_destroy), this);
    pump_->view = view_;
    gtk_widget_show_all(window_);
  }

  void forget_widgets() {
    window_ = nullptr;
    view_ = nullptr;
    pump_->view = nullptr;
  }

  // The pointers are cleared before the owner's callback runs, so operations such as show or close
  // called from it do nothing instead of touching a dying widget.
  static void on_destroy(GtkWidget* /*widget*/, gpointer self_ptr) {
    auto* self = static_cast<GtkWebviewWindow*>(self_ptr);
    self->forget_widgets();
    if (self->options_.on_destroy) self->options_.on_destroy();
  }

  // Remembers a press of any button for start_dragging, then decides whether it starts a resize;
  // only the primary button on a window that is not maximized can. FALSE passes the press on to
  // WebKit, TRUE keeps it from the page.
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<GtkWebviewWindow*>(self_ptr);
    // Double and triple clicks send extra events after the plain presses; these leave press_ as it
    // is.
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    self->press_ = {true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                    event->time};
    if (event->button != GDK_BUTTON_PRIMARY || self->window_ == nullptr ||
        gtk_window_is_maximized(GTK_WINDOW(self->window_)) != FALSE) {
      return FALSE;
    }
    const auto width = static_cast<double>(gtk_widget_get_allocated_width(widget));
    const auto height = static_cast<double>(gtk_widget_get_allocated_height(widget));
    // Positions are relative to the view, which fills the window. In an 800 by 600 view a press at
    // (3, 598) sets left, since 3 < 5, and bottom, since 598 > 595, and so picks the south-west
    // corner.
    const bool left = event->x < ResizeBorder;
    const bool right = event->x > width - ResizeBorder;
    const bool top = event->y < ResizeBorder;
    const bool bottom = event->y > height - ResizeBorder;
    GdkWindowEdge edge{};
    // Corners are tested before sides because a corner press also meets the single-edge tests,
    // which would otherwise win and rule out diagonal resizing.
    if (top && left) {
      edge = GDK_WINDOW_EDGE_NORTH_WEST;
    } else if (top && right) {
      edge = GDK_WINDOW_EDGE_NORTH_EAST;
    } else if (bottom && left) {
      edge = GDK_WINDOW_EDGE_SOUTH_WEST;
    } else if (bottom && right) {
      edge = GDK_WINDOW_EDGE_SOUTH_EAST;
    } else if (top) {
      edge = GDK_WINDOW_EDGE_NORTH;
    } else if (bottom) {
      edge = GDK_WINDOW_EDGE_SOUTH;
    } else if (left) {
      edge = GDK_WINDOW_EDGE_WEST;
    } else if (right) {
      edge = GDK_WINDOW_EDGE_EAST;
    } else {
      return FALSE;
    }
    gtk_window_begin_resize_drag(GTK_WINDOW(self->window_), edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }

  // Only our own pages may be shown: every other top-level or frame navigation, and every new
  // window, is refused.
  static gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer /*self*/) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (is_page_uri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
    }
    // New-window requests fall through to here even when they ask for one of our own pages.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Turns a message from the page into a PageCall and hands it to the handler with a callback that
  // may answer at once or later. The message has to be an object whose cmd and args are both
  // strings, so args arrives as text, not as an object. TRUE tells WebKit that the reply is taken
  // care of, even while it is outstanding.
  static gboolean on_call(WebKitUserContentManager* /*ucm*/, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer self_ptr) {
    auto* self = static_cast<GtkWebviewWindow*>(self_ptr);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    shell::PageCall call;
    call.window_label = self->options_.label;
    if (self->view_ != nullptr) {
      // The address is read from the view, not from the message, so the page cannot state its own.
      const char* uri = webkit_web_view_get_uri(self->view_);
      call.page_url = uri != nullptr ? uri : "";
    }
    bool well_formed = false;
    if (jsc_value_is_object(value) != FALSE) {
      // A missing property comes back as an undefined value, not as null, so the string tests
      // reject it and both references are released either way.
      JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
      JSCValue* args = jsc_value_object_get_property(value, "args");
      if (jsc_value_is_string(cmd) != FALSE && jsc_value_is_string(args) != FALSE) {
        call.command = take_string(jsc_value_to_string(cmd));
        call.args_json = take_string(jsc_value_to_string(args));
        well_formed = true;
      }
      g_object_unref(cmd);
      g_object_unref(args);
    }
    if (!well_formed) {
      pending->answer(shell::reply_envelope(base::Err{std::string("invalid call from the page")}));
      return TRUE;
    }
    try {
      // The callback shares ownership of pending: if the handler drops it unanswered, the last
      // copy's destructor still releases the handles.
      self->handler_(
          call, [pending](const base::Result<model::Json>& answer) { pending->answer(shell::reply_envelope(answer)); });
    } catch (const std::exception& error) {
      // An exception must not unwind through GLib's C frames, so it becomes an error reply. If the
      // handler answered before throwing, this second answer is ignored.
      pending->answer(shell::reply_envelope(base::Err{std::string(error.what())}));
    }
    return TRUE;
  }

  WebviewWindowOptions options_;
  PageCallHandler handler_;
  std::shared_ptr<EventPump> pump_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  Press press_{};
};

// Returning G_SOURCE_REMOVE makes the source one-shot, and its removal calls the deleter given in
// post_to_ui.
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<WebviewWindow> create_webview_window(WebviewWindowOptions options, shell::AssetTable assets,
                                                     PageCallHandler handler) {
  return std::make_unique<GtkWebviewWindow>(std::move(options), assets, std::move(handler));
}

base::Result<void> open_display() {
  // gtk_init_check reports failure, where gtk_init would end the process.
  if (gtk_init_check(nullptr, nullptr) != FALSE) return {};
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return base::Err{std::string("no display to open the window on (DISPLAY is not set)")};
  }
  // At least one variable is non-empty here, so wayland is not null when it is used: with DISPLAY
  // empty and WAYLAND_DISPLAY set to wayland-0, the message names wayland-0.
  return base::Err{
      fmt::format("cannot open the display {}", display != nullptr && *display != '\0' ? display : wayland)};
}

void run_ui_loop() { gtk_main(); }

void quit_ui_loop() { gtk_main_quit(); }

// Adding a GLib source is thread-safe, so other threads may call this. The task runs later from
// the loop, even when posted on the UI thread, and posted tasks keep their order. Default
// priority, rather than idle priority, keeps redraws from holding them back.
void post_to_ui(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                  [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tavrin::platform
