/*
 * Stands in for the updater and the HTTP client with answers fixed in advance, so command tests
 * need neither network nor disk. A FacilityScript goes to FakeFacility, which copies it into a
 * ScriptedUpdater; that updater's check turns a found version into a FakePackage. Separately,
 * FakeHttpClient gives back one stored answer and keeps a log of its calls for the test to inspect
 * afterwards.
 */
#pragma once

// Fakes of the updater facility and of the HTTP client for the command-level tests.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "updater/update_facility.h"

namespace tavrin::updater::testing {

class FakePackage final : public UpdatePackage {
 public:
  using Chunk = std::pair<std::uint64_t, std::optional<std::uint64_t>>;
  // With the defaults a package reports no chunks, finishes once and succeeds. The outcome is
  // independent of the callbacks, so a failure after a complete download is `finishes` true with a
  // failing outcome.
  FakePackage(std::string version, std::vector<Chunk> chunks = {}, Status outcome = {}, bool finishes = true)
      : version_(std::move(version)), chunks_(std::move(chunks)), outcome_(std::move(outcome)), finishes_(finishes) {}
  const std::string& version() const override { return version_; }
  Status download_and_install(const ChunkCallback& on_chunk, const FinishCallback& on_finish) override {
    for (const auto& [length, total] : chunks_) on_chunk(length, total);
    if (finishes_) on_finish();
    return outcome_;
  }

 private:
  std::string version_;
  std::vector<Chunk> chunks_;
  Status outcome_;
  bool finishes_;
};

// What the facility does: fail to give an updater, or check with one outcome.
struct FacilityScript {
  // The factories below set at most one of the three; obtain_error is looked at first, then
  // check_error, then found_version.
  std::optional<std::string> obtain_error;
  std::optional<std::string> check_error;
  std::optional<std::string> found_version;  // none: no update

  static FacilityScript cannot_obtain(std::string error) { return {std::move(error), std::nullopt, std::nullopt}; }
  static FacilityScript check_fails(std::string error) { return {std::nullopt, std::move(error), std::nullopt}; }
  static FacilityScript finds_nothing() { return {}; }
  static FacilityScript finds(std::string version) { return {std::nullopt, std::nullopt, std::move(version)}; }
};

class FakeFacility final : public UpdateFacility {
 public:
  explicit FakeFacility(FacilityScript script) : script_(std::move(script)) {}
  Result<std::unique_ptr<Updater>> updater() override {
    if (script_.obtain_error) return Err{*script_.obtain_error};
    return std::unique_ptr<Updater>(std::make_unique<ScriptedUpdater>(script_));
  }

 private:
  class ScriptedUpdater final : public Updater {
   public:
    explicit ScriptedUpdater(FacilityScript script) : script_(std::move(script)) {}
    Result<std::unique_ptr<UpdatePackage>> check() override {
      if (script_.check_error) return Err{*script_.check_error};
      // A null package inside a successful result means no update, which callers must tell apart
      // from an error.
      if (!script_.found_version) return std::unique_ptr<UpdatePackage>();
      return std::unique_ptr<UpdatePackage>(std::make_unique<FakePackage>(*script_.found_version));
    }

   private:
    FacilityScript script_;
  };
  FacilityScript script_;
};

// Answers every GET with one scripted outcome and records the addresses asked for.
class FakeHttpClient final : public platform::HttpClient {
 public:
  explicit FakeHttpClient(Result<platform::HttpAnswer> answer) : answer_(std::move(answer)) {}
  Result<platform::HttpAnswer> get(const std::string& url, const platform::HttpGetOptions& options) override {
    // Logged before answering, so failed answers count as requests too. The two lists grow
    // together: the same index in both belongs to the same call.
    requests.push_back(url);
    timeouts.push_back(options.total_timeout);
    return answer_;
  }
  Status stream(const std::string& /*url*/, const platform::HttpStreamOptions& /*options*/,
                const platform::HttpStreamSink& /*sink*/) override {
    return Err{std::string("not used")};
  }
  std::vector<std::string> requests;
  std::vector<std::chrono::milliseconds> timeouts;

 private:
  Result<platform::HttpAnswer> answer_;
};

}  // namespace tavrin::updater::testing
