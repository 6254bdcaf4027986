#pragma once

// Where the bridge certificate is kept between runs, and how its files are written: a folder of
// this user's own (0700), the key readable by this user only (0600) from its first byte, and each
// file replaced whole (written beside it, synced, renamed), so a crash never leaves half a key.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/host_facts.h"

namespace tavrin::server::tls {

inline constexpr std::string_view ChainFileName = "fullchain.pem";
inline constexpr std::string_view KeyFileName = "privkey.pem";
// A cached certificate older than this is fetched again.
inline constexpr std::chrono::seconds CertMaxAge{604'800};

// The data folder's "certs" subfolder (the system's temporary folder stands in for a data folder
// the host has none of), created with its missing parents. The data folder and "certs" are made
// private to this user (0700). A failure to create them is left for the reads and writes to report;
// either of them being a symbolic link or another user's fails, since a key could be planted there.
Result<std::filesystem::path> prepare_cert_dir(const platform::HostFacts& host);

// Whether the file's metadata can be read.
bool has_metadata(const std::filesystem::path& path);

// Modified in the last 7 days: not later than now, fewer than 604,800 whole seconds ago.
bool file_is_fresh(const std::filesystem::path& path);

// Replaces `path` whole with `text`, the new file having `mode`. Fails with the system's text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text, mode_t mode);

}  // namespace tavrin::server::tls
