#include "platform/mdns_service_check.h"

#include <string>

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

MdnsService bridge_record() {
  MdnsService record;
  record.service_type = "_tavrinprint-assistant._tcp.local.";
  record.instance_name = "Booth One";
  record.host_name = "photobooth-pc.local.";
  record.port = 47821;
  record.txt = {{"txtversion", "1"}, {"name", "Booth One"}};
  return record;
}

TEST(CheckMdnsService, RefusesWhatTheDaemonWouldRefuse) {
  struct Case {
    const char* what;
    void (*change)(MdnsService&);
    std::size_t limit;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"the bridge record under the raised limit", [](MdnsService&) {}, 30, ""},
      {"a 21-character service name under the usual limit", [](MdnsService&) {}, 15,
       "Invalid service type: its service name is longer than 15 characters"},
      {"a service name at the limit", [](MdnsService& r) { r.service_type = "_abcdefghijklmno._udp.local."; }, 15, ""},
      {"no protocol label", [](MdnsService& r) { r.service_type = "_tavrin.local."; }, 30, "Invalid service type"},
      {"an unknown protocol", [](MdnsService& r) { r.service_type = "_tavrin._sctp.local."; }, 30,
       "Invalid service type"},
      {"no domain", [](MdnsService& r) { r.service_type = "_tavrin._tcp."; }, 30, "Invalid service type"},
      {"an empty instance", [](MdnsService& r) { r.instance_name.clear(); }, 30, "Invalid service name"},
      {"an instance of 64 bytes", [](MdnsService& r) { r.instance_name = std::string(64, 'a'); }, 30,
       "Invalid service name"},
      {"an instance of 63 bytes", [](MdnsService& r) { r.instance_name = std::string(63, 'a'); }, 30, ""},
      {"an instance that is not UTF-8", [](MdnsService& r) { r.instance_name = "Booth\xff"; }, 30,
       "Invalid service name"},
      {"a host name of one label", [](MdnsService& r) { r.host_name = "photobooth-pc."; }, 30, "Invalid host name"},
      {"a host name that is not UTF-8", [](MdnsService& r) { r.host_name = "booth\xc0.local."; }, 30,
       "Invalid host name"},
      {"an empty TXT key", [](MdnsService& r) { r.txt[""] = "x"; }, 30, "Invalid TXT key \"\""},
      {"a TXT key with =", [](MdnsService& r) { r.txt["a=b"] = "x"; }, 30, "Invalid TXT key \"a=b\""},
      {"a TXT key with a control character", [](MdnsService& r) { r.txt["a\tb"] = "x"; }, 30,
       "Invalid TXT key \"a\tb\""},
      {"a TXT entry of 255 bytes", [](MdnsService& r) { r.txt["k"] = std::string(253, 'v'); }, 30, ""},
      {"a TXT entry of 256 bytes", [](MdnsService& r) { r.txt["k"] = std::string(254, 'v'); }, 30,
       "TXT entry \"k\" is longer than 255 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = bridge_record();
    c.change(record);
    const auto checked = check_mdns_service(record, c.limit);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(CheckServiceNameLenMax, KeepsTheNameWithinOneDnsLabel) {
  EXPECT_TRUE(check_service_name_len_max(1));
  EXPECT_TRUE(check_service_name_len_max(30));
  EXPECT_TRUE(check_service_name_len_max(63));
  EXPECT_FALSE(check_service_name_len_max(0));
  EXPECT_FALSE(check_service_name_len_max(64));
}

TEST(SplitServiceType, GivesTheTypeAndTheDomainAsTheDaemonTakesThem) {
  const auto parts = split_service_type("_tavrinprint-assistant._tcp.local.");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->type, "_tavrinprint-assistant._tcp");
  EXPECT_EQ(parts->domain, "local");
}

}  // namespace
}  // namespace tavrin::platform
