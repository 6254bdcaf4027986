/*
 * Drives the manifest updater through a real HTTP client against a local server, from the check of
 * the manifest to the replacement of a program file in a temporary folder. The fixture's helpers
 * publish a manifest and a package, build a facility over them and ask its updater for the offer.
 * The install tests then look at the result, the callbacks, the file's contents and the folder's
 * entries, so a leftover or half-done replacement shows.
 */
#include "updater/manifest_updater.h"

#include <sodium.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "model/strict_json.h"
#include "support/temp_dir.h"
#include "updater/local_http_server.h"

namespace tavrin::updater {
namespace {

using tavrin::testing::TempDir;
using testing::LocalHttpServer;
using testing::Route;

constexpr const char* ManifestPath = "/updates/print-assistant/linux-x86_64/latest.json";
constexpr const char* PublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzg0MTcwQzlCMEQxOUZCOQpSV1M1bjlHd3lYQkJlSlBneE5xM1l5QWZTLzZTaG"
    "5mMkFYcTFzWlZFb3d2YTNUc2pHbU5EeE5KaQo=";

// A file that cannot be opened reads as an empty string, so a missing fixture shows up as a failed
// comparison or signature, not as an error here.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string fixture(const std::string& name) { return read_file(std::string(TAVRIN_UPDATER_FIXTURES) + "/" + name); }

std::string base64(const std::string& text) {
  // The encoded length counts a terminating zero byte, which sodium_bin2base64 writes and the
  // resize below removes: three bytes of text need a buffer of 5 and give 4 characters.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A manifest offering one package; the signature travels as Base64 of the signature file.
std::string manifest(const std::string& version, const std::string& package_url, const std::string& signature_base64) {
  return model::Json{{"version", version},
                     {"notes", "fixes"},
                     {"pub_date", "2026-12-01T00:00:00+00:00"},
                     {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature_base64}}}}}}
      .dump();
}

class ManifestUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the mode is set. The install test later expects the same 0755 on the replaced file.
    std::ofstream(program_) << "the running program\n";
    std::filesystem::permissions(program_, std::filesystem::perms(0755));
  }

  // With linux and x86_64 filled in, the template yields ManifestPath, where the tests publish; a
  // wrong expansion would get the server's 404. An empty target means the fixture's own program.
  std::unique_ptr<UpdateFacility> facility(const std::filesystem::path& target = {}) {
    return make_manifest_update_facility(
        *http_, {.endpoint_template = server_.url("/updates/print-assistant/{{target}}-{{arch}}/latest.json"),
                 .public_key_base64 = PublicKey,
                 .running_version = "0.1.0",
                 .target = "linux",
                 .arch = "x86_64",
                 .install_target = target.empty() ? program_ : target});
  }

  Result<std::unique_ptr<UpdatePackage>> check() {
    // The facility is a temporary that is gone after this statement, and the updater goes when
    // this function returns, so the package handed out has to outlive both.
    auto updater = facility()->updater();
    if (!updater) return Err{updater.error()};
    return (*updater)->check();
  }

  // Publishes version 0.2.0 against the running 0.1.0 and returns the offer, not yet downloaded.
  // The signature is not judged at this stage: one that is no Base64 still gets an offer and fails
  // at install.
  std::unique_ptr<UpdatePackage> offered(const std::string& package, const std::string& signature_base64,
                                         const std::filesystem::path& target = {}, bool chunked = false) {
    server_.set("/package", {.status = 200, .body = package, .chunked = chunked});
    server_.set(ManifestPath, {.status = 200, .body = manifest("0.2.0", server_.url("/package"), signature_base64)});
    auto updater = facility(target)->updater();
    EXPECT_TRUE(updater.has_value());
    auto found = (*updater)->check();
    EXPECT_TRUE(found.has_value() && *found != nullptr);
    return std::move(*found);
  }

  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
    return names;
  }

  LocalHttpServer server_;
  std::unique_ptr<platform::HttpClient> http_ = platform::make_curl_http_client();
  TempDir dir_;
  // Built from dir_, so it must be declared after it.
  std::filesystem::path program_ = dir_ / "tavrinprint-assistant";
};

