/*
 * Puts together the program's configuration from constants fixed when it is built: the main
 * window, the bundle icons, the updater's endpoint and key, and the package details. Each call
 * builds a fresh value and no state is kept, so the functions can be called in any order. The
 * version text is split into three numbers on the way into the package details, and a malformed
 * one ends in an exception.
 */
#include "config/app_config.h"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "base/version.h"
#include "config/build_settings.h"

namespace tavrin::config {

namespace {

std::optional<std::uint64_t> read_number(std::string_view piece) {
  // "0" is accepted, but an empty piece and a leading zero as in "01" are refused.
  if (piece.empty() || (piece.size() > 1 && piece.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars stops at the first character that is not a digit, so "3-beta" is caught by the end
  // check; a value too large for 64 bits is caught by the error code.
  if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

MainWindowConfig main_window_config() {
  MainWindowConfig window;
  // check_call_allowed compares the calling window's label with this same constant; a different
  // label here would shut the page out of the program's own commands.
  window.label = std::string(MainWindowLabel);
  window.url = "index.html";
  window.title = std::string(ProductName);
  window.size = {1120, 740};
  window.min_size = {920, 620};
  return window;
}

}  // namespace

std::string SemanticVersion::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::array<std::uint64_t, 3> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto dot = i + 1 < numbers.size() ? text.find('.') : std::string_view::npos;
    const auto piece = text.substr(0, dot);
    const auto number = read_number(piece);
    if (!number) return std::nullopt;
    numbers[i] = *number;
    if (dot == std::string_view::npos) {
      if (i + 1 < numbers.size()) return std::nullopt;
    } else {
      text.remove_prefix(dot + 1);
    }
  }
  return SemanticVersion{numbers[0], numbers[1], numbers[2]};
}

std::string update_endpoint_template(std::string_view update_host) {
  // fmt halves doubled braces, so the four on each side leave {{target}} and {{arch}} in the text
  // as placeholders.
  return fmt::format("https://{}/updates/print-assistant/{{{{target}}}}-{{{{arch}}}}/latest.json", update_host);
}

std::string api_host() { return std::string(build::ApiHost); }

AppConfig app_config() {
  AppConfig config;
  config.product_name = std::string(ProductName);
  config.version = std::string(base::AppVersion);
  config.identifier = std::string(Identifier);
  config.main_window = main_window_config();
  config.dev_url = "http://localhost:1420/";
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  if (!build::UpdateHost.empty()) config.updater.endpoints.push_back(update_endpoint_template(build::UpdateHost));
  config.updater.pubkey = std::string(build::UpdatePublicKey);
  return config;
}

PackageInfo package_info() {
  const auto version = parse_semantic_version(base::AppVersion);
  // Fixed when the program is built; a build with a malformed version must not start.
  if (!version)
    throw std::logic_error(fmt::format("the program's version `{}` is not a semantic version", base::AppVersion));
  return PackageInfo{std::string(ProductName), *version, "Tavrin",
                     "TavrinPrint Assistant - Multi-Printer Bridge for Tavrin", std::string(PackageName)};
}

}  // namespace tavrin::config
