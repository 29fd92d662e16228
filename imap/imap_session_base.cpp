/*
 * Makes the session's socket: plain, TLS from the start, or a plain one put under TLS later.
 */
#include "imap/imap_session_base.h"

std::unique_ptr<TSocket> TImapSessionBase::CreateSessionSocket(bool ATls, int ATimeoutSecs) {
  if (!ATls) return std::make_unique<TSocket>(ATimeoutSecs);
  std::unique_ptr<TSocket> none;
  TLSHandshakeStarted = true;
  return MakeTLSSocket(none, ATimeoutSecs);
}

bool TImapSessionBase::StartTlsOnSocket(int ATimeoutSecs) {
  auto tls = MakeTLSSocket(Socket, ATimeoutSecs);
  // Kept because tls is empty after the move, while the handshake must run on the socket that
  // Socket now owns.
  TTLSNonBlockingSocketImplementation *raw = tls.get();
  Socket = std::move(tls);
  TLSHandshakeStarted = true;
  const bool ok = raw->StartTLSConnect();
  TLSSocketError = !ok;
  return ok;
}
