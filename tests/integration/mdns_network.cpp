/*
 * Builds a small LAN from two network namespaces joined by a veth pair: the bridge side gets a
 * private message bus and an avahi-daemon, the booth side runs the mDNS clients. create() clears
 * what dead test processes left, then makes, links and configures the namespaces. start_bus() has
 * to come before start_avahi(), whose daemon connects to that bus. Names carry the process id, so
 * test processes can run side by side and leftovers can be traced to their owner. Child processes
 * log into one folder, which the error texts and daemon_logs() read back.
 */
#include "integration/mdns_network.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/unique_fd.h"
#include "support/wait_for.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

// Starts the names of the namespaces and of the bus socket. remove_stale_namespaces() recognises
// its own by it and expects the process id right behind it, so the constructor must keep that
// form.
constexpr std::string_view NamespacePrefix = "tavrin-mdns-";
constexpr std::chrono::seconds BusStartLimit{10};
constexpr std::chrono::seconds AvahiStartLimit{20};

// Gives an empty text when the file cannot be opened, so a log can be polled before its process
// has created it.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before a child
// process is started to read it.
void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// Connects for real, because a socket file alone does not show that anyone is listening behind it.
bool accepts_connections(const std::filesystem::path& socket_path) {
  base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto path = socket_path.string();
  // The path needs room for its closing zero, which the copy below includes. On Linux the field
  // has 108 bytes, so 107 characters are the most that fit.
  if (socket.get() < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// This process is never among them: its main thread stays in its own namespace.
void kill_everything_in(const std::string& name, const std::filesystem::path& log) {
  for (const auto& word : words_of(run_to_end({"ip", "netns", "pids", name}, log).output)) {
    const auto pid = static_cast<pid_t>(std::stol(word));
    // SIGKILL also ends a process held by SIGSTOP, which is how a test may leave the avahi-daemon.
    if (pid != ::getpid()) ::kill(pid, SIGKILL);
  }
}

// A killed process whose parent has not reaped it yet counts as gone.
bool is_alive(const std::string& pid) {
  // Without such a process the file does not open, the loop reads nothing and the answer is false.
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    // "State: Z (zombie)" gives false, "State: S (sleeping)" gives true.
    if (line.starts_with("State:")) return line.find('Z') == std::string::npos;
  }
  return false;
}

// Deletes the namespaces of test processes that are gone, with whatever still runs in them.
void remove_stale_namespaces(const std::filesystem::path& log) {
  std::istringstream listing(run_to_end({"ip", "netns", "list"}, log).output);
  for (std::string line; std::getline(listing, line);) {
    // A line may read "name (id: 0)" or hold the name alone. Without a space find() gives npos and
    // the whole line is taken.
    const auto name = line.substr(0, line.find(' '));
    if (!name.starts_with(NamespacePrefix)) continue;
    // Cuts the process id out of the name. In "tavrin-mdns-4711-bridge" the prefix is 12
    // characters long and the next hyphen is at 16, which leaves the 4 characters "4711".
    const auto owner =
        name.substr(NamespacePrefix.size(), name.find('-', NamespacePrefix.size()) - NamespacePrefix.size());
    // The owner may be another test process running at this moment, whose network must be left
    // alone.
    if (is_alive(owner)) continue;
    // Has to come before the delete: the processes are looked up by the namespace's name, and
    // deleting that name would not end them.
    kill_everything_in(name, log);
    static_cast<void>(run_to_end({"ip", "netns", "delete", name}, log));
    // Both namespaces of one owner lead to this file. The second removal finds nothing, which is
    // no error.
    std::filesystem::remove(std::filesystem::temp_directory_path() / (std::string(NamespacePrefix) + owner + ".bus"));
  }
}

// The policy lets every user own names, call methods and receive messages, so the avahi-daemon can
// claim its name here without the policy files of the host.
std::string bus_configuration(const std::filesystem::path& socket_path) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
         socket_path.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

// Ties the daemon to the veth link and to IPv4. D-Bus has to be enabled, since the announcer
// reaches the daemon through it.
std::string avahi_configuration(const std::string& link) {
  return std::string("[server]\nhost-name=") + MdnsTestNetwork::DaemonHostName +
         "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + link +
         "\nenable-dbus=yes\n\n[wide-area]\nenable-wide-area=no\n\n[publish]\npublish-hinfo=no\n"
         "publish-workstation=no\n";
}

}  // namespace

// setns moves only the calling thread, so the entry must be destroyed on the thread that created
// it. The descriptor is needed for the way back and is closed last.
NetworkNamespaceEntry::~NetworkNamespaceEntry() {
  ::setns(original_, CLONE_NEWNET);
  ::close(original_);
}

