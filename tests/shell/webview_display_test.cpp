// The GTK/WebKit window on a real (virtual) display, with a fake command dispatcher and a small
// table of web files. The page is driven from here with
// webkit_web_view_call_async_javascript_function, which awaits the promises the bridge returns.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/webview_window.h"
#include "shell/page_calls.h"
#include "shell/ui_loop_wait.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace tavrin::shell {
// Declared by hand instead of through a header, so the namespace and parameter list must match the
// definition or the link fails.
AssetTable test_site_assets();
}  // namespace tavrin::shell

namespace tavrin::platform {
namespace {

using tavrin::testing::spin_until;

// The value the async function `body` resolves with, as JSON; an error text when it throws.
struct JsOutcome {
  // Set last in the callback, so a waiter that sees it true can read the other two fields.
  bool done = false;
  // Empty when the script threw. A result without a JSON form, such as undefined, is stored as the
  // text "null" instead.
  std::optional<std::string> json;
  std::string error;
};

// Starts the script and then turns the main loop until the callback has filled `outcome`, so an
// asynchronous call reads like a plain one. A script that throws is not a test failure here; only
// running into the deadline is.
JsOutcome run_js(WebKitWebView* view, const std::string& body) {
  JsOutcome outcome;
  // The text becomes the body of an async function, so it may use await and must return its value
  // explicitly. The length -1 means the text ends at its NUL, and the null world name selects the
  // page's own world, where the bridge object lives.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<JsOutcome*>(data);
        GError* error = nullptr;
        // The finish call hands over a reference of its own, which the success branch has to
        // release.
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          out->error = error != nullptr ? error->message : "no value";
          if (error != nullptr) g_error_free(error);
        } else {
          gchar* json = jsc_value_to_json(value, 0);
          out->json = json != nullptr ? json : "null";
          g_free(json);
          g_object_unref(value);
        }
        out->done = true;
      },
      &outcome);
  EXPECT_TRUE(spin_until([&] { return outcome.done; })) << body;
  return outcome;
}

// For scripts that must succeed: an error is reported together with the script's text. The null
// value returned then lets the caller's comparison fail in the normal way, instead of parsing an
// absent text.
model::Json js_json(WebKitWebView* view, const std::string& body) {
  const JsOutcome outcome = run_js(view, body);
  EXPECT_TRUE(outcome.json) << body << ": " << outcome.error;
  return outcome.json ? model::Json::parse(*outcome.json) : model::Json();
}

// One window over a fake dispatcher; the gate refuses one shell command outside the list.
class Harness {
 public:
  // Window and router need each other. The router takes the window's ops(), so the window is built
  // first, and its callback reaches the router through `this` when a call arrives. Both callbacks
  // keep `this`, so a Harness must stay at the address where it was built.
  Harness(const std::filesystem::path& data_dir, shell::AssetTable assets) {
    WebviewWindowOptions options;
    options.data_dir = data_dir;
    options.dev_tools = true;
    options.on_destroy = [this] { destroyed = true; };
    window = create_webview_window(options, assets, [this](const shell::PageCall& call, commands::Reply reply) {
      router->handle(call, std::move(reply));
    });
    router = std::make_unique<shell::PageCallRouter>(testing::refusing_gate({"plugin:window|set_title"}), dispatcher,
                                                     window->ops());
  }

  // Looked up on each use and not stored, because the native window can go away before the Harness
  // does.
  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(window->native_view()); }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window->native_window()); }

  // Waits until the page has loaded and the bridge is there.
  bool wait_ready() const {
    // Loading is checked first, so that the probe script asks the finished document and not one
    // about to be replaced. It goes through run_js and not js_json because an error this early
    // only means another round.
    return spin_until([&] {
      if (webkit_web_view_is_loading(view()) != FALSE) return false;
      const JsOutcome outcome =
          run_js(view(), "return document.readyState === 'complete' && typeof window.__TAVRIN_BRIDGE__ === 'object';");
      // An outcome without JSON compares unequal to "true", so a failed probe keeps the wait
      // going.
      return outcome.json == "true";
    });
  }

  // Members are destroyed in reverse order: the window, whose callback calls the router, goes
  // before the router, and the router before the dispatcher it was built with.
  testing::FakeDispatcher dispatcher;
  std::unique_ptr<shell::PageCallRouter> router;
  std::unique_ptr<WebviewWindow> window;
  bool destroyed = false;
};

