// A program that restarts itself the way the bridge does after an update. Its first version puts
// the next version in its own place, opens a descriptor that would leak, and restarts; the next
// version writes its version and how many descriptors it inherited, and ends.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "updater/restart.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
  const auto image = tavrin::updater::current_program_image(argc, argv);
#if TAVRIN_PROBE_VERSION == 1
  std::ofstream(folder / "log", std::ios::app) << "version 1\n";
  std::filesystem::rename(folder / "next", image.executable);
  const int leaked = ::open(folder.c_str(), O_RDONLY);  // without O_CLOEXEC on purpose
  if (leaked < 0) return 3;
  tavrin::updater::restart_program(image);
#else
  int inherited = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    if (std::stoi(entry.path().filename().string()) > 2) ++inherited;
  }
  // The iterator's own descriptor is open while it runs.
  std::ofstream(folder / "log", std::ios::app) << "version 2, inherited " << inherited - 1 << "\n";
  return 0;
#endif
}
