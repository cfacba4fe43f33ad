// The listening socket, set up outside the runtime because the runtime can
// set only one socket option before it binds, and the server needs both
// SO_REUSEADDR and SO_REUSEPORT.
#pragma once

struct soap;

// Creates a TCP socket with SO_REUSEADDR, SO_REUSEPORT, TCP_NODELAY and the
// context's buffer sizes, binds it to `address` (dotted IPv4; empty for
// every local address) and `port`, listens with `backlog` and makes it the
// context's master socket. Returns the socket, or -1 with the context's
// fault set as the runtime's own soap_bind() would set it ("bind failed in
// soap_bind()" and the like).
//
// SO_REUSEPORT is meant: several instances on one port share the incoming
// connections, the kernel handing each new connection to one of them.
[[nodiscard]] int bind_listening_socket(struct soap *soap, const char *address, int port, int backlog);