// Opens the display once for the whole suite, before a test builds its first window, and gives
// each test its own data folder.
class WebviewDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto opened = open_display();
    ASSERT_TRUE(opened) << opened.error();
  }
  // GoogleTest builds a new fixture for each test, so stored page data does not leak from one test
  // to the next. The folder also outlives each Harness, which is a local of the test body.
  testing::TempDir data_;
};

TEST_F(WebviewDisplayTest, ThePageComesFromTheSchemeInASecureContext) {
  Harness harness(data_.path(), shell::test_site_assets());
  ASSERT_TRUE(harness.wait_ready());
  // Everything is gathered inside the page, so the checks see what its scripts see. A fetch gives
  // 'status N' when a response arrives and 'failed' when the promise rejects, which keeps an
  // HTTP-style error apart from a refused load.
  const model::Json page = js_json(harness.view(), R"js(
    const icon = await fetch('/app-icon.png');
    const iconBytes = new Uint8Array(await icon.arrayBuffer());
    const iconDigest = new Uint8Array(await crypto.subtle.digest('SHA-256', iconBytes));
    const css = await fetch('/assets/style.css');
    const missing = await fetch('/nope.js').then((r) => 'status ' + r.status, () => 'failed');
    const upper = await fetch('/INDEX.HTML').then((r) => 'status ' + r.status, () => 'failed');
    return {
      href: location.href,
      text: document.getElementById('text').textContent,
      script: window.fixtureScriptRan === true,
      secure: window.isSecureContext,
      subtle: typeof crypto.subtle.digest,
      iconType: icon.headers.get('content-type'),
      iconLength: iconBytes.length,
      iconDigest: Array.from(iconDigest, (b) => b.toString(16).padStart(2, '0')).join(''),
      cssType: css.headers.get('content-type'),
      css: await css.text(),
      missing,
      upper,
    };)js");
  EXPECT_EQ(page["href"], "tavrin://localhost/index.html");
  EXPECT_EQ(page["text"], "fixture page");
  EXPECT_EQ(page["script"], true);
  EXPECT_EQ(page["secure"], true);
  // Browsers offer crypto.subtle only in a secure context, so this also shows that the custom
  // scheme is registered as one. The digest below depends on it.
  EXPECT_EQ(page["subtle"], "function");
  EXPECT_EQ(page["iconType"], "image/png");
  // Length and digest together show that binary content passes through the scheme unchanged, with
  // no cut at a zero byte and no text conversion.
  EXPECT_EQ(page["iconLength"], 1077);
  EXPECT_EQ(page["iconDigest"], "487c695612b2a291e87003266200718c241fa96feb3f747354f6cca8af891d1e");
  EXPECT_EQ(page["cssType"], "text/css");
  EXPECT_EQ(page["css"], "body { color: white; }\n");
  // An unknown path fails the load itself and does not answer with a status such as 404. The
  // upper-case path fails the same way because lookups respect case.
  EXPECT_EQ(page["missing"], "failed");
  EXPECT_EQ(page["upper"], "failed");

  // The window as configured: frameless, at its initial size.
  EXPECT_FALSE(gtk_window_get_decorated(harness.gtk_window()));
  int width = 0;
  int height = 0;
  gtk_window_get_size(harness.gtk_window(), &width, &height);
  EXPECT_EQ(width, 1120);
  EXPECT_EQ(height, 740);
}

