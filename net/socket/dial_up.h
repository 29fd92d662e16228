#pragma once
// TRAS: the dial-up component the Connection Centre and the main window ask
// for phone-book entries, dialling and hanging up. This system has no
// dial-up service of its own, so the component is a neutral layer: it keeps
// the interface, lists no entries and no connections, and every call answers
// kRasNotAvailable. The network counts as always connected.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The answer of every call when no dial-up service is there.
constexpr int kRasNotAvailable = -1;

// The connection handle of a dial-up connection; 0 is none.
using HRASCONN = std::uintptr_t;

// One active connection as the service reports it.
struct TRasConnection {
  HRASCONN Handle = 0;
  std::u16string EntryName;
};

class TConnectionList {
public:
  void AddConnection(const TRasConnection &C) { fItems.push_back(C); }
  void Clear() { fItems.clear(); }
  int Count() const { return static_cast<int>(fItems.size()); }
  HRASCONN RASConn(int Index) const { return fItems.at(static_cast<std::size_t>(Index)).Handle; }
  std::u16string EntryName(int Index) const { return fItems.at(static_cast<std::size_t>(Index)).EntryName; }

private:
  std::vector<TRasConnection> fItems;
};

class TRAS {
public:
  using TNotifyEvent = std::function<void(TRAS &Sender)>;
  using TRasStateEvent = std::function<void(TRAS &Sender, std::uint32_t Error, const std::u16string &ErrorString)>;

  TRAS();
  ~TRAS();

  // Dials EntryName; the service's error code (kRasNotAvailable here).
  int Connect();
  // Hangs up the connection when there is one.
  int DisConnect();
  // Refreshes ConnectState (0xFFFF: unknown) and LastError.
  void GetConnectStatus();
  // The service's text for an error code; empty without a connection.
  std::u16string GetErrorString(int ErrorCode);
  // The state in words; "Not Active" without a connection.
  std::u16string CurrentStatus();
  // Fills Connections and PhoneBookEntries.
  int GetConnections();
  int GetPhoneBookEntries();

  const std::u16string &PhoneBookPath() const { return FPhoneBookPath; }
  // Setting the path reads the entries anew.
  void SetPhoneBookPath(const std::u16string &Path);

  std::u16string FEntryName, FPhoneNumber, FCallbackNumber, FUserName, FPassword, FDomain, FDeviceType, FDeviceName;
  int FRedialAttempts = 1;

  TNotifyEvent OnConnect, OnCallBack, OnAboutToOpenPort, OnPortOpened, OnAboutToConnDev, OnDevConnected,
      OnAllDevsConnected, OnAuthenticate, OnAuthNotify, OnAuthRetry, OnAuthCallBack, OnAuthChangePassword,
      OnAuthProject, OnAuthLinkSpeed, OnAuthAck, OnReAuthenticate, OnAuthenticated, OnPrepareforCallback,
      OnWaitForModemReset, OnInteractiveStarted, OnRetryAuth, OnPasswordExpired, OnGotError;
  TRasStateEvent OnDisconnect;

  std::vector<std::u16string> PhoneBookEntries;
  TConnectionList Connections;
  int LastError = 0;
  HRASCONN RASConn = 0;
  std::uint16_t ConnectState = 0;

private:
  std::u16string FPhoneBookPath;
};
