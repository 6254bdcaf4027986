#pragma once

// The one argument of a command call and the decoding of its named members, with the error texts
// the page sees: "invalid args `<key>` for command `<command>`: <reason>".

#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "model/records.h"
#include "model/strict_json.h"
#include "state/app_settings.h"

namespace tavrin::commands {

// A call that carried raw bytes instead of JSON; no command accepts one.
struct BytesPayload {};

using CallArgs = std::variant<model::Json, BytesPayload>;

// The call's argument text as JSON; text that is no JSON at all reads as null, which has no keys.
CallArgs parse_call_args(std::string_view args_json);

// Each reads the member `key` of the arguments exactly as named (no other spelling is read) and
// converts it without coercion.
Result<std::string> string_arg(const CallArgs& args, std::string_view command, std::string_view key);
Result<bool> bool_arg(const CallArgs& args, std::string_view command, std::string_view key);
Result<state::AppSettings> settings_arg(const CallArgs& args, std::string_view command, std::string_view key);
Result<model::ConfiguredPrinter> printer_arg(const CallArgs& args, std::string_view command, std::string_view key);

}  // namespace tavrin::commands
