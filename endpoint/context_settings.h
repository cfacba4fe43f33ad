// The settings of the listening context. Every connection inherits them
// through copy(), so they are made once, on the listening context.
#pragma once

struct soap;

// Time-outs, TCP keep-alive off, MSG_NOSIGNAL on sends, UTF-8 text in and
// out, and the endpoint's own hooks. The indented-output mode is given to
// the constructor.
void configure_listening_context(struct soap *soap);
