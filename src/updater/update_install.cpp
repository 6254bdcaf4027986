/*
 * Takes the pending update out of its slot, hands it to a spawned task and reports that task's
 * progress and outcome as events. The command itself returns an error only for an empty slot; a
 * failure in the download, the verification or the install shows up later, in the finishing event.
 * The task owns the package until it ends, while the event sink is a borrowed pointer that has to
 * outlive the task.
 */
#include "updater/update_install.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "base/logging.h"

namespace tavrin::updater {
namespace {

const base::NamedLogger updater_log("app_lib::updater");

void emit_quietly(state::EventSink* events, std::string_view name, model::Json payload) {
  if (events == nullptr) return;
  try {
    events->emit(name, std::move(payload));
  } catch (const std::exception&) {
    // The download goes on without the UI hearing of it.
  }
}

}  // namespace

std::uint32_t progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return 0;
  // Dividing as doubles keeps the fraction and cannot overflow: 1 of 8 gives 12.5 and rounds to
  // 13, while 9 of 8 gives 113 and is clamped to 100.
  const double percent = std::round(static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0);
  return static_cast<std::uint32_t>(std::clamp(percent, 0.0, 100.0));
}

void install_update_task(std::unique_ptr<UpdatePackage> package, state::EventSink* events) {
  std::uint64_t downloaded = 0;
  const auto on_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
    downloaded += length;
    model::Json payload = model::Json::object();
    payload["downloaded"] = downloaded;
    payload["progress"] = progress_percent(downloaded, total);
    payload["total"] = total ? model::Json(*total) : model::Json(nullptr);
    emit_quietly(events, UpdateProgressEvent, std::move(payload));
  };
  const auto on_finish = [] { updater_log->info("[Updater] Download completed."); };

  Status outcome;
  try {
    outcome = package->download_and_install(on_chunk, on_finish);
  } catch (const std::exception& e) {
    // An exception becomes an ordinary error here, so the finishing event is still raised.
    outcome = Err{std::string(e.what())};
  }
  model::Json finished = model::Json::object();
  if (outcome) {
    updater_log->info("[Updater] Install completed successfully.");
    finished["success"] = true;
  } else {
    updater_log->error("[Updater] Error during install: {}", outcome.error());
    finished["error"] = outcome.error();
    finished["success"] = false;
  }
  emit_quietly(events, UpdateFinishedEvent, std::move(finished));
}

Status download_and_install_update(PendingUpdate& pending, state::EventSink* events, const TaskSpawner& spawn) {
  updater_log->info("[Updater] Starting download and install...");
  auto package = pending.take();
  if (!package) return Err{std::string("No update available in state")};
  // The task owns the package; std::function needs a copyable callable, hence the shared holder.
  auto holder = std::make_shared<std::unique_ptr<UpdatePackage>>(std::move(package));
  // Running the task empties the holder, so it can run only once.
  spawn([holder, events] { install_update_task(std::move(*holder), events); });
  return {};
}

}  // namespace tavrin::updater
