/*
 * Answers whether an update is available and whether it is mandatory. The two come from separate
 * requests: the configuration gives a minimum version, the facility's check gives the package. A
 * package found is kept in the pending slot for a later download, and the outcome is sent as an
 * event when there is an update or one is forced.
 */
#include "updater/update_check.h"

#include <exception>

#include "base/logging.h"
#include "updater/version_compare.h"

namespace tavrin::updater {
namespace {

const base::NamedLogger updater_log("app_lib::updater");

constexpr auto ConfigTimeout = std::chrono::seconds(5);

void announce(state::EventSink* events, bool available, const std::string& version, bool forced) {
  // An absent sink is allowed; the check then just returns its result.
  if (events == nullptr) return;
  try {
    model::Json payload = model::Json::object();
    payload["available"] = available;
    payload["force_update"] = forced;
    payload["version"] = version;
    events->emit(UpdateAvailableEvent, std::move(payload));
  } catch (const std::exception&) {
    // A lost event does not change the answer.
  }
}

}  // namespace

model::Json to_json(const UpdateCheckResult& result) {
  model::Json json = model::Json::object();
  json["available"] = result.available;
  json["version"] = result.version;
  json["force_update"] = result.force_update;
  return json;
}

std::string update_config_url(const std::string& api_host) {
  if (api_host.empty()) return {};
  return api_host + "/updates/config?app=tavrinprint-assistant";
}

bool is_update_forced(platform::HttpClient& http, const std::string& config_url, const std::string& running_version) {
  if (config_url.empty()) return false;
  auto answer = http.get(config_url, {.total_timeout = ConfigTimeout, .max_body = 1U << 20U});
  if (!answer || answer->status < 200 || answer->status > 299) return false;
  const auto config = model::Json::parse(answer->body, nullptr, false);
  if (config.is_discarded() || !config.is_object()) return false;
  const auto member = config.find("print_assistant_min_version");
  if (member == config.end() || !member->is_string()) return false;
  const auto minimum = member->get<std::string>();
  // Only a version below the minimum is forced: with a minimum of 2.0.0, running 2.0.0 gives
  // false.
  if (compare_versions(running_version, minimum) != VersionOrder::Less) return false;
  updater_log->info("[Updater] Force update required. Current: {}, Min: {}", running_version, minimum);
  return true;
}

Result<UpdateCheckResult> check_update(const UpdateCheckContext& context) {
  updater_log->info("[Updater] Checking for updates...");
  const bool forced = is_update_forced(context.http, context.config_url, context.running_version);

  auto updater = context.facility.updater();
  if (!updater) return Err{updater.error()};

  auto found = (*updater)->check();
  if (!found) {
    updater_log->warn("[Updater] Check failed: {}", found.error());
    // A forced update outranks a failed check: the caller gets a successful answer with no version
    // but force_update set. Without the flag the error is passed on.
    if (!forced) return Err{found.error()};
    announce(context.events, false, "", true);
    return UpdateCheckResult{.available = false, .version = "", .force_update = true};
  }
  if (!*found) {
    updater_log->info("[Updater] No updates available.");
    if (forced) announce(context.events, false, "", true);
    return UpdateCheckResult{.available = false, .version = "", .force_update = forced};
  }
  // Copied now, because the package is moved into the pending slot before the version is announced
  // and returned.
  const std::string version = (*found)->version();
  updater_log->info("[Updater] Update available: {}", version);
  // Stored before the event goes out, so that a listener reacting to it can already take the
  // package.
  context.pending.store(std::move(*found));
  announce(context.events, true, version, forced);
  return UpdateCheckResult{.available = true, .version = version, .force_update = forced};
}

}  // namespace tavrin::updater
