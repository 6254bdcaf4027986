#include "model/strict_json.h"

#include <array>
#include <limits>

#include <gtest/gtest.h>

namespace tavrin::model {
namespace {

TEST(StrictJson, KeepsDuplicateMembersInTextOrder) {
  auto parsed = parse_strict_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(parsed) << parsed.error();
  std::vector<std::pair<std::string, int>> members;
  for (const auto& [key, value] : parsed->items()) members.emplace_back(key, value.get<int>());
  const std::vector<std::pair<std::string, int>> expected{{"a", 1}, {"b", 2}, {"a", 3}};
  EXPECT_EQ(members, expected);
}

TEST(StrictJson, AcceptsSurroundingWhiteSpaceOnlyAndRejectsBadInput) {
  EXPECT_TRUE(parse_strict_json(" \t\r\n{\"a\":[1,{\"b\":null}]}\n "));
  for (std::string_view bad : {"", "{} x", "{}{}", "{'a':1}", "[1,]", "{\"a\":1,}", "/* c */ 1", "\"\xff\"", "nul"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_FALSE(parse_strict_json(bad));
  }
}

TEST(StrictJson, RefusesAByteOrderMarkLikeAnyByteThatCannotStartAValue) {
  const auto with_mark = parse_strict_json("\xEF\xBB\xBF{}");
  ASSERT_FALSE(with_mark);
  EXPECT_EQ(with_mark.error(),
            "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '\xEF'");
  const auto other_byte = parse_strict_json("\xC3\xA9{}");
  ASSERT_FALSE(other_byte);
  EXPECT_EQ(other_byte.error(),
            "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '\xC3'");
  for (std::string_view bad : {"\xEF\xBB\xBF", " \xEF\xBB\xBF{}", "{}\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF{}"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_FALSE(parse_strict_json(bad));
  }
}

TEST(StrictJson, RefusesNestingBeyondItsBound) {
  EXPECT_TRUE(parse_strict_json(std::string(200, '[') + std::string(200, ']')));
  EXPECT_FALSE(parse_strict_json(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(StrictJson, UnsignedReaderTakesOnlyIntegralInRangeNumbers) {
  struct Case {
    std::string_view text;
    bool accepted;
    std::string_view message;
  };
  const Case cases[] = {
      {"0", true, ""},
      {"65535", true, ""},
      {"65536", false, "invalid value: integer `65536`, expected u16"},
      {"-1", false, "invalid value: integer `-1`, expected u16"},
      {"1.0", false, "invalid type: floating point `1`, expected u16"},
      {"1.5", false, "invalid type: floating point `1.5`, expected u16"},
      {"\"1\"", false, "invalid type: string \"1\", expected u16"},
      {"true", false, "invalid type: boolean `true`, expected u16"},
      {"null", false, "invalid type: null, expected u16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto value = parse_strict_json(c.text);
    ASSERT_TRUE(value);
    auto read = read_unsigned(*value, 65535, "u16");
    EXPECT_EQ(read.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(read.error(), c.message);
    }
  }
  auto big = parse_strict_json("18446744073709551615");
  ASSERT_TRUE(big);
  EXPECT_EQ(*read_unsigned(*big, std::numeric_limits<std::uint64_t>::max(), "u64"), 18446744073709551615ull);
  auto too_big = parse_strict_json("18446744073709551616");
  ASSERT_TRUE(too_big);
  EXPECT_FALSE(read_unsigned(*too_big, std::numeric_limits<std::uint64_t>::max(), "u64"));
}

TEST(StrictJson, FloatsPrintInShortestSinglePrecisionForm) {
  struct Case {
    float value;
    std::string_view text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {-2.0f, "-2.0"},
      {1.5f, "1.5"},
      {0.3f, "0.3"},
      {123.456f, "123.456"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(dump_json(json_float(c.value)), c.text);
  }
}

TEST(StrictJson, DumpReplacesInvalidUtf8InsteadOfThrowing) {
  Json value = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(dump_json(value),
            "\"a\xef\xbf\xbd"
            "b\"");
}

struct Pair {
  std::string name;
  bool flag = false;
};

Result<Pair> read_pair(const Json& value) {
  Pair pair;
  const std::array<FieldReader, 2> fields{{
      {"name", "", true,
       [&pair](const Json& v) -> Status {
         auto read = read_string(v);
         if (!read) return Err{read.error()};
         pair.name = *read;
         return {};
       }},
      {"flag", "isFlag", false,
       [&pair](const Json& v) -> Status {
         auto read = read_bool(v);
         if (!read) return Err{read.error()};
         pair.flag = *read;
         return {};
       }},
  }};
  if (auto read = read_record(value, fields, "Pair", 1); !read) return Err{read.error()};
  return pair;
}

TEST(StrictJson, RecordReaderRulesForObjectsAndArrays) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty when accepted
  };
  const Case cases[] = {
      {R"({"name":"x","isFlag":true,"other":[1,2]})", ""},
      {R"({"name":"x","name":"y"})", "duplicate field `name`"},
      {R"({"name":"x","flag":true,"isFlag":false})", "duplicate field `flag`"},
      {R"({"flag":true})", "missing field `name`"},
      {R"({"Name":"x"})", "missing field `name`"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string"},
      {R"(["x"])", ""},
      {R"(["x",true])", ""},
      {R"([])", "invalid length 0, expected struct Pair with 2 elements"},
      {R"(["x",true,1])", "invalid length 3, expected struct Pair with 2 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct Pair"},
      {R"(null)", "invalid type: null, expected struct Pair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto value = parse_strict_json(c.text);
    ASSERT_TRUE(value);
    auto pair = read_pair(*value);
    if (c.error.empty()) {
      EXPECT_TRUE(pair) << pair.error();
    } else {
      ASSERT_FALSE(pair);
      EXPECT_EQ(pair.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tavrin::model
