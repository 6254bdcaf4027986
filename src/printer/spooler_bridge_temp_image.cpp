/*
 * Writes the image of a print job to a new file under a random name and deletes it again through
 * the object that owns its path. Creation hands back either that owner or an error text, and
 * moving the object moves the duty to delete.
 */
#include "printer/spooler_bridge_temp_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "model/ids.h"
#include "printer/spooler_bridge_command.h"

namespace tavrin::printer::spooler_bridge {
namespace {

std::string write_error(int error) {
  return fmt::format("Failed to write temporary print image: {}", std::system_category().message(error));
}

std::string uuid_hex() {
  std::string id = model::new_uuid();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

// Returns 0 or the errno of the failure. One write may take only part of the bytes, so the loop
// carries on with the rest, and a call interrupted by a signal is repeated.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

Result<TempImageFile> TempImageFile::create(const std::filesystem::path& folder, std::span<const std::uint8_t> image) {
  auto path = folder / fmt::format("tavrinprint_job_{}.{}", uuid_hex(), image_extension(image));
  // Exclusive and private: the folder is shared with every user, and the photo is a guest's.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Err{write_error(errno)};
  // Takes ownership only after the open succeeded: the error returns below then delete the partial
  // file, while a failed open never deletes a file that was already there.
  TempImageFile file(std::move(path));
  int error = write_all(fd, image);
  // Closing can report a write error that came late; an earlier error is kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Err{write_error(error)};
  return file;
}

// A moved-from path has no guaranteed value, so it is cleared by hand; otherwise the old object
// could delete the file while the new one still needs it.
TempImageFile::TempImageFile(TempImageFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempImageFile::~TempImageFile() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace tavrin::printer::spooler_bridge
