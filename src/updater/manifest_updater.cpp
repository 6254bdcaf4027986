/*
 * Fetches a JSON manifest, compares the version it names with the running one and, when it is
 * newer, downloads that package, verifies it and renames it over the program file. The facility
 * checks the configuration and parses the key before it makes an updater; the updater's check()
 * gives a package, or a null pointer when there is nothing to install. Settings and key are copied
 * down this chain, while the HTTP client is shared by reference. The installed file is not touched
 * until the signature has been verified.
 */
#include "updater/manifest_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "model/strict_json.h"
#include "updater/minisign.h"
#include "updater/version_compare.h"

namespace tavrin::updater {
namespace {

constexpr auto ManifestTimeout = std::chrono::seconds(30);

// The search resumes behind the inserted text, so a replacement containing `what` is not expanded
// again. `what` must not be empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

std::string errno_text(int error) { return std::strerror(error); }  // NOLINT(concurrency-mt-unsafe)

// write() may take fewer bytes than offered, so the span shrinks by what was taken: of 4096 bytes
// with 1000 written, the next call offers 3096.
Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Err{errno_text(errno)};
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// Earlier writes left the descriptor's offset at the end of the file, so pread() gets its own
// offset, counted in `done`. If the file proves shorter than fstat() said, the zero return becomes
// an error instead of an endless loop.
Result<std::vector<std::uint8_t>> read_whole(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Err{errno_text(errno)};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Err{got == 0 ? std::string("file shorter than expected") : errno_text(errno)};
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

// A temporary file beside the program, removed unless it was renamed over the program.
class TempPackageFile {
 public:
  // The file goes in the target's own folder because rename() cannot cross file systems.
  // mkostemp() writes the chosen name into `pattern`, which is then kept as the path.
  static Result<std::unique_ptr<TempPackageFile>> create(const std::filesystem::path& target) {
    auto pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return Err{fmt::format("Cannot replace {}: {}", target.string(), errno_text(errno))};
    return std::unique_ptr<TempPackageFile>(new TempPackageFile(fd, pattern));
  }
  ~TempPackageFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TempPackageFile(const TempPackageFile&) = delete;
  TempPackageFile& operator=(const TempPackageFile&) = delete;

  int fd() const { return fd_.get(); }
  Status install_over(const std::filesystem::path& target) {
    // The contents must reach the disk before the name changes, so that a crash does not leave the
    // program's name on a half-written file. mkostemp() creates files with mode 0600, hence the
    // 0755 that makes this one executable.
    if (::fsync(fd_.get()) != 0 || ::fchmod(fd_.get(), 0755) != 0 || ::rename(path_.c_str(), target.c_str()) != 0) {
      return Err{fmt::format("Cannot replace {}: {}", target.string(), errno_text(errno))};
    }
    // path_ no longer names the temporary file, so the destructor must not unlink it.
    kept_ = true;
    // The rename lasts only once the folder's entry is on disk.
    base::UniqueFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return {};
  }

 private:
  TempPackageFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  base::UniqueFd fd_;
  std::string path_;
  bool kept_ = false;
};

class ManifestPackage final : public UpdatePackage {
 public:
  ManifestPackage(platform::HttpClient& http, const UpdaterSettings& settings, minisign::PublicKey key,
                  std::string version, std::string url, std::string signature_base64)
      : http_(http),
        install_target_(settings.install_target),
        key_(key),
        version_(std::move(version)),
        url_(std::move(url)),
        signature_base64_(std::move(signature_base64)) {}

  const std::string& version() const override { return version_; }

  Status download_and_install(const ChunkCallback& on_chunk, const FinishCallback& on_finish) override {
    // Parsed first, so that a malformed signature fails before a file is created or anything is
    // downloaded. A return before the rename destroys `file`, which removes the partial download.
    auto signature = read_signature();
    if (!signature) return Err{signature.error()};
    auto file = TempPackageFile::create(install_target_);
    if (!file) return Err{file.error()};

    minisign::Prehash prehash;
    std::optional<std::uint64_t> announced;
    // Each piece is written and hashed before it is reported as progress. `announced` stays empty
    // when no length is given.
    const platform::HttpStreamSink sink{
        .on_start = [&](std::optional<std::uint64_t> length) { announced = length; },
        .on_data = [&](std::span<const std::uint8_t> piece) -> Status {
          if (auto written = write_all((*file)->fd(), piece); !written) {
            return Err{fmt::format("Cannot write the update package: {}", written.error())};
          }
          prehash.update(piece);
          on_chunk(piece.size(), announced);
          return {};
        }};
    if (auto streamed = http_.stream(url_, {}, sink); !streamed) return streamed;
    // Marks the end of the download only: verification and the rename still follow and can fail.
    on_finish();

    std::vector<std::uint8_t> whole;
    // A plain signature covers the file's own bytes, so they are read back into memory. For a
    // prehashed one `whole` stays empty, since verify() then uses only the digest.
    if (signature->algorithm == minisign::Algorithm::Plain) {
      auto bytes = read_whole((*file)->fd());
      if (!bytes) return Err{fmt::format("Cannot read the update package: {}", bytes.error())};
      whole = std::move(*bytes);
    }
    if (auto verified = minisign::verify(key_, *signature, prehash.finish(), whole); !verified) return verified;
    return (*file)->install_over(install_target_);
  }

 private:
  Result<minisign::Signature> read_signature() const {
    std::string text(signature_base64_.size(), '\0');
    std::size_t length = 0;
    // With no end pointer given, libsodium itself fails on characters left over after the Base64
    // text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), signature_base64_.data(),
                          signature_base64_.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      return Err{std::string("Invalid update signature: invalid Base64 text")};
    }
    text.resize(length);
    return minisign::parse_signature(text);
  }

  platform::HttpClient& http_;
  std::filesystem::path install_target_;
  minisign::PublicKey key_;
  std::string version_;
  std::string url_;
  std::string signature_base64_;
};

class ManifestUpdater final : public Updater {
 public:
  ManifestUpdater(platform::HttpClient& http, UpdaterSettings settings, minisign::PublicKey key)
      : http_(http), settings_(std::move(settings)), key_(key) {}