TEST_F(WebviewDisplayTest, NavigationsAwayFromOurPagesAreRefused) {
  Harness harness(data_.path(), shell::test_site_assets());
  ASSERT_TRUE(harness.wait_ready());
  // A property on the window object is lost when the document is replaced, even by a reload of the
  // same address. Finding it again at the end shows that the page never left.
  ASSERT_EQ(js_json(harness.view(), "window.marker = 'still here'; return true;"), true);
  // The window decides within the signal's emission: once the hook has seen the request, the
  // decision is made.
  std::vector<std::string> asked;
  // An emission hook watches the signal without being one of its handlers, so the recording takes
  // no part in the decision. It is tied to the signal and not to one view.
  const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint count, const GValue* values, gpointer out) -> gboolean {
        // The values are the view, the decision and the decision type. New-window and response
        // decisions are passed over, so one navigation adds one entry. Returning TRUE keeps the
        // hook installed.
        if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
        auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
        // Copies the address, since the returned pointer belongs to the request.
        static_cast<std::vector<std::string>*>(out)->emplace_back(
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        return TRUE;
      },
      &asked, nullptr);
  webkit_web_view_load_uri(harness.view(), "http://127.0.0.1:9/elsewhere.html");
  // EXPECT and not ASSERT: a fatal failure would leave the test with the hook still installed and
  // pointing at the local `asked`. Waiting here before the second attempt also fixes the order of
  // the two entries.
  EXPECT_TRUE(spin_until([&] { return !asked.empty(); }));
  // The second attempt comes from the page's own script, the first from the program, so both
  // origins of a navigation are covered.
  webkit_web_view_evaluate_javascript(harness.view(), "location.href = 'https://example.invalid/';", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(spin_until([&] { return asked.size() >= 2; }));
  g_signal_remove_emission_hook(signal, hook);
  EXPECT_EQ(asked, (std::vector<std::string>{"http://127.0.0.1:9/elsewhere.html", "https://example.invalid/"}));
  // Both halves matter: the address shows where the page is, the marker that it is still the same
  // document.
  EXPECT_EQ(js_json(harness.view(), "return [location.href, window.marker];"),
            model::Json::parse(R"(["tavrin://localhost/index.html", "still here"])"));
}

TEST_F(WebviewDisplayTest, CallsResolveOrRejectWithTheirTexts) {
  Harness harness(data_.path(), shell::test_site_assets());
  ASSERT_TRUE(harness.wait_ready());
  // Each call is settled into a plain object, so one rejection does not reject the whole
  // Promise.all, and the answers keep the order of the list whatever order the replies come in. An
  // undefined value is spelled out as text because JSON would drop the member.
  const model::Json answers = js_json(harness.view(), R"js(
    const settle = (cmd, args) => window.__TAVRIN_BRIDGE__.invoke(cmd, args).then(
      (value) => ({ value: value === undefined ? 'undefined' : value }),
      (error) => ({ error, type: typeof error }));
    return await Promise.all([
      settle('echo', { port: 8080, name: 'a"b' }),
      settle('later', { n: 1 }),
      settle('nothing'),
      settle('fail', { text: 'Printer "x" is offline' }),
      settle('nope', {}),
      settle('plugin:window|set_title', { label: 'main' }),
      settle('plugin:app|version', { label: 'main' }),
      settle('plugin:path|join', {}),
    ]);)js");
  // Both sides are compared as nlohmann::json, which ignores the order of object members. The
  // "type" member checks that errors reach the page as bare strings and not as Error objects.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"value": {"name": "echo", "args": {"port": 8080, "name": "a\"b"}}},
    {"value": {"name": "later", "args": {"n": 1}}},
    {"value": null},
    {"error": "Printer \"x\" is offline", "type": "string"},
    {"error": "Command nope not found", "type": "string"},
    {"error": "Command plugin:window|set_title not allowed by ACL", "type": "string"},
    {"value": "0.1.0"},
    {"error": "Command plugin:path|join not found", "type": "string"}
  ])");
  EXPECT_EQ(nlohmann::json::parse(answers.dump()), expected) << answers.dump(2);
  // None of the three plugin: calls reached the dispatcher, whether refused, answered or unknown.
  // The unknown name without that prefix did, so its "not found" comes from a different place than
  // the one for plugin:path|join.
  EXPECT_EQ(harness.dispatcher.names, (std::vector<std::string>{"echo", "later", "nothing", "fail", "nope"}));
}

