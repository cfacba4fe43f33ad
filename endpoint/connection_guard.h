// Serving one connection so that no exception leaves its thread.
#pragma once

class cwmpService;

// serve() on the connection's own service. An exception thrown while the
// request is served (memory exhausted, or anything the standard library or
// the JSON library throws) ends that request only: the client gets a
// server fault when the connection can still take one, else the connection
// is closed, and one line naming the peer and the cause goes to standard
// error. Nothing is thrown from here.
void serve_connection(cwmpService &service) noexcept;

// The line "Connection from HOST dropped: CAUSE" on standard error, made
// without allocating: for a connection closed unserved because memory ran
// out. `host` may be empty or null.
void report_dropped_connection(const char *host, const char *cause) noexcept;
