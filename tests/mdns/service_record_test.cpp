/*
 * Pins the texts that clients on the network see: the TXT pairs and the names in the service
 * record.
 */
#include "mdns/service_record.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tavrin::mdns {
namespace {

TEST(BuildTxtProperties, GivesTheSevenPairsWithTheInstanceName) {
  // Comparing whole maps makes an extra pair fail as well as a missing or changed one.
  const std::map<std::string, std::string> expected = {
      {"txtversion", "1"},  {"name", "Booth One"},
      {"version", "0.1.0"}, {"endpoints", "/ping,/api/status,/api/printers,/print,/api/queue"},
      {"vendor", "Tavrin"}, {"model", "TavrinPrint Assistant"},
      {"protocol", "http"},
  };
  EXPECT_EQ(build_txt_properties("Booth One"), expected);
}

TEST(BuildServiceRecord, NamesTheInstanceUnderTheBridgeServiceType) {
  // The builder gets names that are already clean and must pass them on unchanged.
  const auto record = build_service_record("PHOTOBOOTH-PC", "photobooth-pc.local.", 47821);
  EXPECT_EQ(record.service_type, "_tavrinprint-assistant._tcp.local.");
  EXPECT_EQ(record.full_name(), "PHOTOBOOTH-PC._tavrinprint-assistant._tcp.local.");
  EXPECT_EQ(record.host_name, "photobooth-pc.local.");
  EXPECT_EQ(record.port, 47821);
  // The TXT name must be the same instance name that full_name starts with.
  EXPECT_EQ(record.txt, build_txt_properties("PHOTOBOOTH-PC"));
}

}  // namespace
}  // namespace tavrin::mdns
