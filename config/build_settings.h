// Values fixed when the server is built. The default build links the unit
// holding the specified values, the test build one holding its own port and
// temporary directories; nothing here is read at run time.
#pragma once

// TCP port the server listens on; read once, by main.
extern int port;

namespace settings {

// IPv4 address to listen on in dotted form; empty for every local address.
extern const char *const bind_address;
extern const int listen_backlog;
extern const int recv_timeout;      // seconds
extern const int send_timeout;      // seconds
extern const int transfer_timeout;  // seconds
// Bytes of one request as received; the runtime refuses the request beyond.
extern const unsigned long max_request_bytes;
// Characters of one text (a Value, a Name, ...); longer fails the request.
extern const long max_value_bytes;
// Connections served at once; past it the server accepts no more until one
// ends, and the listen backlog holds the next ones.
extern const int max_connections;
// Connection threads started at start-up, each serving one connection at a
// time; 0 for a new thread per connection. When > 0 it is max_connections.
extern const int connection_threads;

// Directory of the device documents, ending in '/'. It has to exist.
extern const char *const spool_dir;
// Sender files are this prefix followed by the decimal seconds.
extern const char *const sender_prefix;

}  // namespace settings
