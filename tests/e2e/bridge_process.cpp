/*
 * Runs the headless program as a child process over a temporary data folder and talks to it
 * through curl. Seeding writes the store, start() spawns the program and reads the port out of its
 * log, requests go to that port, and terminate() or kill() ends the run, after which start() may
 * follow again over the same store. The child pointer marks a run that has not been ended yet, and
 * the start counter gives each run its own log. Requests do not look at the child pointer: they
 * use the last known port, and a failed curl shows as status 0.
 */
#include "e2e/bridge_process.h"

#include <unistd.h>
#include <csignal>

#include <charconv>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/seeded_store.h"
#include "support/wait_for.h"

namespace tavrin::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The id is derived from the alias ("A" gives "printer-A"), so aliases must differ within one
// pool.
model::ConfiguredPrinter queue_printer(const std::string& alias, const std::string& queue,
                                       const std::string& paper_size) {
  model::ConfiguredPrinter printer;
  printer.id = "printer-" + alias;
  printer.alias = alias;
  printer.system_name = queue;
  printer.paper_size = paper_size;
  printer.enabled = true;
  return printer;
}

// A body that is not JSON gives a discarded value instead of an exception. Test it with is_array()
// or the like first, since value() throws on anything but an object.
nlohmann::json HttpAnswer::json() const { return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false); }

// The folder has to exist before seed() puts the store in it; start() passes its parent as
// XDG_DATA_HOME.
BridgeProcess::BridgeProcess() { fs::create_directories(data_.path() / "tavrinprint-assistant"); }

fs::path BridgeProcess::store_path() const { return data_.path() / "tavrinprint-assistant" / "queue.db"; }

Status BridgeProcess::seed(const std::vector<model::ConfiguredPrinter>& printers,
                           const state::AppSettings& settings) const {
  return seed_store(store_path(), printers, settings);
}

// Numbered by start, so after a restart log_text() holds the new run only and start() cannot match
// the port line of an earlier one.
fs::path BridgeProcess::log() const { return data_.path() / ("bridge-" + std::to_string(starts_) + ".log"); }

std::string BridgeProcess::log_text() const {
  std::ifstream in(log());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Result<std::uint16_t> BridgeProcess::start() {
  // A program that exited by itself still counts as running here until terminate() or kill() has
  // dropped it.
  if (child_) return Err{std::string("the bridge is already running")};
  ++starts_;
  // env(1) sets the variables in place, where appending to this process's environment would leave
  // an earlier value of the same name in front.
  ChildProcess::Options options;
  // The two -u options drop values inherited from the machine, which would otherwise reach the
  // program.
  options.argv = {"/usr/bin/env",
                  "-u",
                  "APPDATA",
                  "-u",
                  "TAVRIN_QUEUE_DB_PATH",
                  "XDG_DATA_HOME=" + data_.path().string(),
                  "TAVRIN_MDNS=off",
                  "TAVRIN_BRIDGE_CERT_URL=http://127.0.0.1:1/",
                  TAVRIN_HEADLESS};
  options.log = log();
  auto spawned = ChildProcess::spawn(options);
  if (!spawned) return Err{spawned.error()};
  child_ = std::move(*spawned);

  static const std::regex Started(R"(HTTP server started automatically on 0\.0\.0\.0:(\d+))");
  std::smatch match;
  // `match` points into this string, so it lives outside the lambda and is not changed after the
  // last search.
  std::string text;
  const bool up = wait_for(
      [&] {
        text = log_text();
        // An early exit ends the wait at once; the empty match then tells it apart from a start.
        return std::regex_search(text, match, Started) || !child_->is_running();
      },
      60s);
  if (!up || match.empty()) {
    kill();
    return Err{"the bridge did not start its HTTP listener:\n" + text};
  }
  port_ = static_cast<std::uint16_t>(std::stoul(match[1].str()));
  return port_;
}

int BridgeProcess::terminate(int signal_number) {
  if (!child_) return -1;
  child_->send(signal_number);
  // The child is dropped even when the wait runs out, so start() is possible again either way.
  const auto code = child_->wait(60s);
  child_.reset();
  return code.value_or(-1);
}

void BridgeProcess::kill() {
  if (!child_) return;
  child_->send(SIGKILL);
  // Waits for the end before dropping the child, so that a following start() does not meet the old
  // process; a killed program has no exit code worth keeping.
  static_cast<void>(child_->wait(60s));
  child_.reset();
}

namespace {

// Splits curl's output at its last line break, so the body may contain breaks of its own:
// "{}\n200\n" loses the final break and gives body "{}" and status 200. The first element of
// `argv` must be the program, as the options go in right after it.
HttpAnswer run_curl(std::vector<std::string> argv, const fs::path& log) {
  // The status code last, on a line of its own; no proxy of the machine between the test and the bridge.
  argv.insert(argv.begin() + 1, {"-sS", "--noproxy", "*", "--max-time", "60", "-w", "\n%{http_code}\n"});
  // Longer than curl's own 60 seconds, so that curl gets to report a time-out itself.
  auto outcome = run_to_end(argv, log, 90s);
  HttpAnswer answer;
  // The output comes back line by line, each with its end of line.
  if (!outcome.output.empty() && outcome.output.back() == '\n') outcome.output.pop_back();
  const auto newline = outcome.output.rfind('\n');
  // An HTTP error such as 422 is not a curl failure, so its status and body still reach the test.
  // Here the status stays 0 and the body explains why.
  if (outcome.exit_code != 0 || newline == std::string::npos) {
    answer.body = "curl ended with " + std::to_string(outcome.exit_code) + ": " + outcome.output;
    return answer;
  }
  const auto code = std::string_view(outcome.output).substr(newline + 1);
  if (std::from_chars(code.data(), code.data() + code.size(), answer.status).ec != std::errc{}) answer.status = 0;
  answer.body = outcome.output.substr(0, newline);
  return answer;
}

}  // namespace

HttpAnswer BridgeProcess::get(const std::string& path) const {
  return run_curl({"curl", "http://127.0.0.1:" + std::to_string(port_) + path}, data_.path() / "curl.log");
}

HttpAnswer BridgeProcess::upload(const fs::path& photo, const std::vector<std::string>& fields) const {
  std::vector<std::string> argv = {"curl", "-F", "file=@" + photo.string() + ";type=image/jpeg"};
  for (const auto& field : fields) {
    argv.emplace_back("-F");
    argv.push_back(field);
  }
  argv.push_back("http://127.0.0.1:" + std::to_string(port_) + "/print");
  return run_curl(argv, data_.path() / "curl.log");
}

std::optional<std::vector<nlohmann::json>> BridgeProcess::jobs() const {
  const auto answer = get("/api/queue");
  if (answer.status != 200) return std::nullopt;
  const auto list = answer.json();
  if (!list.is_array()) return std::nullopt;
  return std::vector<nlohmann::json>(list.begin(), list.end());
}

// An unreadable list counts as unsettled, but an empty one as settled, so call this after the
// uploads have been answered.
bool BridgeProcess::wait_until_settled(std::chrono::milliseconds deadline) const {
  return wait_for(
      [&] {
        const auto list = jobs();
        if (!list) return false;
        for (const auto& job : *list) {
          const auto status = job.value("status", "");
          if (status == "pending" || status == "spooling") return false;
        }
        return true;
      },
      deadline);
}

}  // namespace tavrin::testing
