// Prepares one image file the way the print path does, for timing as a whole process.
//
//   image_prep_tool raise   IN OUT [--cut none|2-strip|4x6] [--repeat N]
//   image_prep_tool prepare IN OUT [--cut none|2-strip|4x6] [--scale S] [--x DX] [--y DY] [--repeat N]
//
// "raise" is the resolution step alone; "prepare" is the final print image, written to OUT as it is
// encoded. With --repeat the work runs once to warm up and then N more times in this process, and
// the median milliseconds of those runs (decoding, preparing and encoding in memory, without file
// I/O) is printed: the in-process figure that compares with a library timed inside a warm
// interpreter.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/print_image.h"
#include "model/enums.h"

namespace {

using tavrin::imaging::Bytes;
using tavrin::model::CutMode;

// Plain system calls rather than iostreams: a process that never builds a stream skips the C++
// locale set-up at start, a measurable part of a run this short.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File& operator=(File&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The input, mapped rather than read: its pages are already in the page cache, and mapping them
// costs a fraction of copying them into fresh memory.
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const File in(open(path, O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (in.fd() < 0 || fstat(in.fd(), &info) != 0 || info.st_size <= 0) return;
    void* p = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, in.fd(), 0);
    if (p != MAP_FAILED) bytes_ = {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(info.st_size)};
  }
  ~MappedFile() {
    if (!bytes_.empty()) munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The output, opened when its first bytes are ready, so that opening overlaps the encoding instead
// of delaying its start. A file already there is overwritten in place and cut to length at the end:
// truncating it on opening would free its blocks only for the writes to allocate them again, and the
// file system flushes a file rewritten after truncation when it is closed.
class OutputFile {
 public:
  explicit OutputFile(const char* path) : path_(path) {}

  void write(std::span<const std::uint8_t> bytes) {
    if (!open_once()) return;
    for (std::size_t done = 0; ok_ && done < bytes.size();) {
      const ssize_t n = ::write(file_.fd(), bytes.data() + done, bytes.size() - done);
      ok_ = n > 0;
      if (ok_) done += static_cast<std::size_t>(n);
    }
    size_ += bytes.size();
  }

  // True when every byte was written and nothing of an earlier, longer file is left after them.
  bool finish() { return open_once() && ok_ && ftruncate(file_.fd(), static_cast<off_t>(size_)) == 0; }

 private:
  bool open_once() {
    if (file_.fd() < 0 && ok_) {
      file_ = File(open(path_, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      ok_ = file_.fd() >= 0;
    }
    return ok_;
  }

  const char* path_;
  File file_{-1};
  bool ok_ = true;
  std::size_t size_ = 0;
};

int usage() {
  std::fputs(
      "usage: image_prep_tool raise|prepare IN OUT [--cut none|2-strip|4x6] [--scale S] [--x DX] [--y DY]"
      " [--repeat N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string_view mode = argv[1];
  CutMode cut = CutMode::None;
  tavrin::imaging::ScaleOffset placement;
  int repeat = 0;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--cut") {
      cut = value == "2-strip" ? CutMode::TwoStrip : value == "4x6" ? CutMode::FourBySix : CutMode::None;
    } else if (flag == "--scale") {
      placement.scale = std::stof(value);
    } else if (flag == "--x") {
      placement.x_offset = std::stof(value);
    } else if (flag == "--y") {
      placement.y_offset = std::stof(value);
    } else if (flag == "--repeat") {
      repeat = std::stoi(value);
    } else {
      return usage();
    }
  }
  const MappedFile input(argv[2]);
  if (input.bytes().empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  if (mode != "raise" && mode != "prepare") return usage();
  if (repeat > 0) {
    auto run = [&] {
      if (mode == "raise") {
        return tavrin::imaging::ensure_print_resolution(Bytes(input.bytes().begin(), input.bytes().end()), cut);
      }
      return tavrin::imaging::prepare_print_image(input.bytes(), cut, placement);
    };
    tavrin::Result<Bytes> output = run();
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
      const auto start = std::chrono::steady_clock::now();
      output = run();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + repeat / 2, times.end());
    std::printf("%.3f\n", times[static_cast<std::size_t>(repeat / 2)]);
    if (!output) {
      std::fprintf(stderr, "%s\n", output.error().c_str());
      return 1;
    }
  }
  OutputFile out(argv[3]);
  const tavrin::imaging::ByteSink sink = [&](std::span<const std::uint8_t> bytes) { out.write(bytes); };
  const tavrin::Result<void> prepared = mode == "raise"
                                            ? tavrin::imaging::ensure_print_resolution(input.bytes(), cut, sink)
                                            : tavrin::imaging::prepare_print_image(input.bytes(), cut, placement, sink);
  if (prepared && out.finish()) return 0;
  std::fprintf(stderr, "%s\n", prepared ? ("cannot write " + std::string(argv[3])).c_str() : prepared.error().c_str());
  unlink(argv[3]);
  return 1;
}
