#include "context_settings.h"

#include "build_settings.h"
#include "connection_threads.h"
#include "runtime_hooks.h"
#include "soapH.h"

void configure_listening_context(struct soap *soap) {
  // Texts are read and written as UTF-8, so a device's non-ASCII characters
  // arrive whole instead of cut to their low 8 bits.
  soap_set_imode(soap, SOAP_C_UTFSTRING);
  soap_set_omode(soap, SOAP_C_UTFSTRING);
  soap->recv_timeout = settings::recv_timeout;
  soap->send_timeout = settings::send_timeout;
  soap->transfer_timeout = settings::transfer_timeout;
  // What one request may cost: bytes received (the head, the body and any
  // chunk framing) and characters of any one text. Past either the request
  // fails with a fault; nothing of it reaches the handler.
  soap->recv_maxlength = settings::max_request_bytes;
  soap->maxlength = settings::max_value_bytes;
  soap->tcp_keep_alive = 0;
  // The runtime's own socket buffer size for its stock 64 KB I/O buffer
  // (this build uses a smaller one).
  soap->sndbuf = soap->rcvbuf = 65536 + 1;
  soap->bind_flags = SO_REUSEADDR;
  soap->socket_flags = MSG_NOSIGNAL;
  // Connections made non-blocking by accept4() itself. TCP_NODELAY and the
  // buffer sizes come from the listening socket (listen_socket.cc).
  soap->faccept = accept_nonblocking;
  install_endpoint_hooks(soap);
}
