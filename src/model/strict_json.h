#pragma once

// Strict JSON reading shared by every reader of outside JSON.
//
// The library's defaults are too lenient for us: its DOM keeps only the last of two equal keys,
// and its getters turn 1.0 or -1 into unsigned integers. Here duplicate members are kept in the
// parsed value (so readers can reject a field given twice) and numbers keep their JSON kind.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavrin::model {

using Json = nlohmann::ordered_json;

// Parses one JSON value; white space may surround it and nothing else may follow it.
// Objects keep every member in text order, duplicates included.
Result<Json> parse_strict_json(std::string_view text);

// Writes compact JSON; invalid UTF-8 in a string is replaced rather than thrown on.
std::string dump_json(const Json& value);

// A 32-bit float as the JSON number that prints as its shortest single-precision text
// (0.1f -> 0.1, 1.0f -> 1.0); null when not finite.
Json json_float(float value);

// How a value is named in reader messages: `integer `-1``, `string "x"`, `map` ...
std::string describe_json(const Json& value);

std::string invalid_type(const Json& value, std::string_view expected);

// Typed readers: no conversion between JSON kinds.
Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
// A non-negative JSON integer no larger than max; `expected` names the type in messages ("u16").
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected);

// One field of a record read from an object (by either key) or from an array (by position).
struct FieldReader {
  std::string_view key;      // the written key, named in messages
  std::string_view alt_key;  // a second accepted key (camelCase form); empty when none
  bool required = true;
  std::function<Status(const Json&)> read;  // converts the value and stores it
};

// Field readers that convert a value with the typed readers above and store it in `target`.
using FieldStore = std::function<Status(const Json&)>;
FieldStore text_into(std::string& target);
FieldStore bool_into(bool& target);
// Null reads as absent.
FieldStore optional_text_into(std::optional<std::string>& target);

template <class Unsigned>
FieldStore unsigned_into(Unsigned& target, std::string_view type_name) {
  return [&target, type_name](const Json& v) -> Status {
    auto read = read_unsigned(v, std::numeric_limits<Unsigned>::max(), type_name);
    if (!read) return Err{read.error()};
    target = static_cast<Unsigned>(*read);
    return {};
  };
}

template <class Enum>
FieldStore enum_into(Enum& target, Result<Enum> (*reader)(const Json&)) {
  return [&target, reader](const Json& v) -> Status {
    auto read = reader(v);
    if (!read) return Err{read.error()};
    target = *read;
    return {};
  };
}

// Reads a record from an object or an array.
// Object: members matched exactly by key; unknown members are skipped; a field met twice fails
// with "duplicate field `key`"; the first absent required field fails with "missing field `key`".
// Array: the fields in order; the first `min_array_len` must be present, at most all of them.
Status read_record(const Json& value, std::span<const FieldReader> fields, std::string_view struct_name,
                   std::size_t min_array_len);

// Reads an enumeration given as a string, or as an object whose one member names it and holds null.
// `accepted` lists the accepted names in the order messages list them.
Result<std::string> read_variant_name(const Json& value, std::span<const std::string_view> accepted,
                                      std::string_view enum_name);

}  // namespace tavrin::model
