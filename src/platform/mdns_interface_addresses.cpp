/*
 * Lists the addresses that mDNS may publish for this host and provides a netlink socket that
 * signals when that list may have changed. publishable_addresses walks the kernel's interface
 * list, filters it through is_publishable_address and returns a sorted list without duplicates.
 * InterfaceChangeSocket only wakes its owner: drain throws the messages away unparsed, and the new
 * state comes from calling publishable_addresses again. Draining before that call means a change
 * arriving in between makes the socket readable once more.
 */
#include "platform/mdns_interface_addresses.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tavrin::platform {
namespace {

bool is_ipv4_unpublishable(const in_addr& address) {
  const auto host_order = ntohl(address.s_addr);
  return host_order == INADDR_ANY || (host_order >> 24) == IN_LOOPBACKNET;
}

bool is_ipv6_unpublishable(const in6_addr& address) {
  return IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address) || IN6_IS_ADDR_V4MAPPED(&address);
}

}  // namespace

bool is_publishable_address(unsigned interface_flags, const sockaddr* address) {
  // getifaddrs reports an interface that has no address with a null pointer.
  if (address == nullptr) return false;
  if ((interface_flags & IFF_UP) == 0 || (interface_flags & IFF_LOOPBACK) != 0 ||
      (interface_flags & IFF_MULTICAST) == 0) {
    return false;
  }
  if (address->sa_family == AF_INET) {
    return !is_ipv4_unpublishable(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    return !is_ipv6_unpublishable(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  // Other families turn up too, such as the AF_PACKET entries that carry hardware addresses.
  return false;
}

std::vector<InterfaceAddress> publishable_addresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || !is_publishable_address(entry->ifa_flags, entry->ifa_addr)) continue;
    InterfaceAddress address;
    address.interface_index = ::if_nametoindex(entry->ifa_name);
    // Index 0 means the name no longer resolves, for example because the interface vanished after
    // the list was taken.
    if (address.interface_index == 0) continue;
    address.family = entry->ifa_addr->sa_family;
    if (address.family == AF_INET) {
      const auto& ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
      // Only four bytes are written; the other twelve stay zero, so equal IPv4 addresses compare
      // equal over the whole array.
      std::memcpy(address.bytes.data(), &ipv4, sizeof ipv4);
    } else {
      const auto& ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
      std::memcpy(address.bytes.data(), &ipv6, sizeof ipv6);
    }
    found.push_back(address);
  }
  ::freeifaddrs(list);
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

Result<std::unique_ptr<InterfaceChangeSocket>> InterfaceChangeSocket::open() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return Err{std::string("cannot open a routing socket: ") + std::generic_category().message(errno)};
  // From here the object owns the descriptor, so a failed bind closes it on return.
  std::unique_ptr<InterfaceChangeSocket> socket(new InterfaceChangeSocket(fd));
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return Err{std::string("cannot listen for interface changes: ") + std::generic_category().message(errno)};
  }
  return socket;
}

void InterfaceChangeSocket::drain() const {
  std::array<char, 8192> buffer{};
  for (;;) {
    const auto got = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    // An overrun (ENOBUFS) only means that changes were missed; the addresses are read afresh anyway.
    if (got < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
    if (got <= 0) return;
  }
}

}  // namespace tavrin::platform
