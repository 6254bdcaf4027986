/*
 * Pins the JSON form of the settings: the exact text written, the forms accepted when reading, and
 * the error given for each kind of refused input. Most tests read text, often one complete object
 * put together from Head, a name member and Tail, with a piece swapped where a case needs it. A
 * read gives either a settings value or an error text, so each test checks which one it got before
 * using it. The last test covers the separate function that reduces a language text to "id" or
 * "en".
 */
#include "state/app_settings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin::state {
namespace {

using model::CutMode;
using model::Json;
using model::RoutingStrategy;

// A complete stored object in written form; tests splice members in or out of it.
constexpr std::string_view Head = R"({"port":47821,"auto_start_server":true,"enable_mdns":true,)";
// Head and Tail together lack mdns_service_name, which stored() puts between them.
constexpr std::string_view Tail =
    R"("default_routing_strategy":"least_busy","auto_cut_mode":"none","default_copies":1,)"
    R"("poll_interval_secs":3,"dark_mode":true,"language":"en"})";

// The member text must bring its own trailing comma. It may hold two members, which is how the
// duplicate-key cases are built.
std::string stored(std::string_view name_member = R"("mdns_service_name":"BOOTH",)") {
  return std::string(Head) + std::string(name_member) + std::string(Tail);
}

// The complete object with one piece of its text replaced.
std::string stored_with(std::string_view from, std::string_view to) {
  // Replaces the first match only. If `from` is not found, replace throws std::out_of_range, so a
  // case whose text no longer fits fails loudly and does not test the unchanged object.
  std::string text = stored();
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(AppSettings, DefaultsWriteAllTenKeysInFieldOrder) {
  // The comparison is on the whole text, so key order, spelling and the absence of spaces are all
  // part of the stored format.
  const auto defaults = AppSettings::defaults("BOOTH-1");
  EXPECT_EQ(defaults.serialize(),
            R"({"port":47821,"auto_start_server":true,"enable_mdns":true,"mdns_service_name":"BOOTH-1",)"
            R"("default_routing_strategy":"least_busy","auto_cut_mode":"none","default_copies":1,)"
            R"("poll_interval_secs":3,"dark_mode":true,"language":"en"})");

  auto again = AppSettings::deserialize(defaults.serialize());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, defaults);
}

TEST(AppSettings, WritesNonDefaultValuesAndReadsThemBack) {
  AppSettings s;
  s.port = 65535;
  s.auto_start_server = false;
  s.enable_mdns = false;
  s.mdns_service_name = "Booth \"A\"\n\xc3\xa4";
  s.default_routing_strategy = RoutingStrategy::RoundRobin;
  s.auto_cut_mode = CutMode::TwoStrip;
  // The numbers are the largest for their widths. The 64-bit one also shows that it does not pass
  // through a double, which would round it to 18446744073709551616.
  s.default_copies = 4294967295U;
  s.poll_interval_secs = 18446744073709551615ULL;
  s.dark_mode = false;
  s.language = "id";
  EXPECT_EQ(s.serialize(),
            R"({"port":65535,"auto_start_server":false,"enable_mdns":false,"mdns_service_name":"Booth \"A\"\n)"
            "\xc3\xa4"
            R"(","default_routing_strategy":"round_robin","auto_cut_mode":"2-strip",)"
            R"("default_copies":4294967295,"poll_interval_secs":18446744073709551615,"dark_mode":false,)"
            R"("language":"id"})");
  auto again = AppSettings::deserialize(s.serialize());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, s);
}

TEST(AppSettings, ReadsBothKeyFormsSkipsUnknownKeysAndDefaultsTheLanguage) {
  // Camel-case keys stand in for the written snake-case ones, "theme" is unknown and skipped with
  // its nested content, and white space surrounds the object. The missing language falls back to
  // "en", and zeros are accepted without a minimum.
  const std::string text = R"( {"port":0,"autoStartServer":false,"enableMdns":false,"mdnsServiceName":"",)"
                           R"("theme":{"nested":[1,null]},"defaultRoutingStrategy":"failover","autoCutMode":"4x6",)"
                           R"("defaultCopies":0,"pollIntervalSecs":0,"darkMode":false}
	)";
  auto read = AppSettings::deserialize(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->port, 0);
  EXPECT_FALSE(read->auto_start_server);
  EXPECT_FALSE(read->enable_mdns);
  EXPECT_EQ(read->mdns_service_name, "");
  EXPECT_EQ(read->default_routing_strategy, RoutingStrategy::Failover);
  EXPECT_EQ(read->auto_cut_mode, CutMode::FourBySix);
  EXPECT_EQ(read->default_copies, 0U);
  EXPECT_EQ(read->poll_interval_secs, 0U);
  EXPECT_FALSE(read->dark_mode);
  EXPECT_EQ(read->language, "en");
}

