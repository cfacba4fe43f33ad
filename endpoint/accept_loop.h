// The connection loop: accept, within the bound on connections served at
// once, and hand each connection to the connection model (connection_road.h,
// where the rest of a connection's road is): a thread of its own per
// connection, with at most settings::max_connections at once, or one of
// settings::connection_threads threads started beforehand, which are then
// the bound.
#pragma once

#include "build_settings.h"

class cwmpService;

// Accepts until accept() fails with an error that does not pass, and
// returns then with the listening context's fault set. Errors that pass are
// reported once per burst and retried after a pause; past the bound on
// connections it stops accepting until one ends, also with one report per
// burst. With `connection_threads` > 0 that many threads are started first
// (if they cannot be, it returns at once with the fault set), and joined
// before it returns. Main thread only.
void accept_connections(cwmpService &service, int connection_threads = settings::connection_threads);

// The listening context's fault report on standard error, in one console
// write.
void report_fault(cwmpService &service);
