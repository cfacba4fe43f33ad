#include "context_settings.h"

#include "build_settings.h"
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
  soap->tcp_keep_alive = 0;
  // The runtime's own socket buffer size for its stock 64 KB I/O buffer
  // (this build uses a smaller one).
  soap->sndbuf = soap->rcvbuf = 65536 + 1;
  soap->bind_flags = SO_REUSEADDR;
  soap->socket_flags = MSG_NOSIGNAL;
  install_endpoint_hooks(soap);
}
