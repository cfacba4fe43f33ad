// The loopback server a bench tool talks to: "--target IPV4:PORT", refused
// outside 127.0.0.0/8, and non-blocking connects to it.
#pragma once

#include <netinet/in.h>

#include <string>

// Parses `target`; exits with status 2 and a message naming `tool` when it
// is not IPV4:PORT or not on loopback.
sockaddr_in loopback_target(const std::string& target, const char* tool);

// A non-blocking TCP socket connecting to `address`, or -1.
int connect_nonblocking(const sockaddr_in& address);
