// The Linux host facts: the computer-name and data-folder rules over the real environment, which
// is what these tests change.

#include "platform/host_facts.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/env_guard.h"

namespace tavrin::platform {
namespace {

using testing::EnvGuard;

const std::shared_ptr<HostFacts> SystemHost = make_system_host_facts();

struct EnvCase {
  const char* name;
  std::optional<std::string> computername;
  std::optional<std::string> hostname;
  std::string expected;
};

TEST(LinuxHostFacts, ComputerNameTakesTheFirstUsableVariableAsItStands) {
  const EnvCase cases[] = {
      {"computername wins", "BOOTH-1", "kiosk", "BOOTH-1"},
      {"hostname when computername unset", std::nullopt, "kiosk", "kiosk"},
      {"empty computername is kept", "", "kiosk", ""},
      {"blanks are kept", "  BOOTH 2 ", std::nullopt, "  BOOTH 2 "},
      {"non-UTF-8 computername is skipped", "BOOTH\xff", "kiosk", "kiosk"},
      {"UTF-8 name", "K\xc3\xa4sse", std::nullopt, "K\xc3\xa4sse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env;
    c.computername ? env.set("COMPUTERNAME", *c.computername) : env.unset("COMPUTERNAME");
    c.hostname ? env.set("HOSTNAME", *c.hostname) : env.unset("HOSTNAME");
    EXPECT_EQ(SystemHost->computer_name(), c.expected);
  }
}

TEST(LinuxHostFacts, ComputerNameFallsBackToTheSystemHostNameThenTheFixedName) {
  EnvGuard env;
  env.unset("COMPUTERNAME");
  env.set("HOSTNAME", "bad\xc0\xafname");

  std::array<char, 256> buffer{};
  std::string system_name;
  if (::gethostname(buffer.data(), buffer.size() - 1) == 0) system_name = buffer.data();
  EXPECT_EQ(SystemHost->computer_name(), system_name.empty() ? "PHOTOBOOTH-PC" : system_name);
}

TEST(LinuxHostFacts, LocalIpIsDottedIpv4TextWithOrWithoutNetwork) {
  const std::string ip = SystemHost->local_ip();
  in_addr parsed{};
  EXPECT_EQ(::inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
  EXPECT_EQ(ip.find(':'), std::string::npos) << ip;
}

struct DataDirCase {
  const char* name = "";
  std::optional<std::string> appdata;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::filesystem::path> expected;
};

TEST(LinuxHostFacts, DataDirPrefersAppdataThenTheXdgDataHome) {
  const DataDirCase cases[] = {
      {"appdata set", "/srv/appdata", "/xdg", "/home/u", "/srv/appdata/tavrinprint-assistant"},
      {"appdata empty gives a relative folder", "", "/xdg", "/home/u", "tavrinprint-assistant"},
      {"xdg data home", std::nullopt, "/xdg/data", "/home/u", "/xdg/data/tavrinprint-assistant"},
      {"home when xdg unset", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/tavrinprint-assistant"},
      {"home when xdg empty", std::nullopt, "", "/home/u", "/home/u/.local/share/tavrinprint-assistant"},
      {"home when xdg relative", std::nullopt, "data", "/home/u", "/home/u/.local/share/tavrinprint-assistant"},
      {"non-UTF-8 appdata skipped", "/srv/\xfe", std::nullopt, "/home/u", "/home/u/.local/share/tavrinprint-assistant"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"only an empty home", std::nullopt, std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env;
    c.appdata ? env.set("APPDATA", *c.appdata) : env.unset("APPDATA");
    c.xdg_data_home ? env.set("XDG_DATA_HOME", *c.xdg_data_home) : env.unset("XDG_DATA_HOME");
    c.home ? env.set("HOME", *c.home) : env.unset("HOME");
    EXPECT_EQ(SystemHost->data_dir(), c.expected);
  }
}

TEST(LinuxHostFacts, EnvironmentGivesUsableTextOnly) {
  EnvGuard env;
  env.set("TAVRIN_TEST_VARIABLE", " as it stands ");
  EXPECT_EQ(SystemHost->environment("TAVRIN_TEST_VARIABLE"), " as it stands ");
  env.set("TAVRIN_TEST_VARIABLE", "not \xff text");
  EXPECT_EQ(SystemHost->environment("TAVRIN_TEST_VARIABLE"), std::nullopt);
  env.unset("TAVRIN_TEST_VARIABLE");
  EXPECT_EQ(SystemHost->environment("TAVRIN_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::platform
