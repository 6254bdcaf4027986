#pragma once

// The web UI's files as compiled into the program: each one brotli stream, keyed by its path from
// the site root ("/index.html"). Only the compressed form exists in the program; every lookup
// decompresses anew.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

struct AssetRecord {
  std::string_view path;
  std::span<const unsigned char> compressed;
};

class AssetTable {
 public:
  // `records` sorted by path in byte order (the generator writes them so); both spans refer to
  // static data.
  AssetTable(std::span<const AssetRecord> records, std::span<const std::string_view> script_hashes)
      : records_(records), script_hashes_(script_hashes) {}

  // The file's bytes when `path` is in the table, exact and case-sensitive; nothing when it is
  // not, or when its stream does not decompress.
  std::optional<std::string> lookup(std::string_view path) const;
  // Every record, in table order.
  std::span<const AssetRecord> list() const { return records_; }
  // The scripts' hash texts; no page has hashes of its own.
  std::vector<std::string> script_hashes(std::string_view page_path) const;

 private:
  std::span<const AssetRecord> records_;
  std::span<const std::string_view> script_hashes_;
};

// One whole brotli stream, read and written in steps of 4,096 bytes; nothing when it is corrupt,
// truncated or followed by other bytes.
std::optional<std::string> decompress_brotli(std::span<const unsigned char> stream);

// The content type a file is served with, by its path's extension.
std::string_view content_type_for(std::string_view path);

// The table of the program's web UI (or of the placeholder page), generated at build time.
AssetTable embedded_ui_assets();

}  // namespace tavrin::shell