MdnsTestNetwork::MdnsTestNetwork() {
  const auto pid = std::to_string(::getpid());
  bridge_namespace_ = std::string(NamespacePrefix) + pid + "-bridge";
  booth_namespace_ = std::string(NamespacePrefix) + pid + "-booth";
  // Linux allows 15 characters for the name of an interface, hence the short prefix: process id
  // 4711 gives "tvmb4711".
  bridge_link_ = "tvmb" + pid;
  booth_link_ = "tvmc" + pid;
  bus_socket_ = std::filesystem::temp_directory_path() / (std::string(NamespacePrefix) + pid + ".bus");
}

// The flag in a Failure separates a machine that cannot do this (true, the tests skip) from a
// setup that went wrong (false, the tests fail).
Result<std::unique_ptr<MdnsTestNetwork>, MdnsTestNetwork::Failure> MdnsTestNetwork::create() {
  if (::geteuid() != 0) return Err{Failure{true, "making network namespaces needs root"}};
  // Owned from here on, so each early return below runs the destructor and removes whatever has
  // been made by then.
  std::unique_ptr<MdnsTestNetwork> network(new MdnsTestNetwork());
  const auto log = network->folder_ / "ip.log";
  remove_stale_namespaces(log);
  if (auto made = network->run({"ip", "netns", "add", network->bridge_namespace_}); !made) {
    return Err{Failure{true, "network namespaces cannot be made here: " + made.error()}};
  }
  if (auto linked = network->link(); !linked) {
    return Err{Failure{true, "network namespaces cannot be linked here: " + linked.error()}};
  }
  // Once namespaces and link exist the machine has shown that it can do this, so a failure from
  // here on is a real one.
  if (auto configured = network->configure(); !configured) return Err{Failure{false, configured.error()}};
  return network;
}

// Needs the bridge's namespace, which create() has made before. Each end of the pair is created
// directly inside its namespace, so neither appears among the host's interfaces.
Status MdnsTestNetwork::link() {
  if (auto made = run({"ip", "netns", "add", booth_namespace_}); !made) return made;
  return run({"ip", "link", "add", bridge_link_, "netns", bridge_namespace_, "type", "veth", "peer", "name",
              booth_link_, "netns", booth_namespace_});
}

Status MdnsTestNetwork::configure() {
  // A new namespace starts with its loopback interface down, so that is brought up along with the
  // link on both sides. The first failing step ends the setup.
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "-n", bridge_namespace_, "address", "add", std::string(BridgeAddress) + "/24", "dev", bridge_link_},
      {"ip", "-n", booth_namespace_, "address", "add", std::string(BoothAddress) + "/24", "dev", booth_link_},
      {"ip", "-n", bridge_namespace_, "link", "set", "lo", "up"},
      {"ip", "-n", booth_namespace_, "link", "set", "lo", "up"},
      {"ip", "-n", bridge_namespace_, "link", "set", bridge_link_, "up"},
      {"ip", "-n", booth_namespace_, "link", "set", booth_link_, "up"},
  };
  for (const auto& step : steps) {
    if (auto done = run(step); !done) return done;
  }
  return {};
}

Status MdnsTestNetwork::add_bridge_address(const std::string& address) const {
  return run({"ip", "-n", bridge_namespace_, "address", "add", address, "dev", bridge_link_});
}

Status MdnsTestNetwork::remove_bridge_address(const std::string& address) const {
  return run({"ip", "-n", bridge_namespace_, "address", "delete", address, "dev", bridge_link_});
}

MdnsTestNetwork::~MdnsTestNetwork() {
  // The daemon goes before the bus it is connected to.
  avahi_.reset();
  bus_.reset();
  std::filesystem::remove(bus_socket_);
  const auto log = folder_ / "ip.log";
  for (const auto& name : {bridge_namespace_, booth_namespace_}) {
    kill_everything_in(name, log);
    // Results are ignored, because after an early failure in create() one or both namespaces may
    // not exist.
    static_cast<void>(run_to_end({"ip", "netns", "delete", name}, log));
  }
}

// Turns a failed command into a text with its words, its exit code and the log, such as "ip netns
// add x failed (1): " and what ip printed.
Status MdnsTestNetwork::run(const std::vector<std::string>& argv) const {
  const auto outcome = run_to_end(argv, folder_ / "ip.log");
  if (outcome.exit_code == 0) return {};
  std::string command;
  for (const auto& word : argv) command += (command.empty() ? "" : " ") + word;
  return Err{command + " failed (" + std::to_string(outcome.exit_code) + "): " + read_file(folder_ / "ip.log")};
}

std::string MdnsTestNetwork::bus_address() const { return "unix:path=" + bus_socket_.string(); }

