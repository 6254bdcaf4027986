/*
 * Binds each command name to its body and to the way it is run. The dispatcher gets a row from
 * find_command and reads the run mode to decide between calling the body directly and handing it
 * to the runtime. The rows are compile-time constants, so threads can read them without a lock.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <array>

#include "commands/command_bodies.h"

namespace tavrin::commands {

namespace {

using enum CommandRun;

// The count must match the rows. Too small does not compile; too large leaves rows with an empty
// name and a null body, which a lookup of "" would find.
constexpr std::array<CommandEntry, 27> Commands{{
    {"get_queue", AtOnce, bodies::get_queue},
    {"retry_job", AtOnce, bodies::retry_job},
    {"cancel_job", AtOnce, bodies::cancel_job},
    {"clear_completed_jobs", AtOnce, bodies::clear_completed_jobs},
    {"clear_failed_jobs", AtOnce, bodies::clear_failed_jobs},
    {"get_settings", AtOnce, bodies::get_settings},
    {"save_settings", AtOnce, bodies::save_settings},
    {"get_server_status", AtOnce, bodies::get_server_status},
    {"toggle_server", AtOnce, bodies::toggle_server},
    {"get_total_prints", AtOnce, bodies::get_total_prints},
    {"get_connected_clients_count", AtOnce, bodies::get_connected_clients_count},
    {"get_computer_name", AtOnce, bodies::get_computer_name},
    {"get_activity_logs", AtOnce, bodies::get_activity_logs},
    {"get_last_printed_photo", AtOnce, bodies::get_last_printed_photo},
    {"list_printers", AtOnce, bodies::list_printers},
    {"list_system_printers", AtOnce, bodies::list_system_printers},
    {"save_printer_config", AtOnce, bodies::save_printer_config},
    {"delete_printer_config", AtOnce, bodies::delete_printer_config},
    {"test_print", Task, bodies::test_print},
    {"add_printer_via_dialog", Task, bodies::add_printer_via_dialog},
    {"configure_printer_via_dialog", Task, bodies::configure_printer_via_dialog},
    {"show_printer_properties", Task, bodies::show_printer_properties},
    {"open_printer_properties", Task, bodies::open_printer_properties},
    {"show_print_dialog", Task, bodies::show_print_dialog},
    {"check_update", Task, bodies::check_update},
    {"download_and_install_update", Task, bodies::download_and_install_update},
    {"restart_app", Task, bodies::restart_app},
}};

}  // namespace

// The span covers static storage, so it stays usable for the whole run.
std::span<const CommandEntry> command_table() { return Commands; }

// The pointer leads into the static table, which is why a queued task can hold it after dispatch
// has returned.
const CommandEntry* find_command(std::string_view name) {
  // The first match wins, so a second row with the same name would never be reached.
  const auto it = std::find_if(Commands.begin(), Commands.end(), [&](const CommandEntry& e) { return e.name == name; });
  return it == Commands.end() ? nullptr : &*it;
}

}  // namespace tavrin::commands
