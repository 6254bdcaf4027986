#pragma once

// A WebDriver client for tests of the program's page: WebKitWebDriver started on a free loopback
// port in a process group of its own (the program it launches joins that group, so nothing
// outlives the client), one session whose browser is the program, scripts run in the page,
// elements found by CSS selector and clicked. Every failure comes back as a value with the
// driver's own error text.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavrin::testing {

struct WebDriverOptions {
  std::filesystem::path driver = "/usr/bin/WebKitWebDriver";
  // "NAME=value", the driver's whole environment; the program it launches inherits it.
  std::vector<std::string> environment;
  // The driver's standard output and error.
  std::filesystem::path log;
};

class WebDriver {
 public:
  // Starts the driver and waits until its /status says it is ready.
  static Result<std::unique_ptr<WebDriver>> start(const WebDriverOptions& options);
  // Ends the session and kills the driver's process group.
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // A session whose browser is `binary` started with `args`; returns once the page is reachable.
  Status new_session(const std::filesystem::path& binary, const std::vector<std::string>& args);
  Status delete_session();

  // The script's return value (a function body; `arguments` holds `args`).
  Result<nlohmann::json> execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  // The same, settled by calling the last of `arguments` with the value.
  Result<nlohmann::json> execute_async(const std::string& script, const nlohmann::json& args = nlohmann::json::array());

  // Element references by CSS selector.
  Result<std::string> find(const std::string& css);
  Result<std::vector<std::string>> find_all(const std::string& css);
  Status click(const std::string& element);
  Result<std::string> text(const std::string& element);

  std::uint16_t port() const { return port_; }

 private:
  WebDriver(pid_t pid, std::uint16_t port) : pid_(pid), port_(port) {}
  Result<nlohmann::json> call(const char* method, const std::string& path, const nlohmann::json* body,
                              std::chrono::seconds timeout) const;
  Result<nlohmann::json> in_session(const char* method, const std::string& path, const nlohmann::json* body) const;

  pid_t pid_;
  std::uint16_t port_;
  std::string session_;
};

}  // namespace tavrin::testing