Status MdnsTestNetwork::start_bus() {
  const auto configuration = folder_ / "bus.conf";
  std::filesystem::remove(bus_socket_);
  write_file(configuration, bus_configuration(bus_socket_));
  // With --nofork the spawned process stays the daemon itself, so is_running() below speaks of the
  // bus and not of a launcher that has already ended.
  auto started = ChildProcess::spawn({{"ip", "netns", "exec", bridge_namespace_, "dbus-daemon",
                                       "--config-file=" + configuration.string(), "--nofork", "--nopidfile"},
                                      {},
                                      folder_ / "dbus.log",
                                      false});
  if (!started) return Err{started.error()};
  bus_ = std::move(*started);
  // The wait also ends when the daemon dies, so a bad start is reported at once and not after 10
  // seconds. The second check tells that ending from a successful one.
  if (!wait_for([&] { return accepts_connections(bus_socket_) || !bus_->is_running(); }, BusStartLimit) ||
      !bus_->is_running()) {
    return Err{"the message bus did not start: " + read_file(folder_ / "dbus.log")};
  }
  return {};
}

Status MdnsTestNetwork::start_avahi() {
  // A daemon of an earlier start is stopped first, so that two never compete for the same bus name
  // and link.
  if (avahi_) static_cast<void>(avahi_->stop());
  const auto configuration = folder_ / "avahi-daemon.conf";
  write_file(configuration, avahi_configuration(bridge_link_));
  // Becomes the daemon's /run. The shell below binds its first argument there, drops it and
  // replaces itself with the rest, so the child ends up as the avahi-daemon and signals sent to it
  // reach the daemon.
  const auto runtime = folder_ / "run";
  std::filesystem::create_directories(runtime);
  // Each start has a log of its own. In a shared one the startup line of an earlier daemon would
  // make the new one look ready too soon.
  const auto log = folder_ / ("avahi-" + std::to_string(++avahi_starts_) + ".log");
  // A private /run in a mount namespace of its own keeps the daemon's pid file and socket apart
  // from those of a daemon of the host.
  auto started = ChildProcess::spawn({{"ip",
                                       "netns",
                                       "exec",
                                       bridge_namespace_,
                                       "unshare",
                                       "--mount",
                                       "--propagation",
                                       "private",
                                       "--",
                                       "sh",
                                       "-c",
                                       "mount --bind \"$1\" /run && shift && exec \"$@\"",
                                       "sh",
                                       runtime.string(),
                                       "avahi-daemon",
                                       "--no-chroot",
                                       "--no-drop-root",
                                       "--no-rlimits",
                                       "-f",
                                       configuration.string()},
                                      {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_address()},
                                      log,
                                      false});
  if (!started) return Err{started.error()};
  avahi_ = std::move(*started);
  const auto ready = [&] { return read_file(log).find("Server startup complete") != std::string::npos; };
  // ready() is asked once more after the wait, because the wait also ends when the daemon exits. A
  // time-out and an early exit both lead to the error with the log.
  if (!wait_for([&] { return ready() || !avahi_->is_running(); }, AvahiStartLimit) || !ready()) {
    return Err{"avahi-daemon did not start: " + read_file(log)};
  }
  return {};
}

Result<std::unique_ptr<NetworkNamespaceEntry>> MdnsTestNetwork::enter_bridge_namespace() const {
  // A network namespace belongs to a thread, so the calling thread's own entry is opened;
  // /proc/self would give that of the main thread.
  const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original < 0)
    return Err{std::string("cannot open this thread's namespace: ") + std::generic_category().message(errno)};
  // Made before the switch, so the descriptor is closed on the error path too. Returning to the
  // namespace the thread is still in changes nothing.
  std::unique_ptr<NetworkNamespaceEntry> entry(new NetworkNamespaceEntry(original));
  // ip keeps a handle for each named namespace under /run/netns. Once setns has succeeded the
  // descriptor is no longer needed and may close.
  base::UniqueFd target(::open(("/run/netns/" + bridge_namespace_).c_str(), O_RDONLY | O_CLOEXEC));
  if (target.get() < 0 || ::setns(target.get(), CLONE_NEWNET) != 0) {
    return Err{std::string("cannot enter the bridge's namespace: ") + std::generic_category().message(errno)};
  }
  return entry;
}

Result<std::unique_ptr<ChildProcess>> MdnsTestNetwork::start_peer(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"ip",           "netns",          "exec",        booth_namespace_,
                                   TAVRIN_PYTHON3, TAVRIN_MDNS_PEER, "--interface", BoothAddress};
  // The caller's words follow the fixed options, so they begin with the client's own options or
  // its command, such as "resolve" and an instance name.
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The counter gives each client a separate log, which daemon_logs() then includes.
  return ChildProcess::spawn({argv, {}, folder_ / ("peer-" + std::to_string(++peers_) + ".log"), true});
}

std::string MdnsTestNetwork::daemon_logs() const {
  std::string logs;
  // The order of the files is unspecified, so each text is headed by its file name. The
  // configuration files in the same folder are passed over.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    if (entry.path().extension() != ".log") continue;
    logs += "--- " + entry.path().filename().string() + "\n" + read_file(entry.path());
  }
  return logs;
}

}  // namespace tavrin::testing
