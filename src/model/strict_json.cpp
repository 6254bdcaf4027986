/*
 * Parses JSON text without losing repeated keys, writes JSON back, and reads typed values out of
 * it with readable errors. parse_strict_json drives DuplicateKeepingBuilder through the library's
 * SAX parser and returns the finished tree. read_record then walks an object or array against a
 * table of fields, and each field's store, made by helpers such as text_into, checks the type and
 * writes the caller's variable. Failures travel back as Err values with a message, and the first
 * one ends the read.
 */
#include "model/strict_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace tavrin::model {
namespace {

// Outside input never needs deeper nesting; the bound keeps recursive walks (dump, readers) safe.
constexpr std::size_t MaxDepth = 256;

// Builds the DOM like the library's own parser, except that object members are appended, so a
// repeated key stays visible to the readers instead of overwriting the first one.
class DuplicateKeepingBuilder : public nlohmann::json_sax<Json> {
 public:
  // Writes straight into the caller's root, which has to outlive the builder.
  explicit DuplicateKeepingBuilder(Json& root) : root_(root) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool v) override { return add(Json(v)); }
  bool number_integer(number_integer_t v) override { return add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(Json(v)); }
  bool string(string_t& v) override { return add(Json(std::move(v))); }
  bool binary(binary_t& v) override { return add(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  // Held until the value arrives. place() uses it up as soon as a nested container opens, so the
  // keys inside that container can reuse key_.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  // Returning false ends the parse; the message is kept for parse_strict_json to fetch through
  // error().
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Places a value in the current container (or as the root) and returns where it now lives.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    // The address returned below may go onto stack_. It stays valid while that container is open,
    // because values are added only to the innermost container, so the parent's storage does not
    // grow until the child has closed.
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    // The cast reaches the vector beneath the ordered map, whose own emplace would find the
    // existing key and drop the repeat. For {"a":1,"a":2} both members stay, and read_record can
    // report the duplicate.
    auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }
  bool add(Json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(Json&& container) {
    // stack_ holds the containers now open, so 256 levels pass and the 257th is refused.
    if (stack_.size() >= MaxDepth) {
      error_ = "nesting too deep";
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  // Open containers, outermost first; the last one receives the next value.
  std::vector<Json*> stack_;
  string_t key_;
  std::string error_;
};

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The library skips a leading byte-order mark of its own accord, but only blanks may surround the
// value: the mark is refused with the message the library gives any other byte that cannot start one.
constexpr std::string_view ByteOrderMarkError =
    "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '\xEF'";

// Text without a leading bracket, such as "nesting too deep", comes back unchanged.
std::string strip_library_prefix(std::string message) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!message.empty() && message.front() == '[') {
    auto end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

}  // namespace

Result<Json> parse_strict_json(std::string_view text) {
  if (text.starts_with(ByteOrderMark)) return Err{std::string(ByteOrderMarkError)};
  Json root;
  DuplicateKeepingBuilder builder(root);
  bool ok = false;
  try {
    // The final argument asks for strict parsing: after the value only blanks may follow, so "{}
    // x" fails.
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return Err{strip_library_prefix(ex.what())};
  }
  // The fixed text covers a parse that stopped without leaving a message.
  if (!ok) return Err{strip_library_prefix(builder.error().empty() ? "invalid JSON" : builder.error())};
  return root;
}

// One line without indentation, with non-ASCII text left as UTF-8. Invalid UTF-8 becomes the
// replacement character, where the library's default handler would throw.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json json_float(float value) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(value)) return Json(nullptr);
  // The shortest text that reads back as this float, read as a double: the library then prints
  // that same short text (and keeps ".0" on whole values).
  char buffer[64];
  // 0.1f gives "0.1" here, while a direct cast to double would print 0.10000000149011612. to_chars
  // writes no terminator, so one is added for strtod; the shortest text of a float is far below 64
  // characters, which leaves room for it.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc{}) return Json(static_cast<double>(value));
  *end = '\0';
  return Json(std::strtod(buffer, nullptr));
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    // Dumping adds the quotes and escapes control characters, so outside text cannot break up the
    // message.
    case Json::value_t::string: return fmt::format("string {}", dump_json(value));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return Err{invalid_type(value, "a string")};
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return Err{invalid_type(value, "a boolean")};
  return value.get<bool>();
}

// With a max of 4294967295, 4294967296 is an invalid value, while 1.5 or "1" is an invalid type.
// The expected text only goes into the message; max alone sets the limit.
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > max) return Err{fmt::format("invalid value: integer `{}`, expected {}", number, expected)};
    return number;
  }
  // is_number_integer() is true for unsigned values as well, so this test has to come second. In
  // parsed text, what reaches it is a number written with a minus sign.
  if (value.is_number_integer()) {
    return Err{fmt::format("invalid value: integer `{}`, expected {}", value.get<std::int64_t>(), expected)};
  }
  return Err{invalid_type(value, expected)};
}

