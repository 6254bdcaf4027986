#include "commands/permissions.h"

#include <string>

#include <fmt/format.h>

#include "config/app_config.h"
#include "config/permissions.h"

namespace tavrin::commands {

namespace {

bool is_local_page(std::string_view page_url) {
  return page_url.size() > config::PageOrigin.size() && page_url.starts_with(config::PageOrigin) &&
         page_url[config::PageOrigin.size()] == '/';
}

}  // namespace

base::Result<void> check_call_allowed(std::string_view window_label, std::string_view page_url,
                                      std::string_view command) {
  const bool local = is_local_page(page_url);
  const bool allowed = command.starts_with(config::ShellCommandPrefix)
                           ? config::is_command_granted(command, window_label, local)
                           // The program's own commands need no grant, but only its own page in
                           // its own window may call them: nothing a remote page loads reaches the
                           // printers or the settings.
                           : local && window_label == config::MainWindowLabel;
  if (allowed) return {};
  return base::Err{fmt::format("Command {} not allowed by ACL", command)};
}

}  // namespace tavrin::commands
