#pragma once
// The one place where the IMAP connection meets the session threads of the
// network layer: TTLSThread brings the thread, the socket, the host name
// the certificate is checked against, and the TLS sockets with the
// session's certificate check and TLS log.

#include <memory>

#include "net/tls/tls_thread.h"

class TImapSessionBase : public TTLSThread {
protected:
  // A socket for the connection: with ATls one that speaks TLS from the
  // first byte, else a plain one.
  std::unique_ptr<TSocket> CreateSessionSocket(bool ATls, int ATimeoutSecs);
  // Puts the connected plain socket under TLS and runs the handshake, the
  // certificate checked against DestinationHost; false on failure.
  bool StartTlsOnSocket(int ATimeoutSecs);
};
