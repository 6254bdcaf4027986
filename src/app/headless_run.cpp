#include "app/headless_run.h"

#include <pthread.h>
#include <csignal>

#include <memory>
#include <optional>
#include <string>

#include "app/core.h"
#include "app/startup.h"
#include "base/logging.h"
#include "platform/host_facts.h"

namespace tavrin::app {

namespace {

const base::NamedLogger app_log{"app_lib"};

constexpr int FatalExitCode = 101;

// TAVRIN_MDNS=off keeps the bridge off the network's multicast (tests on a shared network); the
// announcer's start then fails and is logged like any other failure of it.
platform::MdnsDaemonStarter mdns_daemon_for(const platform::HostFacts& host) {
  if (host.environment("TAVRIN_MDNS") == std::optional<std::string>("off")) {
    return [] { return Result<std::unique_ptr<platform::MdnsDaemon>>(Err{"switched off by TAVRIN_MDNS=off"}); };
  }
  return {};
}

// The stop signals, blocked in this thread before any other starts, so that every thread inherits
// the mask and only the sigwait below receives them.
sigset_t block_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int run_headless(int /*argc*/, char** /*argv*/) {
  const sigset_t stop_signals = block_stop_signals();

  auto host = platform::make_system_host_facts();
  CoreConfig config;
  config.mdns_daemon = mdns_daemon_for(*host);
  config.host = std::move(host);
  auto core = Core::create(std::move(config));
  if (!core) {
    app_log->error("The bridge cannot start: {}", core.error());
    return FatalExitCode;
  }
  if (auto started = start_core_services(**core); !started) {
    app_log->error("The bridge cannot start: {}", started.error());
    return FatalExitCode;
  }

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  app_log->info("Stopping on signal {}", received);
  // Servers, announcer, monitor, worker and runtime, each thread joined; then the state and store.
  (*core)->stop();
  core->reset();
  app_log->info("Stopped");
  return 0;
}

}  // namespace tavrin::app
