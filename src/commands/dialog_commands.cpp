// The printer and print dialogs are not part of this build yet: each command decodes its
// arguments as it will then, and answers that it is not available.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/command_bodies.h"

namespace tavrin::commands::bodies {

namespace {

Answer not_available(std::string_view command) { return Err{fmt::format("Command {} is not available yet", command)}; }

Answer not_available_with(const CallArgs& args, std::string_view command, std::string_view key) {
  if (auto decoded = string_arg(args, command, key); !decoded) return Err{decoded.error()};
  return not_available(command);
}

}  // namespace

Answer add_printer_via_dialog(CommandServices& /*services*/, const CallArgs& /*args*/) {
  return not_available("add_printer_via_dialog");
}

Answer configure_printer_via_dialog(CommandServices& /*services*/, const CallArgs& args) {
  return not_available_with(args, "configure_printer_via_dialog", "printerId");
}

Answer show_printer_properties(CommandServices& /*services*/, const CallArgs& args) {
  return not_available_with(args, "show_printer_properties", "printerName");
}

Answer open_printer_properties(CommandServices& /*services*/, const CallArgs& args) {
  return not_available_with(args, "open_printer_properties", "printerName");
}

Answer show_print_dialog(CommandServices& /*services*/, const CallArgs& /*args*/) {
  return not_available("show_print_dialog");
}

}  // namespace tavrin::commands::bodies
