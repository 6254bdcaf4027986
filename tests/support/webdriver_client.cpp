/*
 * Starts a WebDriver server as a child process and drives a browser session through it with JSON
 * over HTTP on the loopback address. A caller gets a driver from start, opens a session with
 * new_session, and then uses the element and script commands. These pass through in_session, which
 * adds the session id, to call, which does the transfer and unwraps the answer. Failures of the
 * transfer or the driver come back as Err values. Destruction ends an open session first and then
 * kills the driver's process group.
 */
#include "support/webdriver_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "support/string_pointers.h"
#include "support/unused_port.h"
#include "support/wait_for.h"

namespace tavrin::testing {

namespace {

using namespace std::chrono_literals;

// The key under which W3C WebDriver names an element reference.
constexpr std::string_view ElementKey = "element-6066-11e4-a52e-4f735466cecf";
// A port held by another program when the driver binds it makes the driver exit: a few tries.
constexpr int StartAttempts = 5;

// The driver in a new process group, its output appended to the log.
Result<pid_t> spawn_driver(const WebDriverOptions& options, std::uint16_t port) {
  // Both vectors must outlive the spawn, since argv and env only point into their strings. The
  // driver gets exactly options.environment and inherits no variables from the test.
  std::vector<std::string> argv_text{options.driver.string(), "--port=" + std::to_string(port)};
  std::vector<std::string> env_text = options.environment;
  auto argv = pointers_to(argv_text);
  auto env = pointers_to(env_text);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = options.log.empty() ? std::string("/dev/null") : options.log.string();
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 means a new group whose id is the child's own pid; the destructor relies on this when
  // it signals -pid_.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself rather than setting errno, and unlike posix_spawnp
  // it does not search PATH.
  const int failed = posix_spawn(&pid, argv_text[0].c_str(), &actions, &attributes, argv.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return Err{"cannot start " + argv_text[0] + ": " + std::generic_category().message(failed)};
  return pid;
}

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than the one received would make it abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Turns {"value": {"error": "no such element", "message": "x"}} into "no such element: x"; an
// answer of another shape is given whole.
std::string describe(const nlohmann::json& answer) {
  const auto value = answer.find("value");
  if (value == answer.end() || !value->is_object() || !value->contains("error")) return answer.dump();
  return value->value("error", "") + ": " + value->value("message", "");
}

}  // namespace

// Only a driver that ended by itself is retried, on a newly chosen port. A failed spawn or a
// driver that never gets ready returns at once.
Result<std::unique_ptr<WebDriver>> WebDriver::start(const WebDriverOptions& options) {
  std::string failures;
  for (int attempt = 0; attempt < StartAttempts; ++attempt) {
    const std::uint16_t port = unused_port();
    auto pid = spawn_driver(options, port);
    if (!pid) return Err{pid.error()};
    // Owning the process from here on means that the early return below also kills and reaps it.
    std::unique_ptr<WebDriver> driver(new WebDriver(*pid, port));
    bool ended = false;
    const bool ready = wait_for(
        [&] {
          // True here only stops the waiting; `ended` tells this case from readiness. waitpid
          // gives 0 while the driver runs, and its pid once, when it is reaped.
          if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
            ended = true;
            return true;
          }
          // Until the driver listens, the call fails and counts as not ready. The deadline is
          // checked between polls, so a slow call can overrun it by up to 5 seconds.
          auto status = driver->call("GET", "/status", nullptr, 5s);
          return status && status->value("ready", false);
        },
        30s);
    if (ended) {
      // The process is reaped already and its pid may be reused, so the destructor must not signal
      // or wait for it.
      driver->pid_ = 0;
      failures += "the driver on port " + std::to_string(port) + " ended at start; ";
      continue;
    }
    if (!ready) return Err{"the driver did not become ready on port " + std::to_string(port)};
    return driver;
  }
  return Err{failures};
}

WebDriver::~WebDriver() {
  try {
    if (!session_.empty()) static_cast<void>(delete_session());
  } catch (...) {
    // The driver's group is killed below all the same.
  }
  // The negative pid addresses the whole group, so children of the driver that stayed in it end
  // too. waitpid then collects the driver itself.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Sends one request and returns the "value" member of the answer: {"value": {"ready": true}} gives
// {"ready": true}, and a missing member gives null. Anything but status 200 with a JSON object is
// an Err.
Result<nlohmann::json> WebDriver::call(const char* method, const std::string& path, const nlohmann::json* body,
                                       std::chrono::seconds timeout) const {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Err{std::string("curl_easy_init failed")};
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  const std::string payload = body != nullptr ? body->dump() : std::string();
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method);
  // Keeps proxy settings in the test's environment from diverting requests meant for the local
  // driver.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout.count());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
  if (body != nullptr) {
    // libcurl does not copy these bytes, so payload has to live until the transfer is done; the
    // same holds for the header list, freed only after it.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  const CURLcode code = curl_easy_perform(curl.get());
  curl_slist_free_all(headers);
  if (code != CURLE_OK) return Err{std::string(method) + " " + path + ": " + curl_easy_strerror(code)};
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  auto answer = nlohmann::json::parse(received, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded() || !answer.is_object()) {
    return Err{std::string(method) + " " + path + " answered " + std::to_string(status) + ": " + received};
  }
  if (status != 200) return Err{std::string(method) + " " + path + " answered " + describe(answer)};
  return answer.value("value", nlohmann::json());
}

// The path is empty or starts with a slash: with session "abc", "" addresses /session/abc and
// "/element" addresses /session/abc/element.
Result<nlohmann::json> WebDriver::in_session(const char* method, const std::string& path,
                                             const nlohmann::json* body) const {
  if (session_.empty()) return Err{std::string("no session")};
  return call(method, "/session/" + session_ + path, body, 60s);
}

Status WebDriver::new_session(const std::filesystem::path& binary, const std::vector<std::string>& args) {
  if (!session_.empty()) return Err{std::string("a session is open already")};
  // nlohmann::json reads a list of pairs that start with a string as an object, so the brace depth
  // decides the shape: capabilities, alwaysMatch, browser options, then binary and args.
  const nlohmann::json request = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary.string()}, {"args", args}}}}}}}};
  auto answer = call("POST", "/session", &request, 120s);
  if (!answer) return Err{answer.error()};
  const auto id = answer->find("sessionId");
  if (id == answer->end() || !id->is_string()) return Err{"no session id in " + answer->dump()};
  session_ = id->get<std::string>();
  return {};
}

