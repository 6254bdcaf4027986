// A printer put into the pool, or a pool printer pointed at another printer of the system, through
// a dialog: the external spooler program's configure dialog when it is installed (it also writes
// the printer's ticket), else the system print dialog, which only chooses a printer.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/logging.h"
#include "commands/command_bodies.h"
#include "commands/dialog_support.h"
#include "model/ids.h"
#include "model/time_text.h"
#include "printer/printer_dialog.h"
#include "printer/spooler_bridge.h"

namespace tavrin::commands::bodies {

namespace {

namespace support = dialog_support;
namespace bridge = printer::spooler_bridge;
using model::ConfiguredPrinter;
using PrinterList = std::vector<ConfiguredPrinter>;

const base::NamedLogger app_log{"app_lib"};

// A name that is blank counts as no choice; a chosen name is kept as the dialog gave it.
std::optional<std::string> chosen_name(std::optional<std::string> name) {
  // An empty name passes all_of as well, so "" and "  " both give nullopt, while " Lab " comes
  // back with its spaces. The parameter is unsigned char because std::isspace is undefined for the
  // negative values that bytes above 127 may have as plain char.
  if (!name || std::all_of(name->begin(), name->end(), [](unsigned char c) { return std::isspace(c) != 0; })) {
    return std::nullopt;
  }
  return name;
}

// The chosen printer's system name, nothing when the dialog was cancelled, or an error text.
Result<std::optional<std::string>> run_printer_dialog(CommandServices& services, std::uint32_t printer_num,
                                                      const std::optional<std::string>& name,
                                                      const std::filesystem::path& ticket_path) {
  const auto& dialogs = services.dialogs;
  const auto owner = support::owner_window(dialogs);
  const auto app_handle = services.core.state().event_sink();
  // The print host is tested first because the search settings are read through it. Without a
  // host, or when the search finds nothing, the system print dialog below is used.
  const bool program_found =
      services.print_host && bridge::locate_spooler_helper(app::spooler_host(*services.print_host, app_handle).search);
  if (program_found) {
    return support::blocking_task([&]() -> Result<std::optional<std::string>> {
      auto outcome = app::configure_spooler_blocking(
          *services.print_host, app_handle,
          {printer_num, name, ticket_path, printer::dialog::dialog_centring_over(owner)});
      if (!outcome) return Err{outcome.error()};
      // An outcome other than Saved is a success that holds no name. Callers therefore test two
      // levels: the result for an error, then the optional inside it for a cancelled dialog.
      if (outcome->kind != bridge::ConfigureOutcome::Kind::Saved) return std::optional<std::string>{};
      return chosen_name(outcome->result.printer_name);
    });
  }
  return support::blocking_task([&]() -> Result<std::optional<std::string>> {
    // The printer number, the current name and the ticket path are not passed on here; only the
    // name picked in the dialog comes back.
    auto chosen = printer::dialog::show_system_print_dialog(*dialogs.dialogs, owner);
    if (!chosen) return std::optional<std::string>{};
    return chosen_name(std::move(chosen->printer_name));
  });
}

std::filesystem::path tickets_folder(CommandServices& services) {
  return bridge::tickets_dir(services.core.host().data_dir());
}

// The size is that of the pool before the new printer joins it: 0 and 1 have their own wording,
// and 2 gives "Printer 3" in both languages.
std::string default_alias(std::size_t pool_size, bool indonesian) {
  if (pool_size == 0) return indonesian ? "Printer Utama" : "Default Printer";
  if (pool_size == 1) return indonesian ? "Printer Kedua" : "Second Printer";
  return fmt::format("Printer {}", pool_size + 1);
}

std::string new_printer_id() {
  std::string hex = model::new_uuid();
  // Dropping the dashes turns a standard 36-character UUID into 32 hex digits. The id is also what
  // the ticket path is built from.
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  return "printer-" + hex;
}

std::optional<printer::PrinterStatusInfo> query_status(CommandServices& services, const std::string& name) {
  auto status = services.core.printer_manager().backend->query_printer_status(name);
  // A failed query is not an error for the caller: its text is dropped, and the printer keeps the
  // status fields it already has.
  if (!status) return std::nullopt;
  return *status;
}

// Overwrites the five status fields and nothing else, so it can be used on a new printer as well
// as on a live pool entry without losing its alias, counter or cut mode.
void apply_status(ConfiguredPrinter& printer, const printer::PrinterStatusInfo& status) {
  printer.is_online = status.is_online;
  printer.is_ready = status.is_ready;
  printer.status = status.state;
  printer.paper_status = status.paper_status;
  printer.ribbon_status = status.ribbon_status;
}

// The pool in memory holds the change whether or not its row could be stored.
void warn_unstored(const queue::db::DbResult<void>& stored, std::string_view what, const std::string& id) {
  if (!stored) app_log->warn("Failed to store {} of printer {}: {}", what, id, stored.error().display());
}

}  // namespace

// The pool is changed only after a name was chosen, so a cancelled or failed dialog leaves it as
// it was. The list's lock is not held while the dialog is open, which lets other commands and
// print counts go on meanwhile.
Answer add_printer_via_dialog(CommandServices& services, const CallArgs& /*args*/) {
  if (!support::dialogs_available(services.dialogs)) return Err{support::not_available_text("add_printer_via_dialog")};
  auto& state = services.core.state();
  const auto count = state.printers.read([](const PrinterList& list) { return list.size(); });
  const std::string id = new_printer_id();
  // The id is made before the dialog opens because the ticket path depends on it, and the external
  // program needs that path to write the ticket.
  const auto ticket_path = bridge::ticket_path_for(tickets_folder(services), id);
  if (!ticket_path) return Err{ticket_path.error()};
  const bool indonesian = state.is_indonesian();
  const std::string alias = default_alias(count, indonesian);
  state.log_activity(indonesian ? "Membuka Dialog Cetak Windows untuk menambah printer..."
                                : "Opening Windows Print Dialog to add printer...",
                     "info");

  // The dialog gets a number counted from one: with two printers in the pool the new one is number
  // 3, the same as in its default alias.
  auto chosen = run_printer_dialog(services, static_cast<std::uint32_t>(count + 1), std::nullopt, *ticket_path);
  if (!chosen) return Err{chosen.error()};
  if (!*chosen) return model::Json(nullptr);
  // The first star opens the result, the second the optional; both were checked above.
  const std::string& system_name = **chosen;
  const auto status = query_status(services, system_name);

  ConfiguredPrinter printer;
  printer.id = id;
  printer.system_name = system_name;
  printer.alias = alias;
  if (status) apply_status(printer, *status);
  printer.total_printed_count = 0;
  printer.last_seen = model::now_rfc3339_utc();
  printer.ticket_path = ticket_path->string();
  // Settings come before printers in the state's lock order: the cut mode is read just before.
  printer.cut_mode = state.settings.read([](const state::AppSettings& s) { return s.auto_cut_mode; });
  const auto store = services.core.store();
  // The default flag and the row's order come from the list as it is under the lock, not from the
  // count read before the dialog. If another printer was added meanwhile, the list is no longer
  // empty and this one does not become a second default. With two entries present, the new row
  // gets order 2.
  const auto pool = state.printers.write([&](PrinterList& list) {
    printer.is_default = list.empty();
    const std::size_t order = list.size();
    list.push_back(printer);
    warn_unstored(store->upsert_configured_printer(printer, order), "the row", printer.id);
    warn_unstored(store->mark_printers_initialized(), "the first-start marker", printer.id);
    return list;
  });
  state.log_activity(indonesian ? fmt::format("Menambahkan '{}' ({}) melalui Dialog Cetak Windows", alias, system_name)
                                : fmt::format("Added '{}' ({}) via Windows Print Dialog", alias, system_name),
                     "info");
  // The event carries the copy of the list returned by the write, so it is raised after the lock
  // has been released.
  state.emit_printers(state::events::PrinterStatusUpdated, pool);
  return model::to_json(printer);
}

// Works in three stages: copy the printer and its position out of the pool, run the dialog without
// the lock, then merge the choice into the pool entry with the same id. Cancelling answers null
// and changes nothing in the pool.
Answer configure_printer_via_dialog(CommandServices& services, const CallArgs& args) {
  const auto printer_id = string_arg(args, "configure_printer_via_dialog", "printerId");
  if (!printer_id) return Err{printer_id.error()};
  if (!support::dialogs_available(services.dialogs)) {
    return Err{support::not_available_text("configure_printer_via_dialog")};
  }
  auto& state = services.core.state();
  // Each printer is tried on its id, then on its system name, before the next one.
  const auto found =
      state.printers.read([&](const PrinterList& list) -> std::optional<std::pair<ConfiguredPrinter, std::size_t>> {
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (list[i].id == *printer_id || list[i].system_name == *printer_id) return std::pair{list[i], i};
        }
        return std::nullopt;
      });
  const bool indonesian = state.is_indonesian();
  if (!found) {
    return Err{indonesian ? fmt::format("Printer '{}' tidak ditemukan di pool", *printer_id)
                          : fmt::format("Printer '{}' not found in pool", *printer_id)};
  }
  ConfiguredPrinter printer = found->first;
  const std::size_t position = found->second;
  std::filesystem::path ticket_path;
  // A recorded ticket path is used again. A path newly derived from the id reaches the pool entry
  // only once the dialog has been saved.
  if (printer.ticket_path) {
    ticket_path = *printer.ticket_path;
  } else {
    auto own = bridge::ticket_path_for(tickets_folder(services), printer.id);
    if (!own) return Err{own.error()};
    ticket_path = std::move(*own);
  }
  state.log_activity(
      indonesian ? fmt::format("Membuka Dialog Cetak Windows untuk '{}' ({})...", printer.alias, printer.system_name)
                 : fmt::format("Opening Windows Print Dialog for '{}' ({})...", printer.alias, printer.system_name),
      "info");

