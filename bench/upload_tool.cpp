// The upload benchmark's helper:
//   upload_tool serve <database file>                      prints the port it listens on, runs until SIGTERM
//   upload_tool load <url> <photo> <clients> <uploads each> [bytes/s per client]
//                                                          prints requests/s and latency percentiles
//   upload_tool sqlite <new database file> <photo> <count>   bare SQLite inserting the photo, prints inserts/s
#include <filesystem>
#include <iostream>
#include <string>

namespace tavrin::bench {
int run_upload_server(const std::filesystem::path& db_path);
int run_upload_load(const std::string& url, const std::string& photo_path, int clients, int uploads,
                    long long pace_bytes_per_second);
int run_sqlite_inserts(const std::filesystem::path& db_path, const std::string& photo_path, int count);
}  // namespace tavrin::bench

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return tavrin::bench::run_upload_server(argv[2]);
  if (mode == "load" && (argc == 6 || argc == 7)) {
    return tavrin::bench::run_upload_load(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]),
                                          argc == 7 ? std::stoll(argv[6]) : 0);
  }
  if (mode == "sqlite" && argc == 5) return tavrin::bench::run_sqlite_inserts(argv[2], argv[3], std::stoi(argv[4]));
  std::cerr << "usage: upload_tool serve <db> | upload_tool load <url> <photo> <clients> <uploads> [bytes/s] | "
               "upload_tool sqlite <db> <photo> <count>\n";
  return 2;
}
