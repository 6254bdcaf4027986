#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "model/strict_json.h"
#include "state/event_sink.h"
#include "updater/pending_update.h"
#include "updater/update_facility.h"

namespace tavrin::updater {

inline constexpr std::string_view UpdateProgressEvent = "update-progress";
inline constexpr std::string_view UpdateFinishedEvent = "update-finished";

// The whole percent of `downloaded` out of `total`, halves away from zero, within 0..100; 0 when
// no length (or a length of 0) was announced.
std::uint32_t progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// Downloads and installs one package, raising "update-progress" for every piece and exactly one
// "update-finished" at the end.
void install_update_task(std::unique_ptr<UpdatePackage> package, state::EventSink* events);

// Runs a detached task on the runtime.
using TaskSpawner = std::function<void(std::function<void()> task)>;

// The `download_and_install_update` command: takes the pending update and starts its install
// without waiting for it; fails when no update is pending.
Status download_and_install_update(PendingUpdate& pending, state::EventSink* events, const TaskSpawner& spawn);

}  // namespace tavrin::updater
