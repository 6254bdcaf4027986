/*
 * Operates the real program's page through a WebDriver session, over a data folder of its own.
 * seed fills the store under home_, then open starts the driver, lets it launch the program and
 * waits for the UI. invoke and texts go through driver_, so they need an open that succeeded,
 * while wait_exit and logs only read files under home_. upload_photo stands apart and posts to the
 * program's HTTP port with curl.
 */
#include "shell/driven_page.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "integration/child_process.h"
#include "support/child_environment.h"
#include "support/seeded_store.h"
#include "support/wait_for.h"

namespace tavrin::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty text, so logs can be asked for at any stage.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Settles with {ok, value} or {ok: false, error}: a rejected call is a value here, not a script error.
constexpr const char* InvokeScript = R"js(
  const done = arguments[arguments.length - 1];
  const bridge = window.__TAVRIN_BRIDGE__;
  if (!bridge) {
    done({ ok: false, error: 'the page has no bridge' });
    return;
  }
  bridge.invoke(arguments[0], arguments[1]).then(
    (value) => done({ ok: true, value: value === undefined ? null : value }),
    (error) => done({ ok: false, error: String(error) }));
)js";

}  // namespace

// The folder has to exist before seed puts queue.db into it.
DrivenPage::DrivenPage() { fs::create_directories(home_ / "data" / "tavrinprint-assistant"); }

Status DrivenPage::seed(const std::vector<model::ConfiguredPrinter>& printers,
                        const state::AppSettings& settings) const {
  return seed_store(home_ / "data" / "tavrinprint-assistant" / "queue.db", printers, settings);
}

Status DrivenPage::open() {
  // The driver passes its own environment on to the program it launches.
  WebDriverOptions options;
  // TAVRIN_DRIVEN_LOG names program.log, the file that logs prints; wait_exit looks for the same
  // name with ".exit" added.
  options.environment = child_environment(
      {"HOME=" + home_.path().string(), "XDG_DATA_HOME=" + (home_ / "data").string(),
       "COMPUTERNAME=" + std::string(DrivenComputerName), "TAVRIN_MDNS=off",
       "TAVRIN_BRIDGE_CERT_URL=http://127.0.0.1:1/", std::string("TAVRIN_DRIVEN_PROGRAM=") + TAVRIN_DESKTOP_PROGRAM,
       "TAVRIN_DRIVEN_LOG=" + (home_ / "program.log").string()},
      {"APPDATA", "TAVRIN_QUEUE_DB_PATH"});
  options.log = home_ / "driver.log";

  auto started = WebDriver::start(options);
  if (!started) return Err{started.error()};
  // Kept before the session is requested, so the driver still belongs to this object if that step
  // fails.
  driver_ = std::move(*started);
  if (auto session = driver_->new_session(TAVRIN_DRIVEN_PROGRAM_SCRIPT, {"--automation"}); !session) {
    return Err{session.error()};
  }
  std::string last_error;
  const bool loaded = wait_for(
      [&] {
        auto found = driver_->execute("return document.querySelector('nav[role=\"tablist\"]') !== null;");
        // A script error while the page is still loading is not final: it is remembered for the
        // message and the question is asked again until the deadline.
        if (!found) last_error = found.error();
        return found && *found == true;
      },
      60s);
  if (!loaded) return Err{"the UI did not load: " + last_error};
  return {};
}

// Fails in two ways: the driver could not run the script, or the script settled with ok false
// because the command was rejected or the page has no bridge. A command that returns nothing
// succeeds with JSON null.
Result<nlohmann::json> DrivenPage::invoke(const std::string& command, const nlohmann::json& args) {
  auto answer = driver_->execute_async(InvokeScript, nlohmann::json::array({command, args}));
  if (!answer) return Err{answer.error()};
  // The object check comes first because value() throws on any other JSON type; an object without
  // "ok" counts as a failure.
  if (!answer->is_object() || !answer->value("ok", false)) {
    // Prefers the page's own error text and falls back to the whole answer as JSON, so the caller
    // has something to read.
    return Err{answer->is_object() ? answer->value("error", answer->dump()) : answer->dump()};
  }
  return answer->value("value", nlohmann::json());
}

Result<std::vector<std::string>> DrivenPage::texts(const std::string& css) {
  // The selector travels as a script argument, so quotes inside it need no escaping. No match
  // gives an empty list, not an error.
  auto answer = driver_->execute("return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent);",
                                 nlohmann::json::array({css}));
  if (!answer) return Err{answer.error()};
  if (!answer->is_array()) return Err{"no list of texts: " + answer->dump()};
  return answer->get<std::vector<std::string>>();
}

// nullopt means either that the status file did not appear in time or that it does not start with
// a number.
std::optional<int> DrivenPage::wait_exit(std::chrono::milliseconds deadline) {
  const fs::path status_file = home_ / "program.log.exit";
  if (!wait_for([&] { return fs::exists(status_file); }, deadline)) return std::nullopt;
  const std::string text = read_text(status_file);
  int status = -1;
  // Parsing stops at the first character that is not a digit, so "0" followed by a newline still
  // gives 0.
  if (std::from_chars(text.data(), text.data() + text.size(), status).ec != std::errc{}) return std::nullopt;
  return status;
}

std::string DrivenPage::logs() const {
  return "--- program\n" + read_text(home_ / "program.log") + "--- driver\n" + read_text(home_ / "driver.log");
}

// Returns the HTTP status and the body, or status 0 with a description when curl itself failed. An
// HTTP error such as 404 is not a curl failure here and comes back as its status. curl's limit of
// 60 seconds lies below the 90 for the process, so curl gets to report a timeout itself.
std::pair<int, std::string> upload_photo(std::uint16_t port, const fs::path& photo, const fs::path& log) {
  // The status code last, on a line of its own; no proxy of the machine between the test and the program.
  auto outcome = run_to_end(
      {"curl", "-sS", "--noproxy", "*", "--max-time", "60", "-w", "\n%{http_code}\n", "-F",
       "file=@" + photo.string() + ";type=image/jpeg", "http://127.0.0.1:" + std::to_string(port) + "/print"},
      log, 90s);
  // For the body "ok" the output is "ok", newline, "200", newline. Without the final newline, the
  // last one left separates body from status, whatever line breaks the body has itself.
  if (!outcome.output.empty() && outcome.output.back() == '\n') outcome.output.pop_back();
  const auto newline = outcome.output.rfind('\n');
  if (outcome.exit_code != 0 || newline == std::string::npos) {
    return {0, "curl ended with " + std::to_string(outcome.exit_code) + ": " + outcome.output};
  }
  int status = 0;
  const auto code = std::string_view(outcome.output).substr(newline + 1);
  if (std::from_chars(code.data(), code.data() + code.size(), status).ec != std::errc{}) status = 0;
  return {status, outcome.output.substr(0, newline)};
}

}  // namespace tavrin::testing
