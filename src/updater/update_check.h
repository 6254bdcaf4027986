#pragma once

#include <string>

#include "base/result.h"
#include "model/strict_json.h"
#include "platform/http_client.h"
#include "state/event_sink.h"
#include "updater/pending_update.h"
#include "updater/update_facility.h"

namespace tavrin::updater {

inline constexpr std::string_view UpdateAvailableEvent = "update-available";

struct UpdateCheckResult {
  bool available = false;
  std::string version;
  bool force_update = false;
};

// The command's answer: keys in the order available, version, force_update.
model::Json to_json(const UpdateCheckResult& result);

struct UpdateCheckContext {
  std::string running_version;
  // The update configuration's address (".../updates/config?app=..."); empty when the program was
  // built without an API host, which leaves the forced-update flag off.
  std::string config_url;
  platform::HttpClient& http;
  UpdateFacility& facility;
  PendingUpdate& pending;
  state::EventSink* events = nullptr;  // where "update-available" goes; none in some tests
};

// Whether the maker's configuration says the running version is below the minimum it supports.
// Every failure (no answer within 5 s, an error status, a body that is not the expected JSON)
// counts as no.
bool is_update_forced(platform::HttpClient& http, const std::string& config_url, const std::string& running_version);

// The `check_update` command: the forced-update flag, then the facility's check; a found update
// replaces the pending one and is announced before the answer.
Result<UpdateCheckResult> check_update(const UpdateCheckContext& context);

// The update configuration's address for an API host ("https://api.example"), or empty for none.
std::string update_config_url(const std::string& api_host);

}  // namespace tavrin::updater
