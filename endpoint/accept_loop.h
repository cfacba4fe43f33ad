// The connection loop: accept, and serve each connection either on a
// detached thread of its own (a copy of the listening service), with at
// most settings::max_connections connections served at once, or on one of
// settings::connection_threads threads started beforehand, which are then
// the bound.
#pragma once

#include "build_settings.h"

class cwmpService;

// The body of a connection thread; it owns `arg`, the connection's service.
using ConnectionBody = void *(*)(void *arg);

// Accepts until accept() fails with an error that does not pass, and
// returns then with the listening context's fault set. Errors that pass are
// reported once per burst and retried after a pause; past the bound on
// connections it stops accepting until one ends, also with one report per
// burst. With `connection_threads` > 0 `body` is not used: that many
// threads are started first (if they cannot be, it returns at once with
// the fault set), and joined before it returns. Main thread only.
void accept_connections(cwmpService &service, ConnectionBody body,
                        int connection_threads = settings::connection_threads);

// The listening context's fault report on standard error, in one console
// write.
void report_fault(cwmpService &service);
