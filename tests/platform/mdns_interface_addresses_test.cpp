#include "platform/mdns_interface_addresses.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string>

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

sockaddr_storage address_of(const std::string& text) {
  sockaddr_storage storage{};
  if (text.find(':') == std::string::npos) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
    ipv4.sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &ipv4.sin_addr), 1) << text;
  } else {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(storage);
    ipv6.sin6_family = AF_INET6;
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &ipv6.sin6_addr), 1) << text;
  }
  return storage;
}

TEST(IsPublishableAddress, NeverGivesALoopbackOrAnInterfaceWithoutMulticast) {
  constexpr unsigned Lan = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;
  struct Case {
    const char* what;
    unsigned flags;
    std::string address;
    bool publishable;
  };
  const Case cases[] = {
      {"a LAN address", Lan, "192.168.1.20", true},
      {"a link-local IPv4 address", Lan, "169.254.10.1", true},
      {"a global IPv6 address", Lan, "2001:db8::20", true},
      {"a link-local IPv6 address", Lan, "fe80::1", true},
      {"the loopback interface", IFF_UP | IFF_LOOPBACK | IFF_RUNNING, "127.0.0.1", false},
      {"a loopback address on a LAN interface", Lan, "127.0.1.1", false},
      {"the IPv6 loopback on a LAN interface", Lan, "::1", false},
      {"an unspecified address", Lan, "0.0.0.0", false},
      {"an unspecified IPv6 address", Lan, "::", false},
      {"an IPv4-mapped IPv6 address", Lan, "::ffff:192.168.1.20", false},
      {"an interface that is down", Lan & ~static_cast<unsigned>(IFF_UP), "192.168.1.20", false},
      {"an interface without multicast", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT, "10.8.0.2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto storage = address_of(c.address);
    EXPECT_EQ(is_publishable_address(c.flags, reinterpret_cast<const sockaddr*>(&storage)), c.publishable);
  }
  EXPECT_FALSE(is_publishable_address(Lan, nullptr));
}

TEST(PublishableAddresses, HoldNoLoopbackAddressOfThisHost) {
  for (const auto& address : publishable_addresses()) {
    EXPECT_NE(address.interface_index, 0u);
    if (address.family == AF_INET) {
      EXPECT_NE(address.bytes[0], 127);
    } else {
      in6_addr ipv6{};
      static_assert(sizeof ipv6 == 16);
      std::copy(address.bytes.begin(), address.bytes.end(), reinterpret_cast<std::uint8_t*>(&ipv6));
      EXPECT_FALSE(IN6_IS_ADDR_LOOPBACK(&ipv6));
    }
  }
}

}  // namespace
}  // namespace tavrin::platform
