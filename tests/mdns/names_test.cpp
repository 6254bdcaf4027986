/*
 * Checks how free text becomes the two DNS names of the announcement. The instance name keeps its
 * case, inner blanks and non-ASCII letters, while the host label is reduced to lower-case ASCII
 * letters, digits and hyphens under ".local."; both are limited to 63 bytes. The last test covers
 * where the host text is taken from before it goes through the host rules.
 */
#include "mdns/names.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/env_guard.h"

namespace tavrin::mdns {
namespace {

using testing::EnvGuard;

// One row for both clean-up tables; `what` appears in the trace when a row fails.
struct NameCase {
  const char* what;
  std::string given;
  std::string expected;
};

TEST(SanitizeInstanceName, MakesOneDnsLabelOfTheServiceName) {
  const std::string letters70(70, 'a');
  // 62 ASCII bytes, then a 3-byte character over the 63-byte limit.
  const std::string euro_at_limit = std::string(62, 'b') + "\xe2\x82\xac" + "tail";
  // Trimming has to happen after the cut as well: 62 letters and a blank fill the 63 bytes, and
  // the blank left at the end must go. The limit counts bytes but may not split a character, so
  // the euro sign after 62 letters is dropped whole. Unicode blanks, here U+00A0 and U+3000, are
  // trimmed like ASCII ones.
  const NameCase cases[] = {
      {"kept as it is", "PHOTOBOOTH-PC", "PHOTOBOOTH-PC"},
      {"blanks give the default", "   ", "TavrinPrint Assistant"},
      {"empty gives the default", "", "TavrinPrint Assistant"},
      {"dots become hyphens, blanks trimmed", "Booth.PC ", "Booth-PC"},
      {"unicode blanks trimmed",
       "\xc2\xa0"
       "Booth\xe3\x80\x80",
       "Booth"},
      {"inner blanks kept", "Booth One", "Booth One"},
      {"70 letters give the first 63", letters70, std::string(63, 'a')},
      {"cut before a character across the limit", euro_at_limit, std::string(62, 'b')},
      {"non-ASCII within the limit kept", "K\xc3\xa4sse", "K\xc3\xa4sse"},
      {"a blank at the cut is trimmed", std::string(62, 'c') + " d" + std::string(10, 'e'), std::string(62, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sanitize_instance_name(c.given), c.expected);
  }
}

TEST(SanitizeHostLabel, MakesALowerCaseAsciiLabelUnderLocal) {
  // One "local" suffix is removed first, then the rest is folded: "a.local.local" leaves
  // "a.local", which becomes "a-local". The suffix is compared before lower-casing, so
  // "HOST.LOCAL" keeps its second part. A run of other characters gives a single hyphen, even when
  // it mixes the two bytes of an accented letter with a blank. Hyphens are trimmed after the cut
  // too: 62 letters and "-yz" are cut to end in a hyphen, which then goes.
  const NameCase cases[] = {
      {"computer name", "PHOTOBOOTH-PC", "photobooth-pc.local."},
      {"underscore and blank", "My_Photo Booth", "my-photo-booth.local."},
      {"only punctuation", "_-. !", "tavrin-host.local."},
      {"empty", "", "tavrin-host.local."},
      {"suffix without the final dot is not doubled", "host.local", "host.local."},
      {"suffix with the final dot is not doubled", "host.local.", "host.local."},
      {"only one suffix is removed", "a.local.local", "a-local.local."},
      {"suffix is case-sensitive", "HOST.LOCAL", "host-local.local."},
      {"runs of other characters become one hyphen", "a--b__c  d", "a-b-c-d.local."},
      {"non-ASCII letters are other characters",
       "Caf\xc3\xa9 B\xc3\xbc"
       "ro",
       "caf-b-ro.local."},
      {"hyphens trimmed at both ends", "-kiosk-", "kiosk.local."},
      {"digits kept", "Booth42", "booth42.local."},
      {"cut to 63, a hyphen at the cut trimmed", std::string(62, 'x') + "-yz", std::string(62, 'x') + ".local."},
      {"cut to 63", std::string(70, 'Q'), std::string(63, 'q') + ".local."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sanitize_host_label(c.given), c.expected);
  }
}

TEST(LocalHostName, TakesComputerNameThenHostNameThenTheFixedName) {
  struct EnvCase {
    const char* what;
    std::optional<std::string> computername;
    std::optional<std::string> hostname;
    std::string expected;
  };
  // A variable that is set wins even when it is empty: the host name "kiosk" is not tried, and the
  // empty text turns into the fixed name.
  const EnvCase cases[] = {
      {"computer name first", "My_Photo Booth", "kiosk", "my-photo-booth.local."},
      {"host name without a computer name", std::nullopt, "Kiosk.local", "kiosk.local."},
      {"neither", std::nullopt, std::nullopt, "tavrin-host.local."},
      {"a set but empty computer name counts", "", "kiosk", "tavrin-host.local."},
      {"bytes that are not UTF-8 are other characters",
       "Booth\xff\xfe"
       "1",
       std::nullopt, "booth-1.local."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvGuard env;
    // Variables a case leaves out are unset explicitly, because the machine running the tests may
    // define them itself.
    c.computername ? env.set("COMPUTERNAME", *c.computername) : env.unset("COMPUTERNAME");
    c.hostname ? env.set("HOSTNAME", *c.hostname) : env.unset("HOSTNAME");
    EXPECT_EQ(local_host_name(), c.expected);
  }
}

}  // namespace
}  // namespace tavrin::mdns
