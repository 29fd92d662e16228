#pragma once
// The one place where the IMAP connection meets the session threads of the
// network layer: the socket it owns, the host it talks to, and how a socket
// is made and put under TLS. Until the TLS session threads are in this tree
// the connection speaks plain TCP only; STARTTLS and TLS from the first byte
// fail as a TLS failure would.

#include <cstdint>
#include <memory>
#include <string>

#include "net/socket/socket.h"
#include "platform/object.h"

class TImapSessionBase : public TObject {
public:
  ~TImapSessionBase() override;

protected:
  // A socket for the connection; with ATls one that speaks TLS from the
  // first byte (null when TLS is not available).
  virtual std::unique_ptr<TSocket> CreateSessionSocket(bool ATls, int ATimeoutSecs);
  // Puts the connected plain socket under TLS and runs the handshake, the
  // certificate checked against DestinationHost; false on failure.
  virtual bool StartTlsOnSocket(int ATimeoutSecs);

  std::unique_ptr<TSocket> Socket;
  std::string DestinationHost;
  bool TLSHandshakeStarted = false;
  bool TLSSocketError = false;
};
