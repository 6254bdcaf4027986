// The desktop run over stand-in commands: every program name is unknown, every shell command is
// allowed. Lets the tests start the run before the program's command table is part of it.

#include <memory>

#include "shell/desktop_run.h"
#include "support/fake_shell.h"

int main() {
  tavrin::shell::DesktopParts parts;
  parts.gate = tavrin::testing::refusing_gate({});
  parts.make_dispatcher = [](tavrin::app::Core&, tavrin::shell::WindowOps&) {
    return std::make_unique<tavrin::testing::FakeDispatcher>();
  };
  tavrin::shell::run(std::move(parts));
}
