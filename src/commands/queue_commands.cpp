// The print queue as the window sees it: every command is one operation of the queue manager,
// which keeps the store, the in-memory list and the job events in step.

#include "commands/command_bodies.h"

namespace tavrin::commands::bodies {

namespace {

Answer null_or(const Status& status) {
  if (!status) return Err{status.error()};
  return model::Json();
}

template <class T>
Answer null_or(const Result<T>& result) {
  if (!result) return Err{result.error()};
  return model::Json();
}

}  // namespace

Answer get_queue(CommandServices& services, const CallArgs& /*args*/) {
  auto jobs = services.core.queue().list_jobs();
  if (!jobs) return Err{jobs.error()};
  return model::to_json(*jobs);
}

Answer retry_job(CommandServices& services, const CallArgs& args) {
  const auto id = string_arg(args, "retry_job", "jobId");
  if (!id) return Err{id.error()};
  return null_or(services.core.queue().retry_job(*id));
}

Answer cancel_job(CommandServices& services, const CallArgs& args) {
  const auto id = string_arg(args, "cancel_job", "jobId");
  if (!id) return Err{id.error()};
  return null_or(services.core.queue().cancel_job(*id));
}

Answer clear_completed_jobs(CommandServices& services, const CallArgs& /*args*/) {
  return null_or(services.core.queue().clear_completed_jobs());
}

Answer clear_failed_jobs(CommandServices& services, const CallArgs& /*args*/) {
  return null_or(services.core.queue().clear_failed_jobs());
}

}  // namespace tavrin::commands::bodies
