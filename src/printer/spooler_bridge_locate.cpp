/*
 * Searches for the spooler program in an ordered list of places and works out the paths of printer
 * tickets. The list is built without touching the disk, from the resource folder, the executable's
 * folder and its parents, then the development layouts; the search returns the first path that
 * exists. Ticket names are built from printer ids, which are checked first so that the file stays
 * inside the tickets folder.
 */
#include "printer/spooler_bridge_locate.h"

#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"

namespace tavrin::printer::spooler_bridge {
namespace {

namespace fs = std::filesystem;

// The development layouts: the program's bundle folder, alone, under the desktop shell's project
// folder, and under that of the sibling checkout of the whole application.
constexpr std::string_view BundleFolder = "binaries";
constexpr std::string_view ShellProjectFolder = "desktop";
constexpr std::string_view SiblingProjectFolder = "tavrinprint-assistant";

// The bundle folder goes in first, so a copy there wins over one lying directly in the folder.
void add_folder(std::vector<fs::path>& into, const fs::path& folder) {
  into.push_back(folder / BundleFolder / SpoolerProgramName);
  into.push_back(folder / SpoolerProgramName);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_safe_file_stem(std::string_view id) {
  if (id.empty() || id.front() == '.') return false;
  if (id.find("..") != std::string_view::npos) return false;
  if (id.find_first_of("/\\") != std::string_view::npos) return false;
  // Goes by code point, not by byte: the controls U+0080 to U+009F take two bytes in UTF-8, and
  // the same byte values occur inside ordinary letters, such as the 0x80 in "À" (C3 80). Only an
  // ill-formed byte is judged by its own value.
  for (std::size_t at = 0; at < id.size();) {
    const auto sequence = base::decode_utf8(id, at);
    if (sequence.code_point && is_control(*sequence.code_point)) return false;
    if (!sequence.code_point && is_control(static_cast<unsigned char>(id[at]))) return false;
    at += sequence.length;
  }
  return true;
}

}  // namespace

std::vector<fs::path> spooler_helper_candidates(const SpoolerSearch& search) {
  std::vector<fs::path> candidates;
  if (search.resource_dir) add_folder(candidates, *search.resource_dir);
  if (search.executable_dir) {
    fs::path folder = *search.executable_dir;
    // Covers the folder itself, its parent and its grandparent: /a/b/c adds two candidates each
    // for /a/b/c, /a/b and /a. The parent of the root is the root, so a short path only repeats
    // candidates.
    for (int level = 0; level < 3; ++level) {
      add_folder(candidates, folder);
      folder = folder.parent_path();
    }
  }
  const fs::path bundled = fs::path(BundleFolder) / SpoolerProgramName;
  const fs::path& cwd = search.working_dir;
  candidates.push_back(cwd / bundled);
  candidates.push_back(cwd / ShellProjectFolder / bundled);
  candidates.push_back(cwd / ".." / SiblingProjectFolder / ShellProjectFolder / bundled);
  candidates.push_back(cwd / SiblingProjectFolder / ShellProjectFolder / bundled);
  return candidates;
}

std::optional<fs::path> locate_spooler_helper(const SpoolerSearch& search) {
  for (auto& candidate : spooler_helper_candidates(search)) {
    // An error, such as a folder that may not be read, counts as no match and the search goes on.
    std::error_code ignored;
    if (fs::exists(candidate, ignored)) return std::move(candidate);
  }
  return std::nullopt;
}

fs::path tickets_dir(const std::optional<fs::path>& data_dir) {
  std::error_code ignored;
  const fs::path base = data_dir ? *data_dir : fs::temp_directory_path(ignored) / "tavrinprint-assistant";
  fs::path tickets = base / "tickets";
  fs::create_directories(tickets, ignored);
  return tickets;
}

Result<fs::path> ticket_path_for(const fs::path& tickets, std::string_view printer_id) {
  if (!is_safe_file_stem(printer_id)) return Err{std::string("Printer id cannot name a ticket file")};
  return tickets / fmt::format("{}.xml", printer_id);
}

}  // namespace tavrin::printer::spooler_bridge
