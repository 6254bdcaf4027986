/*
 * Declares the functions the command table points to, all with the signature of its CommandBody
 * pointer. The dispatcher looks up a row by name, calls the body with the shared services and the
 * call's arguments, and passes the answer on as the reply. An exception thrown by a body becomes
 * that call's error. The table row decides whether a body runs on the calling thread or as a task,
 * so a task body may overlap with other bodies working on the same services.
 */
#pragma once

// The bodies of the command table, one group of commands per source file.

#include "base/result.h"
#include "commands/call_args.h"
#include "commands/command_services.h"
#include "model/strict_json.h"

namespace tavrin::commands::bodies {

using Answer = Result<model::Json>;

// Settings and the LAN server.
Answer get_settings(CommandServices& services, const CallArgs& args);
Answer save_settings(CommandServices& services, const CallArgs& args);
Answer get_server_status(CommandServices& services, const CallArgs& args);
Answer toggle_server(CommandServices& services, const CallArgs& args);

// The print queue.
Answer get_queue(CommandServices& services, const CallArgs& args);
// The table runs this at once, like the other queue bodies, so the calling thread waits until it
// returns.
Answer retry_job(CommandServices& services, const CallArgs& args);
Answer cancel_job(CommandServices& services, const CallArgs& args);
Answer clear_completed_jobs(CommandServices& services, const CallArgs& args);
Answer clear_failed_jobs(CommandServices& services, const CallArgs& args);

// The printer pool.
Answer list_printers(CommandServices& services, const CallArgs& args);
Answer list_system_printers(CommandServices& services, const CallArgs& args);
Answer save_printer_config(CommandServices& services, const CallArgs& args);
Answer delete_printer_config(CommandServices& services, const CallArgs& args);

// Counters and texts.
Answer get_total_prints(CommandServices& services, const CallArgs& args);
Answer get_connected_clients_count(CommandServices& services, const CallArgs& args);
Answer get_computer_name(CommandServices& services, const CallArgs& args);
Answer get_activity_logs(CommandServices& services, const CallArgs& args);
Answer get_last_printed_photo(CommandServices& services, const CallArgs& args);

// The calibration print.
Answer test_print(CommandServices& services, const CallArgs& args);

// The printer and print dialogs, which this build does not have yet.
Answer add_printer_via_dialog(CommandServices& services, const CallArgs& args);
// An unreadable "printerId" is reported first; only a call with a valid string gets the
// not-available answer.
Answer configure_printer_via_dialog(CommandServices& services, const CallArgs& args);
// Checks "printerName" rather than "printerId" before it answers, as does open_printer_properties.
Answer show_printer_properties(CommandServices& services, const CallArgs& args);
Answer open_printer_properties(CommandServices& services, const CallArgs& args);
// Ignores its arguments, so even malformed argument text gets the not-available answer.
Answer show_print_dialog(CommandServices& services, const CallArgs& args);

// Updates.
Answer check_update(CommandServices& services, const CallArgs& args);
// Runs as a task, which keeps the work off the calling thread.
Answer download_and_install_update(CommandServices& services, const CallArgs& args);
Answer restart_app(CommandServices& services, const CallArgs& args);

}  // namespace tavrin::commands::bodies
