#include "state/installer_language.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/text.h"
#include "base/unique_fd.h"

namespace tavrin::state {
namespace {

constexpr std::string_view FileName = "installer_lang.txt";

// The whole file as bytes; nothing when it cannot be read. Only regular files count: opening
// without blocking keeps a FIFO of that name from stalling the start-up.
std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  std::string content;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return content;
}

std::optional<std::filesystem::path> executable_folder() {
  std::error_code ec;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto folder = executable.parent_path();
  if (folder.empty()) return std::nullopt;
  return folder;
}

}  // namespace

std::vector<std::filesystem::path> installer_language_folders(
    const std::optional<std::filesystem::path>& data_dir, const std::optional<std::filesystem::path>& resource_dir) {
  std::vector<std::filesystem::path> folders;
  if (data_dir) folders.push_back(*data_dir);
  if (resource_dir) folders.push_back(*resource_dir);
  if (auto exe = executable_folder()) folders.push_back(std::move(*exe));
  return folders;
}

std::optional<std::string> read_installer_language(std::span<const std::filesystem::path> folders) {
  std::optional<std::string> language;
  // No early stop: every file that could be read is removed, so a stale one never decides a later start.
  for (const auto& folder : folders) {
    const auto path = folder / FileName;
    auto content = read_regular_file(path);
    if (!content || !base::is_valid_utf8(*content)) continue;

    // No aliases here, unlike the settings: the installer writes exactly one of the two codes.
    const std::string code = base::ascii_lower(base::trim_unicode_whitespace(*content));
    if (!language && (code == "id" || code == "en")) language = code;

    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return language;
}

}  // namespace tavrin::state