TEST_F(ManifestUpdaterTest, OffersOnlyAStrictlyNewerPackageForThisPlatform) {
  const std::string signature = base64(fixture("package.bin.minisig"));
  // The running version is 0.1.0: 0.2.0 and v0.1.1 are offered, the latter as 0.1.1 without its
  // prefix, while 0.1.0 and 0.0.9 give a null package. Status 204 also means no update, but a 500
  // is an error.
  struct Case {
    const char* what = nullptr;
    Route manifest;
    std::optional<std::string> offered;  // none: no update
    std::optional<std::string> error;
  };
  // Nothing is published at this path here, so an offer has to come from the manifest alone.
  const std::string url = server_.url("/package");
  const Case cases[] = {
      {"newer", {200, manifest("0.2.0", url, signature)}, "0.2.0", std::nullopt},
      {"newer with a v", {200, manifest("v0.1.1", url, signature)}, "0.1.1", std::nullopt},
      {"equal", {200, manifest("0.1.0", url, signature)}, std::nullopt, std::nullopt},
      {"older", {200, manifest("0.0.9", url, signature)}, std::nullopt, std::nullopt},
      {"no content", {204, ""}, std::nullopt, std::nullopt},
      {"server error", {500, "oops"}, std::nullopt, "Update manifest request failed with status 500"},
      {"not JSON", {200, "<html>"}, std::nullopt, "Update manifest is not valid JSON"},
      {"other platform only",
       {200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"x","signature":"y"}}})"},
       std::nullopt,
       "Update manifest has no package for linux-x86_64"},
      {"no signature",
       {200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"x"}}})"},
       std::nullopt,
       "Update manifest has no package address or signature for linux-x86_64"},
  };
  for (const auto& c : cases) {
    server_.set(ManifestPath, c.manifest);
    auto found = check();
    if (c.error) {
      ASSERT_FALSE(found.has_value()) << c.what;
      EXPECT_EQ(found.error(), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.what << ": " << found.error();
    if (c.offered) {
      ASSERT_NE(*found, nullptr) << c.what;
      EXPECT_EQ((*found)->version(), *c.offered) << c.what;
    } else {
      EXPECT_EQ(*found, nullptr) << c.what;
    }
  }
  EXPECT_EQ(server_.requests().back(), ManifestPath);
}

TEST_F(ManifestUpdaterTest, WithoutAnEndpointOrAValidKeyThereIsNoUpdater) {
  UpdaterSettings unconfigured;
  unconfigured.public_key_base64 = PublicKey;
  unconfigured.running_version = "0.1.0";
  EXPECT_FALSE(make_manifest_update_facility(*http_, unconfigured)->updater().has_value());
  // Starts from the settings without an endpoint and adds one, so the key is the remaining reason
  // for refusal.
  UpdaterSettings bad_key = unconfigured;
  bad_key.endpoint_template = server_.url("/x");
  bad_key.public_key_base64 = "AAAA";
  EXPECT_FALSE(make_manifest_update_facility(*http_, bad_key)->updater().has_value());
}

TEST_F(ManifestUpdaterTest, AVerifiedPackageReplacesTheProgram) {
  const std::string package = fixture("package.bin");
  for (const auto* signature_name : {"package.bin.minisig", "package.bin.legacy.minisig"}) {
    for (const bool chunked : {false, true}) {
      // The previous round left the package here; without this reset a later round would pass even
      // if nothing were replaced.
      std::ofstream(program_, std::ios::trunc) << "the running program\n";
      auto update = offered(package, base64(fixture(signature_name)), {}, chunked);
      std::uint64_t received = 0;
      std::vector<std::optional<std::uint64_t>> totals;
      int finished = 0;
      const auto installed = update->download_and_install(
          [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            EXPECT_EQ(finished, 0);
            received += length;
            totals.push_back(total);
          },
          [&] { ++finished; });
      ASSERT_TRUE(installed.has_value()) << signature_name << ": " << installed.error();
      EXPECT_EQ(received, package.size());
      EXPECT_EQ(finished, 1);
      for (const auto& total : totals) {
        // A chunked response carries no length, so its chunks report no total; otherwise each
        // chunk reports the full package size, not its own.
        EXPECT_EQ(total, chunked ? std::nullopt : std::optional<std::uint64_t>(package.size())) << signature_name;
      }
      EXPECT_EQ(read_file(program_), package);
      EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(program_).permissions()), 0755U);
      EXPECT_EQ(folder_entries(), std::vector<std::string>{"tavrinprint-assistant"});
    }
  }
}

TEST_F(ManifestUpdaterTest, NothingIsInstalledAndNothingLeftWhenAStepFails) {
  auto tampered = fixture("package.bin");
  // Flips one bit and keeps the length, so the signature is what has to tell the difference.
  tampered[3] ^= 0x20;
  struct Case {
    const char* what = nullptr;
    std::string package;
    unsigned package_status = 200;
    std::string signature_base64;
    std::filesystem::path target;
    std::string error_start;
    // The tampered package still finishes once because its signature is judged after the whole
    // download; the other rows fail before the finish callback.
    int finishes = 0;
  };
  const Case cases[] = {
      {"tampered package",
       tampered,
       200,
       base64(fixture("package.bin.minisig")),
       {},
       "Signature verification failed",
       1},
      {"signature of no Base64", fixture("package.bin"), 200, "%%%", {}, "Invalid update signature", 0},
      {"package missing", "", 404, base64(fixture("package.bin.minisig")), {}, "Download failed with status 404", 0},
      {"folder missing", fixture("package.bin"), 200, base64(fixture("package.bin.minisig")), dir_ / "gone" / "program",
       "Cannot replace " + (dir_ / "gone" / "program").string() + ": No such file or directory", 0},
  };
  for (const auto& c : cases) {
    auto update = offered(c.package, c.signature_base64, c.target);
    // Has to come after offered(), which publishes the package with status 200.
    if (c.package_status != 200) server_.set("/package", {.status = c.package_status, .body = "missing"});
    int finished = 0;
    const auto installed =
        update->download_and_install([](std::uint64_t, std::optional<std::uint64_t>) {}, [&] { ++finished; });
    ASSERT_FALSE(installed.has_value()) << c.what;
    EXPECT_TRUE(installed.error().starts_with(c.error_start)) << c.what << ": " << installed.error();
    EXPECT_EQ(finished, c.finishes) << c.what;
    // Checked in the missing-folder row too, where the target is another path and this program
    // must stay untouched.
    EXPECT_EQ(read_file(program_), "the running program\n") << c.what;
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"tavrinprint-assistant"}) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::updater
