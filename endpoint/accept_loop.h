// The connection loop: accept, copy the listening service for the
// connection, and serve the copy on a detached thread of its own, with at
// most settings::max_connections connections served at once.
#pragma once

class cwmpService;

// The body of a connection thread; it owns `arg`, the connection's service.
using ConnectionBody = void *(*)(void *arg);

// Accepts until accept() fails with an error that does not pass, and
// returns then with the listening context's fault set. Errors that pass are
// reported once per burst and retried after a pause; past the bound on
// connections it stops accepting until one ends, also with one report per
// burst. Main thread only.
void accept_connections(cwmpService &service, ConnectionBody body);

// The listening context's fault report on standard error, in one console
// write.
void report_fault(cwmpService &service);
