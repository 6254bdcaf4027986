#include "platform/host_facts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/unique_fd.h"

namespace tavrin::platform {
namespace {

constexpr std::string_view DataFolderName = "tavrinprint-assistant";
constexpr std::string_view FallbackComputerName = "PHOTOBOOTH-PC";

// Only used to let the kernel pick the outward route; a UDP connect sends nothing.
constexpr std::string_view RouteProbeAddress = "8.8.8.8";
constexpr std::uint16_t RouteProbePort = 80;

// An environment value that can be used as text; unset and non-UTF-8 values are treated alike.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> system_host_name() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
  if (name.empty() || !base::is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string> routed_local_ipv4() {
  base::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return std::nullopt;

  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(RouteProbePort);
  if (::inet_pton(AF_INET, RouteProbeAddress.data(), &remote.sin_addr) != 1) return std::nullopt;
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) return std::nullopt;

  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  if (local.sin_family != AF_INET) return std::nullopt;

  std::array<char, INET_ADDRSTRLEN> text{};
  if (::inet_ntop(AF_INET, &local.sin_addr, text.data(), static_cast<socklen_t>(text.size())) == nullptr) {
    return std::nullopt;
  }
  return std::string(text.data());
}

// An XDG base folder must be absolute; a relative one would move with the working folder, so the
// XDG rules say to ignore it (and an empty one).
bool usable_base_folder(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

class LinuxHostFacts final : public HostFacts {
 public:
  std::string computer_name() const override {
    if (auto name = env_text("COMPUTERNAME")) return *name;
    if (auto name = env_text("HOSTNAME")) return *name;
    if (auto name = system_host_name()) return *name;
    return std::string(FallbackComputerName);
  }

  std::string local_ip() const override { return routed_local_ipv4().value_or("127.0.0.1"); }

  std::optional<std::filesystem::path> data_dir() const override {
    // APPDATA wins even when empty: the folder is then relative, as on the system it comes from.
    if (auto appdata = env_text("APPDATA")) return std::filesystem::path(*appdata) / DataFolderName;
    if (auto xdg = env_text("XDG_DATA_HOME"); xdg && usable_base_folder(*xdg)) {
      return std::filesystem::path(*xdg) / DataFolderName;
    }
    if (auto home = env_text("HOME"); home && usable_base_folder(*home)) {
      return std::filesystem::path(*home) / ".local" / "share" / DataFolderName;
    }
    return std::nullopt;
  }

  std::optional<std::string> environment(std::string_view name) const override {
    return env_text(std::string(name).c_str());
  }
};

}  // namespace

std::shared_ptr<HostFacts> make_system_host_facts() { return std::make_shared<LinuxHostFacts>(); }

}  // namespace tavrin::platform
