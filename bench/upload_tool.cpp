// The upload benchmark's helper:
//   upload_tool serve <database file>                      prints the port it listens on, runs until SIGTERM
//   upload_tool load <url> <photo> <clients> <uploads each>  prints requests/s and latency percentiles
#include <filesystem>
#include <iostream>
#include <string>

namespace tavrin::bench {
int run_upload_server(const std::filesystem::path& db_path);
int run_upload_load(const std::string& url, const std::string& photo_path, int clients, int uploads);
}  // namespace tavrin::bench

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return tavrin::bench::run_upload_server(argv[2]);
  if (mode == "load" && argc == 6) {
    return tavrin::bench::run_upload_load(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]));
  }
  std::cerr << "usage: upload_tool serve <db> | upload_tool load <url> <photo> <clients> <uploads>\n";
  return 2;
}
