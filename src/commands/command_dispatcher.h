#pragma once

// The dispatcher over the command table: every call is answered exactly once, whatever happens:
// an unknown name, arguments that do not decode, a body that throws, a task that the runtime drops
// at shutdown.

#include <string_view>

#include "commands/call_args.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"

namespace tavrin::commands {

class CommandDispatcher final : public Dispatcher {
 public:
  // `services` and what it refers to must outlive every call, tasks included: the core drops the
  // tasks still queued when it stops.
  explicit CommandDispatcher(CommandServices& services) : services_(services) {}

  void dispatch(std::string_view name, std::string_view args_json, Reply reply) override;
  // The same for a call whose argument is already read (or was raw bytes).
  void dispatch_call(std::string_view name, CallArgs args, Reply reply);

 private:
  CommandServices& services_;
};

}  // namespace tavrin::commands
