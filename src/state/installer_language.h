#pragma once

// The language the installer left behind for the first start, in installer_lang.txt.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrin::state {

// The folders searched, in order: the per-user data folder, the application's resource folder
// (when known) and the folder of the running executable. Folders that cannot be had are left out.
std::vector<std::filesystem::path> installer_language_folders(const std::optional<std::filesystem::path>& data_dir,
                                                              const std::optional<std::filesystem::path>& resource_dir);

// Reads installer_lang.txt in each folder: the first file holding "en" or "id" (trimmed, any case)
// gives the language; every file that could be read as UTF-8 text is deleted, whatever it held.
std::optional<std::string> read_installer_language(std::span<const std::filesystem::path> folders);

}  // namespace tavrin::state