TEST_F(WebviewDisplayTest, ThousandEventsFromThreadsArriveInOrder) {
  Harness harness(data_.path(), shell::test_site_assets());
  ASSERT_TRUE(harness.wait_ready());
  // The listeners are in place before a thread starts, so no early event can be missed. The one
  // for 'gone' is removed at once, and each delivery to it after that would be counted.
  ASSERT_EQ(js_json(harness.view(), R"js(
    window.got = [];
    window.dropped = 0;
    const bridge = window.__TAVRIN_BRIDGE__;
    bridge.listen('tick', (payload) => window.got.push(payload));
    const unlisten = bridge.listen('gone', () => { window.dropped += 1; });
    unlisten();
    return true;)js"),
            true);
  const auto sink = harness.window->event_sink();
  constexpr int Threads = 4;
  constexpr int PerThread = 250;
  std::vector<std::thread> raisers;
  raisers.reserve(Threads);
  for (int t = 0; t < Threads; ++t) {
    // Takes `t` by value, as the loop goes on changing it, and the sink by reference, which holds
    // because the threads are joined while the sink is still in scope.
    raisers.emplace_back([&sink, t] {
      for (int i = 0; i < PerThread; ++i) {
        sink->emit("gone", {{"i", i}});
        sink->emit("tick", {{"thread", t}, {"seq", i}});
      }
    });
  }
  // This thread does not turn the main loop while it joins, so emit must return without waiting
  // for the page. If it did wait, the test would hang here.
  for (auto& raiser : raisers) raiser.join();
  // Only 'tick' is counted: 4 threads with 250 each make 1000 entries.
  ASSERT_TRUE(spin_until([&] { return js_json(harness.view(), "return window.got.length;") == Threads * PerThread; }));
  const model::Json got = js_json(harness.view(), "return { got: window.got, dropped: window.dropped };");
  EXPECT_EQ(got["dropped"], 0);
  // Order is promised within one thread, not between threads. next[t] is the sequence number due
  // from thread t: (0,0), (1,0), (0,1) passes, while (0,0), (0,2) fails because 1 was due.
  std::vector<int> next(Threads, 0);
  for (const auto& payload : got["got"]) {
    const auto thread = payload["thread"].get<std::size_t>();
    EXPECT_EQ(payload["seq"].get<int>(), next[thread]++);
  }
}

