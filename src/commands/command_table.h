#pragma once

// The program's own commands, by the exact name the page calls them with.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "commands/call_args.h"
#include "commands/command_services.h"
#include "model/strict_json.h"

namespace tavrin::commands {

// At once: answered on the calling thread inside the call. Task: run on the runtime's pool and
// answered from there, decoding included.
enum class CommandRun : std::uint8_t { AtOnce, Task };

// A body decodes its arguments itself and answers a value (null for none) or an error text.
using CommandBody = Result<model::Json> (*)(CommandServices& services, const CallArgs& args);

struct CommandEntry {
  std::string_view name;
  CommandRun run = CommandRun::AtOnce;
  CommandBody body = nullptr;
};

std::span<const CommandEntry> command_table();

// Exact, case-sensitive comparison; none for any other name.
const CommandEntry* find_command(std::string_view name);

}  // namespace tavrin::commands
