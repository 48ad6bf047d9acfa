// SIGINT and SIGTERM as a request to stop in order. A library may start
// threads before the program's own code runs (the web engine does), with
// every signal open, so blocking the signals in the program's threads cannot
// steer where the kernel delivers them. Instead the signals get a handler,
// which may run on any thread: it only writes a byte to a pipe, and the
// stopping thread, reading that pipe, does the rest.
#pragma once

namespace quelto::app {

// Installs the handler. Call it first in main, before anything that could
// take long; SIGPIPE is ignored from here on as well (a closed peer is an
// error return, not the end of the program).
void catch_stop_signals();

// Blocks until a stop signal has arrived; call it on the thread that stops
// the program.
void wait_for_stop_signal();

}  // namespace quelto::app
