#pragma once

// The bridge without a window: the core started as the desktop program starts it, serving booths
// until SIGINT or SIGTERM. Logs go to standard error; the data folder, and with it the store and
// its settings and printers, comes from the environment like the desktop program's.

namespace tavrin::app {

// Exit codes: 0 after a signal has stopped every service; 101 when the core cannot be built.
int run_headless(int argc, char** argv);

}  // namespace tavrin::app
