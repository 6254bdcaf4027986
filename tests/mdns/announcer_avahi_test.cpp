// The announcer on the real Avahi client library, with no message bus to reach: the bridge must go
// on without mDNS, told why.

#include <string>

#include <gtest/gtest.h>

#include "mdns/announcer.h"
#include "platform/mdns_daemon.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace tavrin::mdns {
namespace {

TEST(MdnsAnnouncerOnAvahi, StartFailsWithTheReasonWhenNoDaemonCanBeReached) {
  testing::TempDir dir;
  testing::EnvGuard env;
  // The client library reads the system bus address once per process; this test is the only user.
  env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  MdnsAnnouncer announcer(platform::start_avahi_mdns_daemon);

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto started = announcer.start("Booth", 47821);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Failed to create mDNS daemon: Daemon not running");
    EXPECT_FALSE(announcer.is_running());
  }
  announcer.stop();
}

}  // namespace
}  // namespace tavrin::mdns