  Result<std::unique_ptr<UpdatePackage>> check() override {
    const auto url = manifest_url(settings_);
    auto answer = http_.get(url, {.total_timeout = ManifestTimeout, .max_body = 1U << 20U});
    if (!answer) return Err{fmt::format("Update manifest request failed: {}", answer.error())};
    // No content means no update, which is a success with a null package rather than an error.
    if (answer->status == 204) return std::unique_ptr<UpdatePackage>();
    if (answer->status != 200) return Err{fmt::format("Update manifest request failed with status {}", answer->status)};
    const auto manifest = model::Json::parse(answer->body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return Err{std::string("Update manifest is not valid JSON")};
    const auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string()) return Err{std::string("Update manifest has no version")};
    std::string published = version->get<std::string>();
    // A leading v is dropped, so v1.4.0 is compared, and later reported, as 1.4.0. An equal or
    // lower version gives a null package.
    if (published.starts_with('v')) published.erase(0, 1);
    if (compare_versions(published, settings_.running_version) != VersionOrder::Greater) {
      return std::unique_ptr<UpdatePackage>();
    }
    const auto platform_key = settings_.target + "-" + settings_.arch;
    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(platform_key)) {
      return Err{fmt::format("Update manifest has no package for {}", platform_key)};
    }
    // operator[] on a const JSON object needs the key to exist, so contains() is asked first, here
    // and for the members below. Target linux and arch x86_64 give the key linux-x86_64.
    const auto& entry = (*platforms)[platform_key];
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
        !entry["signature"].is_string()) {
      return Err{fmt::format("Update manifest has no package address or signature for {}", platform_key)};
    }
    return std::unique_ptr<UpdatePackage>(
        std::make_unique<ManifestPackage>(http_, settings_, key_, std::move(published), entry["url"].get<std::string>(),
                                          entry["signature"].get<std::string>()));
  }

 private:
  platform::HttpClient& http_;
  UpdaterSettings settings_;
  minisign::PublicKey key_;
};

class ManifestUpdateFacility final : public UpdateFacility {
 public:
  ManifestUpdateFacility(platform::HttpClient& http, UpdaterSettings settings)
      : http_(http), settings_(std::move(settings)) {}

  Result<std::unique_ptr<Updater>> updater() override {
    if (settings_.endpoint_template.empty())
      return Err{std::string("Updates are not configured: no update endpoint was built in")};
    // Must precede the key parsing, which already uses libsodium. It runs again for each updater,
    // which is harmless.
    if (auto ready = minisign::init(); !ready) return Err{ready.error()};
    auto key = minisign::parse_public_key_base64(settings_.public_key_base64);
    if (!key) return Err{key.error()};
    return std::unique_ptr<Updater>(std::make_unique<ManifestUpdater>(http_, settings_, *key));
  }

 private:
  platform::HttpClient& http_;
  UpdaterSettings settings_;
};

}  // namespace

std::string build_arch() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

std::string manifest_url(const UpdaterSettings& settings) {
  return replace_all(replace_all(settings.endpoint_template, "{{target}}", settings.target), "{{arch}}", settings.arch);
}

std::unique_ptr<UpdateFacility> make_manifest_update_facility(platform::HttpClient& http, UpdaterSettings settings) {
  return std::make_unique<ManifestUpdateFacility>(http, std::move(settings));
}

}  // namespace tavrin::updater