  auto chosen =
      run_printer_dialog(services, static_cast<std::uint32_t>(position + 1), printer.system_name, ticket_path);
  if (!chosen) return Err{chosen.error()};
  if (!*chosen) {
    state.log_activity(indonesian ? "Pengaturan printer belum disimpan" : "Printer settings have not been saved",
                       "warn");
    return model::Json(nullptr);
  }
  const std::string now = model::now_rfc3339_utc();
  const auto status = query_status(services, **chosen);
  // Used twice, on the copy and on the live entry. The time and the status are taken once
  // beforehand, so both get the same values and no printer query runs under the list's lock.
  const auto point_at_chosen = [&](ConfiguredPrinter& p) {
    p.system_name = **chosen;
    p.ticket_path = ticket_path.string();
    p.last_seen = now;
    if (status) apply_status(p, *status);
  };
  // The copy is updated too, so that the log line and the answer show the chosen printer even if
  // its entry has left the pool.
  point_at_chosen(printer);

  // The dialog's changes go onto the printer as it is now: counters raised and edits saved while
  // the dialog was open stay. A printer removed meanwhile stays removed, in the store as well.
  const auto store = services.core.store();
  const auto pool = state.printers.write([&](PrinterList& list) {
    // The entry is looked up again by id, since its position and system name may have changed
    // while the dialog was open.
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const ConfiguredPrinter& p) { return p.id == printer.id; });
    if (it != list.end()) {
      point_at_chosen(*it);
      // The answer takes over the live values: if the count was 10 before the dialog and is 12
      // now, 12 is stored and answered.
      printer = *it;
      warn_unstored(store->upsert_configured_printer(printer, position), "the row", printer.id);
    }
    return list;
  });
  state.log_activity(
      indonesian ? fmt::format("Pengaturan printer disimpan untuk '{}' ({})", printer.alias, printer.system_name)
                 : fmt::format("Printer settings saved for '{}' ({})", printer.alias, printer.system_name),
      "info");
  state.emit_printers(state::events::PrinterStatusUpdated, pool);
  return model::to_json(printer);
}

}  // namespace tavrin::commands::bodies
