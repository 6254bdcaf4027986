#include <cstring>

#include <fmt/format.h>

#include "app/headless_run.h"
#include "base/version.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    fmt::print("tavrinprint-assistant {}\n", tavrin::base::AppVersion);
    return 0;
  }
  return tavrin::app::run_headless(argc, argv);
}