Status WebDriver::delete_session() {
  if (session_.empty()) return {};
  auto answer = in_session("DELETE", "", nullptr);
  // Cleared whether or not the request succeeded, so the destructor does not repeat a failed
  // delete and new_session may be called again.
  session_.clear();
  if (!answer) return Err{answer.error()};
  return {};
}

// The script is a function body: it needs its own return statement to give a value, and sees args
// as its arguments.
Result<nlohmann::json> WebDriver::execute(const std::string& script, const nlohmann::json& args) {
  const nlohmann::json request = {{"script", script}, {"args", args}};
  return in_session("POST", "/execute/sync", &request);
}

// Here the driver adds a callback as the script's last argument, and the answer comes when the
// script calls it.
Result<nlohmann::json> WebDriver::execute_async(const std::string& script, const nlohmann::json& args) {
  const nlohmann::json request = {{"script", script}, {"args", args}};
  return in_session("POST", "/execute/async", &request);
}

// Returns the reference that click and text take. When nothing matches, the driver answers with an
// error, so the result is an Err.
Result<std::string> WebDriver::find(const std::string& css) {
  const nlohmann::json request = {{"using", "css selector"}, {"value", css}};
  auto answer = in_session("POST", "/element", &request);
  if (!answer) return Err{answer.error()};
  const auto id = answer->find(ElementKey);
  if (id == answer->end() || !id->is_string()) return Err{"no element reference in " + answer->dump()};
  return id->get<std::string>();
}

// Unlike find, no match is a success with an empty list.
Result<std::vector<std::string>> WebDriver::find_all(const std::string& css) {
  const nlohmann::json request = {{"using", "css selector"}, {"value", css}};
  auto answer = in_session("POST", "/elements", &request);
  if (!answer) return Err{answer.error()};
  if (!answer->is_array()) return Err{"no element list in " + answer->dump()};
  std::vector<std::string> elements;
  for (const auto& element : *answer) elements.push_back(element.value(std::string(ElementKey), ""));
  return elements;
}

Status WebDriver::click(const std::string& element) {
  // A WebDriver POST needs a JSON object as its body even without parameters; a default json value
  // would be sent as null.
  const nlohmann::json request = nlohmann::json::object();
  auto answer = in_session("POST", "/element/" + element + "/click", &request);
  if (!answer) return Err{answer.error()};
  return {};
}

Result<std::string> WebDriver::text(const std::string& element) {
  auto answer = in_session("GET", "/element/" + element + "/text", nullptr);
  if (!answer) return Err{answer.error()};
  if (!answer->is_string()) return Err{"no text in " + answer->dump()};
  return answer->get<std::string>();
}

}  // namespace tavrin::testing