TEST(AppSettings, ReadsTheArrayFormWithNineOrTenValues) {
  // Values are taken by position, in the order in which the keys are written. Only the tenth, the
  // language, may be left out, as in the object form.
  auto nine = AppSettings::deserialize(R"([47821,true,true,"BOOTH","least_busy","none",1,3,true])");
  ASSERT_TRUE(nine) << nine.error();
  EXPECT_EQ(nine->mdns_service_name, "BOOTH");
  EXPECT_EQ(nine->language, "en");

  auto ten = AppSettings::deserialize(R"([1,false,true,"B","broadcast","2-strip",2,5,false,"id"])");
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->port, 1);
  EXPECT_EQ(ten->default_routing_strategy, RoutingStrategy::Broadcast);
  EXPECT_EQ(ten->language, "id");
}

TEST(AppSettings, TheParsedValueEntryPointAppliesTheSameRules) {
  // The same object is accepted whole and refused once a required key is gone, with the message
  // the text form gives.
  auto value = Json::parse(stored());
  ASSERT_TRUE(AppSettings::deserialize(value));
  value.erase("dark_mode");
  auto read = AppSettings::deserialize(value);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "missing field `dark_mode`");
}

TEST(AppSettings, RejectsInvalidInputWhole) {
  struct Case {
    const char* name;
    std::string text;
    // An empty text matches every message, as find returns 0 for it, so those rows only require a
    // refusal.
    std::string error;  // a part of the message that names the cause
  };
  // Several rows are incomplete objects on purpose: {"port":70000} lacks nine keys, yet the bad
  // value is reported and not a missing field. 47821.0 is refused for its type although it is
  // whole, and 4294967296 is one more than 32 bits hold. With eight array values even dark_mode is
  // absent, so the default for the language cannot help.
  const std::vector<Case> cases = {
      {"missing dark_mode",
       R"({"port":1,"auto_start_server":true,"enable_mdns":true,"mdns_service_name":"B",)"
       R"("default_routing_strategy":"least_busy","auto_cut_mode":"none","default_copies":1,)"
       R"("poll_interval_secs":3,"language":"en"})",
       "missing field `dark_mode`"},
      {"first absent field named", R"({"language":"en"})", "missing field `port`"},
      {"both key forms", stored(R"("mdns_service_name":"A","mdnsServiceName":"B",)"),
       "duplicate field `mdns_service_name`"},
      {"same key twice", stored(R"("mdns_service_name":"A","mdns_service_name":"A",)"),
       "duplicate field `mdns_service_name`"},
      {"port too large", R"({"port":70000})", "70000"},
      {"port negative", R"({"port":-1})", "-1"},
      {"port fractional", R"({"port":47821.5})", "floating point"},
      {"port as whole float", R"({"port":47821.0})", "floating point"},
      {"copies above u32", stored_with(R"("default_copies":1)", R"("default_copies":4294967296)"), "4294967296"},
      {"null name", stored(R"("mdns_service_name":null,)"), "invalid type: null"},
      {"number as bool", stored_with(R"("dark_mode":true)", R"("dark_mode":1)"), "a boolean"},
      {"unknown strategy", stored_with("least_busy", "fastest"), "unknown variant `fastest`"},
      {"string", R"("settings")", "expected struct AppSettings"},
      {"null", "null", "expected struct AppSettings"},
      {"eight values", R"([47821,true,true,"B","least_busy","none",1,3])",
       "expected struct AppSettings with 10 elements"},
      {"eleven values", R"([47821,true,true,"B","least_busy","none",1,3,true,"en",1])",
       "expected struct AppSettings with 10 elements"},
      {"trailing text", stored() + " x", ""},
      {"two values", stored() + stored(), ""},
      {"empty text", "", ""},
      {"byte-order mark before the value", "\xEF\xBB\xBF" + stored(), "invalid literal"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure, since the assertions are the same for all rows.
    SCOPED_TRACE(c.name);
    auto read = AppSettings::deserialize(c.text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
  }
}

TEST(NormalizeLanguage, MapsTheIndonesianFormsToIdAndAllElseToEn) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"id", "id"},
      {"ID", "id"},
      {"in", "id"},
      {"  InDoNeSiAn \t\n", "id"},
      {"\xc2\xa0id\xe3\x80\x80", "id"},
      {"", "en"},
      {"en", "en"},
      {"id-ID", "en"},
      {"fr", "en"},
      {"i d", "en"},
      {"\xc4\xb0"
       "d",
       "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_language(c.input), c.expected);
  }
  EXPECT_EQ(default_language(), "en");
}

}  // namespace
}  // namespace tavrin::state