TEST_F(WebviewDisplayTest, HostilePayloadsArriveAsText) {
  Harness harness(data_.path(), shell::test_site_assets());
  ASSERT_TRUE(harness.wait_ready());
  using namespace std::string_literals;
  // Pasted unescaped into script text, this name would close the string literal and run the
  // assignment. The page listens under the same text, so delivery also shows that the name arrived
  // intact.
  const std::string name = "x\");window.pwned=1;(\"";
  ASSERT_EQ(js_json(harness.view(), R"js(
    window.texts = [];
    window.__TAVRIN_BRIDGE__.listen('x");window.pwned=1;("', (payload) => window.texts.push(payload.text));
    window.__TAVRIN_BRIDGE__.listen('done', () => { window.finished = true; });
    return true;)js"),
            true);
  // The third text holds the separators U+2028 and U+2029 and an embedded NUL; its s suffix keeps
  // the part after the NUL, which a plain literal would lose on conversion. The fourth is not
  // valid UTF-8.
  const std::vector<std::string> sent{
      "quote \" apostrophe ' backslash \\ backtick ` ${window.pwned=1}",
      "</script><script>window.pwned=1</script>",
      "line\xe2\x80\xa8separator\xe2\x80\xa9paragraph\nnewline\r\0nul"s,
      "invalid \xff\xfe utf-8 \xc3",
  };
  // Valid text arrives unchanged. Each of the three invalid bytes, 0xff, 0xfe and the cut-off 0xc3
  // at the end, becomes one U+FFFD.
  const std::vector<std::string> expected{
      sent[0],
      sent[1],
      sent[2],
      "invalid \xef\xbf\xbd\xef\xbf\xbd utf-8 \xef\xbf\xbd",
  };
  const auto sink = harness.window->event_sink();
  for (const auto& text : sent) sink->emit(name, {{"text", text}});
  // Sent last from the same thread, so once it arrives the texts before it have arrived too.
  sink->emit("done", nullptr);
  ASSERT_TRUE(spin_until([&] { return js_json(harness.view(), "return window.finished === true;") == true; }));
  // An undefined member would vanish from the JSON, so it is turned into an explicit null for the
  // check below.
  const model::Json got = js_json(harness.view(), "return { texts: window.texts, pwned: window.pwned ?? null };");
  EXPECT_EQ(got["pwned"], nullptr);
  ASSERT_EQ(got["texts"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got["texts"][i].get<std::string>(), expected[i]) << i;
}

TEST_F(WebviewDisplayTest, LocalStorageSurvivesASecondContextOnTheSameFolder) {
  {
    // The inner scope ends the first window before the second one opens, so the value has to come
    // from the folder and not from a page that is still alive.
    Harness first(data_.path(), shell::test_site_assets());
    ASSERT_TRUE(first.wait_ready());
    EXPECT_EQ(js_json(first.view(), "localStorage.setItem('tavrinprint_locale', 'id'); return true;"), true);
  }
  Harness second(data_.path(), shell::test_site_assets());
  ASSERT_TRUE(second.wait_ready());
  EXPECT_EQ(js_json(second.view(), "return localStorage.getItem('tavrinprint_locale');"), "id");
}

TEST_F(WebviewDisplayTest, SnapshotOfTheProgramsPage) {
  // Uses the assets built into the program and not the small test site, so what is drawn depends
  // on which UI was embedded.
  Harness harness(data_.path(), shell::embedded_ui_assets());
  ASSERT_TRUE(harness.wait_ready());
  // The UI (or the placeholder) has drawn into its root element.
  ASSERT_TRUE(spin_until(
      [&] { return js_json(harness.view(), "return document.getElementById('root')?.children.length ?? 0;") != 0; }));
  // The real UI (not the placeholder) loads its state through the bridge, not from its mock.
  if (shell::embedded_ui_assets().list().size() > 1) {
    // A recorded name proves that the page called through the bridge; a page running on its mock
    // would leave the list empty.
    EXPECT_TRUE(spin_until([&] { return !harness.dispatcher.names.empty(); }));
  }
  // Stays null until the snapshot is finished. A failed snapshot leaves it null as well, since the
  // error is not asked for, and shows up as a timeout of the wait below.
  cairo_surface_t* surface = nullptr;
  webkit_web_view_get_snapshot(
      harness.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer out) {
        *static_cast<cairo_surface_t**>(out) =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
      },
      &surface);
  ASSERT_TRUE(spin_until([&] { return surface != nullptr; }));
  // The page fills the whole window, with no height lost to a title bar.
  EXPECT_EQ(cairo_image_surface_get_width(surface), 1120);
  EXPECT_EQ(cairo_image_surface_get_height(surface), 740);
  const std::filesystem::path shot = std::filesystem::path(TAVRIN_SCREENSHOT_DIR) / "shell-window.png";
  std::filesystem::create_directories(shot.parent_path());
  EXPECT_EQ(cairo_surface_write_to_png(surface, shot.c_str()), CAIRO_STATUS_SUCCESS);
  // The finish call gave this surface to the caller, so it is released here, after the file is
  // written.
  cairo_surface_destroy(surface);
  EXPECT_GT(std::filesystem::file_size(shot), 0U);
  std::printf("screenshot: %s\n", shot.c_str());
}

TEST_F(WebviewDisplayTest, ClosingTheWindowFromThePageDestroysIt) {
  Harness harness(data_.path(), shell::test_site_assets());
  ASSERT_TRUE(harness.wait_ready());
  // Sent without a callback, and not through run_js, because the call destroys the view that would
  // have to deliver the answer.
  webkit_web_view_evaluate_javascript(harness.view(),
                                      "window.__TAVRIN_BRIDGE__.invoke('plugin:window|close', {label: 'main'});", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(spin_until([&] { return harness.destroyed; }));
  // The WebviewWindow object outlives its native window and reports null from then on, so view()
  // and gtk_window() are of no use after this point.
  EXPECT_EQ(harness.window->native_window(), nullptr);
}

}  // namespace
}  // namespace tavrin::platform
