// The bridge without a window, for servers and for the end-to-end tests.

#include "app/headless_run.h"

int main(int argc, char** argv) { return tavrin::app::run_headless(argc, argv); }
