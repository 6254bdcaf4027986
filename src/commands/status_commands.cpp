// Counters and texts that other parts keep up to date; each is one read.

#include "commands/command_bodies.h"

namespace tavrin::commands::bodies {

Answer get_total_prints(CommandServices& services, const CallArgs& /*args*/) {
  return model::Json(services.core.state().total_prints());
}

Answer get_connected_clients_count(CommandServices& services, const CallArgs& /*args*/) {
  return model::Json(services.core.state().connected_clients_count());
}

Answer get_computer_name(CommandServices& services, const CallArgs& /*args*/) {
  return model::Json(services.core.host().computer_name());
}

Answer get_activity_logs(CommandServices& services, const CallArgs& /*args*/) {
  return model::to_json(services.core.state().activity_log_snapshot());
}

Answer get_last_printed_photo(CommandServices& services, const CallArgs& /*args*/) {
  auto photo = services.core.state().last_print();
  if (!photo) return model::Json();
  return model::Json(std::move(*photo));
}

}  // namespace tavrin::commands::bodies
