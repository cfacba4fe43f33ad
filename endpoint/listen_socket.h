// The listening socket, set up outside the runtime because the runtime can
// set only one socket option before it binds, and the server needs both
// SO_REUSEADDR and SO_REUSEPORT.
#pragma once

struct soap;

// Creates a TCP socket on every local IPv4 address with SO_REUSEADDR,
// SO_REUSEPORT, TCP_NODELAY and the context's buffer sizes, binds it to
// `port`, listens with `backlog` and makes it the context's master socket.
// Returns the socket, or -1 with the context's fault set as the runtime's
// own soap_bind() would set it ("bind failed in soap_bind()" and the like).
int bind_listening_socket(struct soap *soap, int port, int backlog);
