#include "shell/desktop_run.h"

#include <curl/curl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/startup.h"
#include "base/logging.h"
#include "config/app_config.h"
#include "platform/host_facts.h"
#include "platform/tray_icon.h"
#include "platform/webview_window.h"
#include "shell/asset_table.h"
#include "shell/tray_logic.h"

namespace tavrin::shell {

namespace {

const base::NamedLogger app_log{"app_lib"};

constexpr int FatalExitCode = 101;
constexpr std::size_t ContextStackBytes = std::size_t{8} * 1024 * 1024;

// What the window is built from; made once, on the context thread.
struct DesktopContext {
  AssetTable assets;
  platform::WebviewWindowOptions window;
};

DesktopContext build_desktop_context(const platform::HostFacts& host) {
  DesktopContext context{embedded_ui_assets(), {}};
  const config::MainWindowConfig window = config::app_config().main_window;
  context.window.label = window.label;
  context.window.title = window.title;
  context.window.width = static_cast<int>(window.size.width);
  context.window.height = static_cast<int>(window.size.height);
  context.window.min_width = static_cast<int>(window.min_size.width);
  context.window.min_height = static_cast<int>(window.min_size.height);
  context.window.start_path = "/" + window.url;
  if (const auto data = host.data_dir()) context.window.data_dir = *data / "webview";
#ifndef NDEBUG
  context.window.dev_tools = true;
#endif
  return context;
}

// TAVRIN_MDNS=off keeps the program off the network's multicast (tests on a shared network); the
// announcer's start then fails and is logged like any other failure of it.
platform::MdnsDaemonStarter mdns_daemon_for(const platform::HostFacts& host) {
  if (host.environment("TAVRIN_MDNS") == std::optional<std::string>("off")) {
    return [] { return Result<std::unique_ptr<platform::MdnsDaemon>>(Err{"switched off by TAVRIN_MDNS=off"}); };
  }
  return {};
}

void flush_logs() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(stdout);
  std::fflush(stderr);
}

struct ContextJob {
  const platform::HostFacts* host = nullptr;
  std::optional<DesktopContext> context;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context.emplace(build_desktop_context(*job->host));
  } catch (const std::exception& error) {
    exit_fatal(fmt::format("the generated application context panicked during its creation: {}", error.what()));
  } catch (...) {
    exit_fatal("the generated application context panicked during its creation");
  }
  return nullptr;
}

// std::thread cannot set a stack size.
DesktopContext build_context_on_big_stack(const platform::HostFacts& host) {
  ContextJob job{&host, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int failed = pthread_attr_setstacksize(&attributes, ContextStackBytes);
  pthread_t thread{};
  if (failed == 0) failed = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    const char* reason = std::strerror(failed);  // NOLINT(concurrency-mt-unsafe): no other thread yet
    exit_fatal(fmt::format("unable to create thread with 8MiB stack: {}", reason));
  }
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

// The tray, with its texts in the language in force now; its icon is the UI's, written to the data
// folder once.
Result<std::unique_ptr<platform::TrayIcon>> build_tray(const DesktopContext& context, bool indonesian,
                                                       WindowOps& window) {
  platform::TrayOptions options;
  options.texts = tray_menu_texts(indonesian);
  if (const auto png = context.assets.lookup("/app-icon.png"); png && !context.window.data_dir.empty()) {
    if (auto icon = platform::write_tray_icon(context.window.data_dir, *png)) {
      options.icon_path = *icon;
    } else {
      app_log->warn("The tray icon has no image: {}", icon.error());
    }
  }
  options.on_menu = [&window](std::string_view id) {
    switch (tray_menu_action(id)) {
      case TrayAction::BringForward: bring_forward(window); break;
      case TrayAction::Quit: flush_logs(); _exit(0);
      case TrayAction::Nothing: break;
    }
  };
  return platform::create_tray_icon(std::move(options));
}

// The start-up step: the core's start-up, with the tray and the window brought up, titled with the
// computer's name, once the settings are in force.
Status setup(app::Core& core, const DesktopContext& context, WindowOps& window,
             std::unique_ptr<platform::TrayIcon>& tray) {
  app::StartupOptions options;
  options.shell_steps = [&](bool indonesian) -> Status {
    auto built = build_tray(context, indonesian, window);
    if (!built) return Err{built.error()};
    tray = std::move(*built);
    window.set_title(fmt::format("TAVRINPRINT ASSISTANT ({})", core.host().computer_name()));
    window.unminimize();
    window.show();
    window.focus();
    return {};
  };
  return app::start_core_services(core, options);
}

}  // namespace

void exit_fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  flush_logs();
  _exit(FatalExitCode);
}

void run(DesktopParts parts) {
  std::set_terminate([] {
    std::string what = "unknown exception";
    if (const auto current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& error) {
        what = error.what();
      } catch (...) {
      }
    }
    exit_fatal(fmt::format("the program ended on an uncaught exception: {}", what));
  });
  // Writes to a closed socket answer an error instead of ending the process; curl's global state
  // is made before any thread exists.
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // The runtime and the shared state (the queue store opens here).
  app::CoreConfig core_config;
  core_config.host = platform::make_system_host_facts();
  core_config.mdns_daemon = mdns_daemon_for(*core_config.host);
  auto core = app::Core::create(std::move(core_config));
  if (!core) exit_fatal(fmt::format("failed to build the application state: {}", core.error()));
  app::Core& the_core = **core;

  DesktopContext context = build_context_on_big_stack(the_core.host());
#ifdef TAVRIN_AUTOMATION
  context.window.automation = parts.automation;
#endif

  if (auto opened = platform::open_display(); !opened) {
    exit_fatal(fmt::format("failed to run the application: {}", opened.error()));
  }

  // The window and its bridge; calls wait in the UI loop until setup below has run.
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::unique_ptr<PageCallRouter> router;
  context.window.on_destroy = [] {
    app_log->info("The window was closed");
    flush_logs();
    _exit(0);
  };
  auto window = platform::create_webview_window(
      context.window, context.assets,
      [&router](const PageCall& call, commands::Reply reply) { router->handle(call, std::move(reply)); });
  dispatcher = parts.make_dispatcher(the_core, window->ops());
  router = std::make_unique<PageCallRouter>(std::move(parts.gate), *dispatcher, window->ops());
  the_core.state().set_event_sink(window->event_sink());

  std::unique_ptr<platform::TrayIcon> tray;
  if (auto ready = setup(the_core, context, window->ops(), tray); !ready) {
    exit_fatal(fmt::format("failed to setup app: {}", ready.error()));
  }
  platform::run_ui_loop();
  // The loop ends only with the window, whose destroy has already ended the process.
  flush_logs();
  _exit(0);
}

}  // namespace tavrin::shell
