// The calibration print on one printer, named by a pool printer's id or system name or, failing
// both, by the name of a system printer.

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/logging.h"
#include "commands/command_bodies.h"

namespace tavrin::commands::bodies {

namespace {

const base::NamedLogger app_log{"app_lib"};

struct PrintTarget {
  std::string name;  // the printing name
  std::optional<std::string> ticket_path;
  model::CutMode cut_mode = model::CutMode::None;
  std::optional<std::string> pool_id;  // the pool printer counted afterwards
};

std::optional<PrintTarget> pool_target(const state::AppState& state, const std::string& wanted) {
  return state.printers.read([&](const std::vector<model::ConfiguredPrinter>& list) -> std::optional<PrintTarget> {
    for (const auto& p : list) {
      if (p.id == wanted || p.system_name == wanted) return PrintTarget{p.system_name, p.ticket_path, p.cut_mode, p.id};
    }
    return std::nullopt;
  });
}

// Counts the print on the pool printer, stores its row and announces the pool, even when the
// printer left the pool meanwhile.
void count_on_printer(app::Core& core, const std::string& id) {
  auto& state = core.state();
  const auto store = core.store();
  const auto pool = state.printers.write([&](std::vector<model::ConfiguredPrinter>& list) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const model::ConfiguredPrinter& p) { return p.id == id; });
    if (it != list.end()) {
      it->total_printed_count = it->total_printed_count.value_or(0) + 1;
      const auto order = static_cast<std::size_t>(it - list.begin());
      if (auto stored = store->upsert_configured_printer(*it, order); !stored) {
        app_log->warn("Failed to store the printed count of printer {}: {}", id, stored.error().display());
      }
    }
    return list;
  });
  state.emit_printers(state::events::PrinterStatusUpdated, pool);
}

}  // namespace

Answer test_print(CommandServices& services, const CallArgs& args) {
  const auto printer_id = string_arg(args, "test_print", "printerId");
  if (!printer_id) return Err{printer_id.error()};
  if (!services.print_host) return Err{std::string("Command test_print is not available yet")};
  auto& core = services.core;
  auto& state = core.state();

  // The settings are read after the list's lock is released: settings come before printers in the
  // state's lock order.
  auto target = pool_target(state, *printer_id);
  if (!target) {
    target = PrintTarget{*printer_id, std::nullopt, state.settings.read([](const auto& s) { return s.auto_cut_mode; }),
                         std::nullopt};
  }
  const bool indonesian = state.is_indonesian();
  state.log_activity(indonesian ? fmt::format("Mencetak uji cetak ke {}", target->name)
                                : fmt::format("Printing test print to {}", target->name),
                     "info");

  Status printed;
  try {
    printed = app::test_print_blocking(*services.print_host, state.event_sink(), state, core.printer_manager(),
                                       target->name, target->cut_mode, target->ticket_path);
  } catch (const std::exception& e) {
    return Err{fmt::format("Test print worker panicked: {}", e.what())};
  } catch (...) {
    return Err{std::string("Test print worker panicked: unknown exception")};
  }
  if (!printed) {
    return Err{indonesian ? fmt::format("Gagal mengirim uji cetak ke '{}': {}", target->name, printed.error())
                          : fmt::format("Failed to spool test print to '{}': {}", target->name, printed.error())};
  }

  state.add_total_prints(1);
  if (target->pool_id) count_on_printer(core, *target->pool_id);
  return model::Json(indonesian ? fmt::format("Uji cetak berhasil dikirim ke printer '{}'", target->name)
                                : fmt::format("Test print successfully spooled to printer '{}'", target->name));
}

}  // namespace tavrin::commands::bodies
