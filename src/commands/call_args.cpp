/*
 * Parses a call's argument text and lets command bodies take typed members from it. Each typed
 * reader passes its own conversion to decode, which finds the member, converts it and puts the key
 * and command in front of a failure from either step. Unparsable text is not reported at parse
 * time; it shows up when a key is looked up.
 */
#include "commands/call_args.h"

#include <fmt/format.h>

namespace tavrin::commands {

namespace {

// The member's value, or the reason it is missing (not yet wrapped).
Result<const model::Json*> member(const CallArgs& args, std::string_view command, std::string_view key) {
  // Ruled out first, because std::get below throws when the variant holds the other alternative.
  if (std::holds_alternative<BytesPayload>(args)) {
    return Err{
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)};
  }
  const auto& value = std::get<model::Json>(args);
  if (value.is_object()) {
    // The first member of that name: the strict parser keeps duplicates, and a call is read once.
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The pointer leads into `args`, so it is good only while those stay alive and unchanged;
      // decode uses it before returning.
      if (it.key() == key) return &it.value();
    }
  }
  return Err{fmt::format("command {} missing required key {}", command, key)};
}

template <class T, class Reader>
Result<T> decode(const CallArgs& args, std::string_view command, std::string_view key, Reader read) {
  // The reason is nested whole: a missing "id" for command "x" reads "invalid args `id` for
  // command `x`: command x missing required key id".
  auto wrap = [&](const std::string& reason) {
    return Err{fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
  };
  const auto found = member(args, command, key);
  if (!found) return wrap(found.error());
  // The first star unwraps the Result, the second follows the pointer it holds.
  Result<T> value = read(**found);
  if (!value) return wrap(value.error());
  return value;
}

}  // namespace

CallArgs parse_call_args(std::string_view args_json) {
  auto parsed = model::parse_strict_json(args_json);
  // The parse error is dropped on purpose of the null value: a body that reads no key still runs,
  // and one that does gets the missing-key error.
  if (!parsed) return model::Json();
  return std::move(*parsed);
}

Result<std::string> string_arg(const CallArgs& args, std::string_view command, std::string_view key) {
  return decode<std::string>(args, command, key, [](const model::Json& v) { return model::read_string(v); });
}

Result<bool> bool_arg(const CallArgs& args, std::string_view command, std::string_view key) {
  return decode<bool>(args, command, key, [](const model::Json& v) { return model::read_bool(v); });
}

Result<state::AppSettings> settings_arg(const CallArgs& args, std::string_view command, std::string_view key) {
  return decode<state::AppSettings>(args, command, key,
                                    [](const model::Json& v) { return state::AppSettings::deserialize(v); });
}

Result<model::ConfiguredPrinter> printer_arg(const CallArgs& args, std::string_view command, std::string_view key) {
  return decode<model::ConfiguredPrinter>(args, command, key,
                                          [](const model::Json& v) { return model::read_configured_printer(v); });
}

}  // namespace tavrin::commands
