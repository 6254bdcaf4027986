#include "server/cert_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/unique_fd.h"

namespace tavrin::server::tls {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view DataFolderName = "tavrinprint-assistant";
constexpr std::string_view CertFolderName = "certs";
constexpr mode_t PrivateFolderMode = 0700;

std::string system_error_text(int error) { return std::generic_category().message(error); }

// Creates each missing component of `folder` private to this user.
void create_folders(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), PrivateFolderMode) != 0 && errno != EEXIST) return;
  }
}

// A folder that exists must be a real folder of this user; it is then closed to everyone else.
Status make_private(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return {};  // not made: the writes will say so
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return Err{fmt::format("Certificate folder {} is not a folder of this user", folder.string())};
  }
  if ((info.st_mode & 0777) != PrivateFolderMode && ::chmod(folder.c_str(), PrivateFolderMode) != 0) {
    return Err{
        fmt::format("Certificate folder {} cannot be made private: {}", folder.string(), system_error_text(errno))};
  }
  return {};
}

}  // namespace

Result<fs::path> prepare_cert_dir(const platform::HostFacts& host) {
  fs::path data_folder;
  if (auto folder = host.data_dir()) {
    data_folder = *folder;
  } else {
    std::error_code ec;
    data_folder = fs::temp_directory_path(ec) / DataFolderName;
  }
  const auto folder = data_folder / CertFolderName;
  create_folders(folder);
  if (auto made = make_private(data_folder); !made) return Err{made.error()};
  if (auto made = make_private(folder); !made) return Err{made.error()};
  return folder;
}

bool has_metadata(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool file_is_fresh(const fs::path& path) {
  std::error_code ec;
  const auto modified = fs::last_write_time(path, ec);
  if (ec) return false;
  const auto now = fs::file_time_type::clock::now();
  if (modified > now) return false;
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified) < CertMaxAge;
}

Status write_file_atomically(const fs::path& path, std::string_view text, mode_t mode) {
  auto pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file exclusively with mode 0600: the key is never readable by others.
  base::UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file.get() < 0) return Err{system_error_text(errno)};
  const fs::path temporary = pattern;
  const auto fail = [&temporary](int error) -> Status {
    ::unlink(temporary.c_str());
    return Err{system_error_text(error)};
  };
  if (::fchmod(file.get(), mode) != 0) return fail(errno);
  for (std::size_t written = 0; written < text.size();) {
    const auto wrote = ::write(file.get(), text.data() + written, text.size() - written);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(wrote);
  }
  // Synced, a close cannot lose what was written; the descriptor closes when it goes.
  if (::fsync(file.get()) != 0) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the folder.
  base::UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) static_cast<void>(::fsync(folder.get()));
  return {};
}

}  // namespace tavrin::server::tls
