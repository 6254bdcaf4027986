#pragma once

// The addresses under which this host can be reached on each of its network interfaces, for the
// host-name records that the mDNS daemon publishes, and a wake-up when they change.

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/socket.h>

#include "base/result.h"
#include "base/unique_fd.h"

namespace tavrin::platform {

struct InterfaceAddress {
  unsigned interface_index = 0;
  int family = AF_INET;                  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};  // network order; IPv4 uses the first four
  // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 misreads the defaulted comparison's own code
  auto operator<=>(const InterfaceAddress&) const = default;
};

// Whether an address of an interface with these flags (IFF_*) may stand for the host on that
// interface: the interface is up, not a loopback and capable of multicast (mDNS needs it), and the
// address is neither a loopback, unspecified nor an IPv4-mapped IPv6 address.
bool is_publishable_address(unsigned interface_flags, const sockaddr* address);

// Every publishable address of the host's interfaces, sorted; empty when they cannot be read.
std::vector<InterfaceAddress> publishable_addresses();

// A routing socket that becomes readable when an interface or an address comes, goes or changes.
// Reading it (drain) is all its owner does; what changed is read again with publishable_addresses.
class InterfaceChangeSocket {
 public:
  static Result<std::unique_ptr<InterfaceChangeSocket>> open();
  int fd() const { return fd_.get(); }
  // Reads what is queued without waiting.
  void drain() const;

 private:
  explicit InterfaceChangeSocket(int fd) : fd_(fd) {}
  base::UniqueFd fd_;
};

}  // namespace tavrin::platform
