#include "imap/imap_session_base.h"

TImapSessionBase::~TImapSessionBase() = default;

std::unique_ptr<TSocket> TImapSessionBase::CreateSessionSocket(bool ATls, int ATimeoutSecs) {
  if (ATls) return nullptr;
  return std::make_unique<TSocket>(ATimeoutSecs);
}

bool TImapSessionBase::StartTlsOnSocket(int) {
  TLSHandshakeStarted = true;
  TLSSocketError = true;
  return false;
}
