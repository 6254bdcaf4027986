#pragma once

// Where the external spooler program is looked for, and where printer tickets live.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavrin::printer::spooler_bridge {

// The program keeps its maker's file name on every platform.
inline constexpr std::string_view SpoolerProgramName = "TavrinPrinterSpooler.exe";

// The folders the search starts from; each comes from the host and may be unknown.
struct SpoolerSearch {
  std::optional<std::filesystem::path> resource_dir;    // the shell's resource folder
  std::optional<std::filesystem::path> executable_dir;  // the running program's folder
  std::filesystem::path working_dir;                    // for the development layouts
};

// Every candidate path, in search order.
std::vector<std::filesystem::path> spooler_helper_candidates(const SpoolerSearch& search);

// The first candidate at which anything exists (a file or a folder); a folder wins the search and
// then fails to start, which reports the problem instead of hiding it.
std::optional<std::filesystem::path> locate_spooler_helper(const SpoolerSearch& search);

// The tickets folder inside the data folder, or inside the system's temporary folder when there is
// no data folder; created with any missing parents, and returned even when that fails.
std::filesystem::path tickets_dir(const std::optional<std::filesystem::path>& data_dir);

// The ticket of the printer seeded at first start.
inline constexpr std::string_view DefaultTicketName = "printer-default.xml";

// "{id}.xml" in the tickets folder. An id that could leave the folder or hide the file (a path
// separator, "..", a leading dot, a control character, or nothing at all) is refused.
Result<std::filesystem::path> ticket_path_for(const std::filesystem::path& tickets, std::string_view printer_id);

}  // namespace tavrin::printer::spooler_bridge
