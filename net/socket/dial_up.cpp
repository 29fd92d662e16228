#include "net/socket/dial_up.h"

TRAS::TRAS() = default;

// Without a service there is never a connection to keep up or hang up.
TRAS::~TRAS() = default;

int TRAS::Connect() {
  // Nothing to hang up first, nothing to dial.
  LastError = kRasNotAvailable;
  return LastError;
}

int TRAS::DisConnect() {
  const bool had = RASConn != 0;
  RASConn = 0;
  LastError = had ? kRasNotAvailable : 0;
  if (OnDisconnect) OnDisconnect(*this, 0, std::u16string());
  return LastError;
}

void TRAS::GetConnectStatus() {
  ConnectState = 0xFFFF;
  if (RASConn != 0) LastError = kRasNotAvailable;
}

std::u16string TRAS::GetErrorString(int /*ErrorCode*/) { return std::u16string(); }

std::u16string TRAS::CurrentStatus() {
  if (RASConn == 0) return u"Not Active";
  GetConnectStatus();
  return std::u16string();
}

int TRAS::GetConnections() {
  Connections.Clear();
  LastError = kRasNotAvailable;
  return LastError;
}

int TRAS::GetPhoneBookEntries() {
  PhoneBookEntries.clear();
  LastError = kRasNotAvailable;
  return LastError;
}

void TRAS::SetPhoneBookPath(const std::u16string &Path) {
  FPhoneBookPath = Path;
  GetPhoneBookEntries();
}
