#pragma once

// The real program driven over WebDriver: a data folder of the test's with its store seeded before
// the start, WebKitWebDriver launching the program (through driven_program.sh, which keeps the
// log and the exit status) with `--automation`, and the page's own bridge to call the program's
// commands as the UI does. No multicast, the certificate address on a closed loopback port.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "model/records.h"
#include "state/app_settings.h"
#include "support/temp_dir.h"
#include "support/unused_port.h"
#include "support/webdriver_client.h"

namespace tavrin::testing {

// The name the program reads as the computer's.
inline constexpr std::string_view DrivenComputerName = "FRONT-DESK-7";

class DrivenPage {
 public:
  DrivenPage();

  const std::filesystem::path& home() const { return home_.path(); }
  Status seed(const std::vector<model::ConfiguredPrinter>& printers, const state::AppSettings& settings) const;

  // Starts the driver and its session, whose browser is the program; returns once the UI has
  // loaded its state (the title bar's tabs are there).
  Status open();
  WebDriver& driver() { return *driver_; }

  // A command through the page's bridge, as the UI calls it: its answer, or the text it was
  // rejected with as the error.
  Result<nlohmann::json> invoke(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // What the elements matching `css` show, in document order.
  Result<std::vector<std::string>> texts(const std::string& css);

  // The program's exit status once it has ended by itself within the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline);
  // The program's output and the driver's, for failure messages.
  std::string logs() const;

 private:
  TempDir home_;
  std::unique_ptr<WebDriver> driver_;
};

// POSTs the photo to the program's /print as a booth does, with the curl program: the HTTP status
// (0 when none came) and the body.
std::pair<int, std::string> upload_photo(std::uint16_t port, const std::filesystem::path& photo,
                                         const std::filesystem::path& log);

}  // namespace tavrin::testing
