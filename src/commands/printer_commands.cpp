// The configured printer pool and the system's printers. The pool commands change the list and
// its stored rows under the list's write lock (the list's lock, then the store's), and announce
// the whole pool afterwards.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/logging.h"
#include "commands/command_bodies.h"
#include "printer/spooler_backend.h"

namespace tavrin::commands::bodies {

namespace {

const base::NamedLogger app_log{"app_lib"};

// Keeps the first store failure of a command, which it answers once the change is in effect.
struct StoreFailure {
  std::optional<std::string> text;

  template <class T>
  void note(const queue::db::DbResult<T>& result) {
    if (!result && !text) text = result.error().display();
  }
};

Answer answer_after(const StoreFailure& failure, std::string_view command) {
  if (!failure.text) return model::Json();
  app_log->warn("{}: the printer pool could not be stored: {}", command, *failure.text);
  return Err{*failure.text};
}

}  // namespace

Answer list_printers(CommandServices& services, const CallArgs& /*args*/) {
  return model::to_json(services.core.state().printers.copy());
}

Answer list_system_printers(CommandServices& services, const CallArgs& /*args*/) {
  const auto& backend = services.core.printer_manager().backend;
  if (!backend) return model::Json::array();
  auto printers = backend->enumerate_printers();
  if (printers) return model::to_json(*printers);
  // Without a reachable print system there are no system printers to offer; the window's start
  // must still load.
  if (printer::is_spooler_unreachable_error(printers.error())) {
    app_log->warn("The print system cannot be reached: {}", printers.error());
    return model::Json::array();
  }
  return Err{printers.error()};
}

Answer save_printer_config(CommandServices& services, const CallArgs& args) {
  auto printer = printer_arg(args, "save_printer_config", "printer");
  if (!printer) return Err{printer.error()};
  auto& state = services.core.state();
  const auto store = services.core.store();
  StoreFailure failure;
  const auto pool = state.printers.write([&](std::vector<model::ConfiguredPrinter>& list) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const model::ConfiguredPrinter& p) { return p.id == printer->id; });
    if (it != list.end()) {
      *it = std::move(*printer);
    } else {
      list.push_back(std::move(*printer));
    }
    for (std::size_t order = 0; order < list.size(); ++order) {
      failure.note(store->upsert_configured_printer(list[order], order));
    }
    return list;
  });
  failure.note(store->mark_printers_initialized());
  state.emit_printers(state::events::PrinterStatusUpdated, pool);
  return answer_after(failure, "save_printer_config");
}

Answer delete_printer_config(CommandServices& services, const CallArgs& args) {
  const auto id = string_arg(args, "delete_printer_config", "id");
  if (!id) return Err{id.error()};
  auto& state = services.core.state();
  const auto store = services.core.store();
  StoreFailure failure;
  const auto pool = state.printers.write([&](std::vector<model::ConfiguredPrinter>& list) {
    std::erase_if(list, [&](const model::ConfiguredPrinter& p) { return p.id == *id; });
    const bool has_default =
        std::any_of(list.begin(), list.end(), [](const model::ConfiguredPrinter& p) { return p.is_default; });
    if (!list.empty() && !has_default) {
      list.front().is_default = true;
      failure.note(store->upsert_configured_printer(list.front(), 0));
    }
    return list;
  });
  failure.note(store->delete_configured_printer(*id));
  state.emit_printers(state::events::PrinterStatusUpdated, pool);
  return answer_after(failure, "delete_printer_config");
}

}  // namespace tavrin::commands::bodies
