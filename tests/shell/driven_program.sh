#!/bin/sh
# The browser that WebKitWebDriver launches for the page tests: the program with the arguments the
# driver passes, its output in the test's log file, and its exit status written beside the log
# once it has ended (the driver, not the test, is the program's parent). The status file appears
# whole: it is written under another name first.
"$TAVRIN_DRIVEN_PROGRAM" "$@" >>"$TAVRIN_DRIVEN_LOG" 2>&1
status=$?
echo "$status" >"$TAVRIN_DRIVEN_LOG.exit.part"
mv "$TAVRIN_DRIVEN_LOG.exit.part" "$TAVRIN_DRIVEN_LOG.exit"
