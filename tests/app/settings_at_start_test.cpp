// The settings a run starts with: what the store holds and the installer's language, settled into
// the settings in force and whether they are written back.

#include "app/settings_at_start.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin::app {
namespace {

using state::AppSettings;

// Starts from the defaults and changes what the cases need. The name STORED-NAME and the 3 copies
// differ from the THIS-PC and 1 expected when nothing is stored, so a case can tell kept values
// from fresh defaults.
AppSettings stored_settings(std::uint16_t port, std::string language, bool switches_on) {
  auto s = AppSettings::defaults("STORED-NAME");
  s.port = port;
  s.language = std::move(language);
  // One flag drives both switches, so a case stores them both on or both off, never mixed.
  s.auto_start_server = switches_on;
  s.enable_mdns = switches_on;
  s.default_copies = 3;
  return s;
}

// One row of the table: the two inputs, then what must come out. The fields from port to copies
// are compared only when expect_in_force is true; write_back is compared in every row.
struct Case {
  std::string name;
  std::optional<AppSettings> stored;
  std::optional<std::string> installer;
  bool expect_in_force = false;  // false: the defaults the state was built with stay
  std::uint16_t port = 0;
  std::string language;
  std::string service_name;
  std::uint32_t copies = 0;
  bool write_back = false;
};

// A write-back is expected in exactly the two rows that have an installer language. Corrections to
// stored values alone do not ask for one: stored port 4040 is in force as 47821, yet write_back
// stays false. With both inputs present, the installer's "en" replaces the stored "id", while the
// name and the copies still come from the store.
TEST(SettingsAtStartTest, StoredSettingsAndInstallerLanguageSettleIntoTheSettingsInForce) {
  const std::vector<Case> cases = {
      {.name = "nothing stored, no installer language: nothing changes, nothing written",
       .stored = std::nullopt,
       .installer = std::nullopt,
       .expect_in_force = false,
       .port = 0,
       .language = "",
       .service_name = "",
       .copies = 0,
       .write_back = false},
      {.name = "nothing stored, installer says id: defaults in Indonesian, written",
       .stored = std::nullopt,
       .installer = "id",
       .expect_in_force = true,
       .port = 47821,
       .language = "id",
       .service_name = "THIS-PC",
       .copies = 1,
       .write_back = true},
      {.name = "stored with both switches off: both on, not written",
       .stored = stored_settings(5000, "en", false),
       .installer = std::nullopt,
       .expect_in_force = true,
       .port = 5000,
       .language = "en",
       .service_name = "STORED-NAME",
       .copies = 3,
       .write_back = false},
      {.name = "stored port 4040 comes back as 47821",
       .stored = stored_settings(4040, "en", true),
       .installer = std::nullopt,
       .expect_in_force = true,
       .port = 47821,
       .language = "en",
       .service_name = "STORED-NAME",
       .copies = 3,
       .write_back = false},
      {.name = "stored port 4041 stays",
       .stored = stored_settings(4041, "en", true),
       .installer = std::nullopt,
       .expect_in_force = true,
       .port = 4041,
       .language = "en",
       .service_name = "STORED-NAME",
       .copies = 3,
       .write_back = false},
      {.name = "stored language in capitals with blanks is normalised, not written",
       .stored = stored_settings(47821, "  INDONESIAN ", true),
       .installer = std::nullopt,
       .expect_in_force = true,
       .port = 47821,
       .language = "id",
       .service_name = "STORED-NAME",
       .copies = 3,
       .write_back = false},
      {.name = "stored language in is Indonesian",
       .stored = stored_settings(47821, "in", true),
       .installer = std::nullopt,
       .expect_in_force = true,
       .port = 47821,
       .language = "id",
       .service_name = "STORED-NAME",
       .copies = 3,
       .write_back = false},
      {.name = "an unknown stored language becomes en",
       .stored = stored_settings(47821, "fr", true),
       .installer = std::nullopt,
       .expect_in_force = true,
       .port = 47821,
       .language = "en",
       .service_name = "STORED-NAME",
       .copies = 3,
       .write_back = false},
      {.name = "installer language wins over the stored one, flags and port rule still apply, written",
       .stored = stored_settings(4040, "id", false),
       .installer = "en",
       .expect_in_force = true,
       .port = 47821,
       .language = "en",
       .service_name = "STORED-NAME",
       .copies = 3,
       .write_back = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // THIS-PC is the name for settings built from defaults, so it may appear only in the row with
    // an installer language and nothing stored.
    const auto settled = settle_settings_at_start(c.stored, c.installer, "THIS-PC");
    EXPECT_EQ(settled.write_back, c.write_back);
    // This must be an ASSERT because the optional is dereferenced below. A mismatch leaves the
    // whole test, so the rows after it do not run.
    ASSERT_EQ(settled.in_force.has_value(), c.expect_in_force);
    // With nothing in force there are no settings to read, so such a row ends here, after its
    // write_back check.
    if (!c.expect_in_force) continue;
    const auto& s = *settled.in_force;
    // Both switches must be on in every row that reaches this point, including the rows that
    // stored them off, so the table has no column for them.
    EXPECT_TRUE(s.auto_start_server);
    EXPECT_TRUE(s.enable_mdns);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.language, c.language);
    EXPECT_EQ(s.mdns_service_name, c.service_name);
    EXPECT_EQ(s.default_copies, c.copies);
  }
}

// The flag means Indonesian: false gives the English text, true the Indonesian one.
TEST(SettingsAtStartTest, FirstActivityEntrySpeaksTheLanguageInForce) {
  EXPECT_EQ(ready_to_print_text(false), "Ready to print");
  EXPECT_EQ(ready_to_print_text(true), "Siap mencetak");
}

}  // namespace
}  // namespace tavrin::app