// The returned store keeps a reference, so target has to outlive it. On a wrong type target is
// left as it was.
FieldStore text_into(std::string& target) {
  return [&target](const Json& v) -> Status {
    auto read = read_string(v);
    if (!read) return Err{read.error()};
    target = std::move(*read);
    return {};
  };
}

FieldStore bool_into(bool& target) {
  return [&target](const Json& v) -> Status {
    auto read = read_bool(v);
    if (!read) return Err{read.error()};
    target = *read;
    return {};
  };
}

FieldStore optional_text_into(std::optional<std::string>& target) {
  return [&target](const Json& v) -> Status {
    // null clears the target instead of failing as it does in text_into, so a null and a missing
    // key both end as no value.
    if (v.is_null()) {
      target.reset();
      return {};
    }
    auto read = read_string(v);
    if (!read) return Err{read.error()};
    target = std::move(*read);
    return {};
  };
}

// Fields are stored as they are met, so after an error the earlier ones have already been written
// and the caller should discard its record.
Status read_record(const Json& value, std::span<const FieldReader> fields, std::string_view struct_name,
                   std::size_t min_array_len) {
  // The array form goes by position and does not look at the required flags; min_array_len stands
  // in for them and has to reach the last required field.
  if (value.is_array()) {
    const auto& items = value.get_ref<const Json::array_t&>();
    if (items.size() < min_array_len || items.size() > fields.size()) {
      return Err{fmt::format("invalid length {}, expected struct {} with {} elements", items.size(), struct_name,
                             fields.size())};
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (auto read = fields[i].read(items[i]); !read) return read;
    }
    return {};
  }
  if (!value.is_object()) return Err{invalid_type(value, fmt::format("struct {}", struct_name))};

  // One flag per field, shared by both spellings: system_name together with systemName is a
  // duplicate.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& field = fields[i];
      // Without the empty() test, a member whose key is "" would match a field that has no second
      // spelling. A key that matches no field is ignored.
      if (key != field.key && (field.alt_key.empty() || key != field.alt_key)) continue;
      if (seen[i]) return Err{fmt::format("duplicate field `{}`", field.key)};
      seen[i] = true;
      if (auto read = field.read(member); !read) return read;
      break;
    }
  }
  // Runs after the members, so a wrong type is reported before a missing field.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return Err{fmt::format("missing field `{}`", fields[i].key)};
  }
  return {};
}

// Takes a variant as a plain string or as an object with one member whose value is null, so "None"
// and {"None":null} name the same variant.
Result<std::string> read_variant_name(const Json& value, std::span<const std::string_view> accepted,
                                      std::string_view enum_name) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    const auto member = value.begin();
    // Checked before the name, so {"None":1} fails on its value whether or not the name is
    // accepted.
    if (!member.value().is_null()) {
      return Err{invalid_type(member.value(), "unit variant")};
    }
    name = member.key();
  } else {
    return Err{invalid_type(value, fmt::format("enum {}", enum_name))};
  }
  // The comparison is exact, including case; a name that fails it gets an error listing the
  // accepted ones in order.
  for (auto candidate : accepted) {
    if (candidate == name) return name;
  }
  std::string list;
  for (auto candidate : accepted) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", candidate);
  }
  return Err{fmt::format("unknown variant `{}`, expected one of {}", name, list)};
}

}  // namespace tavrin::model
