#pragma once
// TLDAPClient: the directory client every directory search runs through. It
// owns one connection at a time, carried by a TLdapThread that connects
// (in the clear, over TLS from the first byte, or with StartTLS before the
// bind), writes the requests and reads the replies; the client lives on the
// main thread and turns the thread's posted messages into events.
//
// The thread posts to the client's message target: 2998 (WParam 1 connected,
// 0 failed), 2999 (one reply, a TLdapMessage) and 3000 (the connection ended,
// for whatever reason). Passwords are never logged.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/ldap_messages.h"
#include "platform/message_loop.h"

constexpr std::uint32_t WM_LDAP_CONNECT = 2998;
constexpr std::uint32_t WM_LDAP_MESSAGE = 2999;
constexpr std::uint32_t WM_LDAP_CLOSED = 3000;

// The result code of a search that stopped at its size limit.
constexpr std::int32_t kLdapSizeLimitExceeded = 4;

// A reply longer than this ends the connection.
constexpr std::int64_t kLdapMaxMessageLength = 1024000;

enum TLdapClientState { lcsDisconnected, lcsConnecting, lcsConnected, lcsBinding, lcsBinded };
enum TLdapAuthentication { laNone, laSimple, laUser };

class TLdapThread;

// The suffix of OnConnectFail for a connect that failed with errno Error.
std::string LdapConnectFailSuffix(int Error);
// The suffix of OnConnectFail for a refused bind's result code; empty for a
// code the client does not report.
std::string LdapBindFailSuffix(std::int32_t ResultCode);

class TLDAPClient {
public:
  TLDAPClient();
  ~TLDAPClient();
  TLDAPClient(const TLDAPClient &) = delete;
  TLDAPClient &operator=(const TLDAPClient &) = delete;

  std::u16string Server;
  // With lctTls the default 389 stands for the TLS port 636.
  std::int32_t Port = 389;
  std::u16string User, Password;
  std::u16string SearchBase;
  TLdapSearchScope SearchScope = lssBaseObject;
  std::int32_t SearchSizeLimit = 0, SearchTimeLimit = 0;
  TLdapDerefAliases SearchDerefAliases = ldaNever;
  bool UseUnicode = true;
  TLdapConnectionType ConnectionType = lctRegular;
  int TimeoutSecs = 0;
  bool AutoBind = true;
  TLdapAuthentication Authentication = laNone;
  std::u16string SASLMechanism;
  // A simple bind may send its password over a connection without TLS (the
  // book's permission); without it such a bind is refused before anything is sent.
  bool AllowPasswordWithoutTls = false;

  TLdapClientState State() const { return fState; }
  std::vector<std::string> &SearchAttributes() { return fSearchAttributes; }
  // Why the last connection ended (errno; 0 when it was closed in order).
  int LastError() const { return fLastError; }

  std::function<void(TLDAPClient &)> OnConnect, OnDisconnect, OnBind;
  std::function<void(TLDAPClient &, const std::string &Suffix)> OnConnectFail;
  std::function<void(TLDAPClient &, int ID, std::int32_t ResultCode, const std::string &ErrorMessage,
                     const std::string &Credentials)>
      OnBindResult;
  std::function<void(TLDAPClient &, int ID, TLdapSearchResultEntry &Entry)> OnFound;
  std::function<void(TLDAPClient &, int ID, TLdapResult &Response)> OnSearchDone, OnAddResponse;
  std::function<void(TLDAPClient &, TLdapMessage &Msg)> OnGotMessage;

  // -1 when a connection exists; otherwise starts one (lcsConnecting) and answers 0.
  int Connect();
  // Stamps M with the next message number and hands it to the connection;
  // -1 (the number unused) without a connection or before lcsConnected.
  int Send(TLdapMessage &M);
  // lcsBinding and the bind request of Authentication. -1 when it cannot be
  // sent, or when a password would go over a connection without TLS that
  // the book does not allow (OnConnectFail " (ConfidentialityRequired) ").
  int StartBind();
  int ContinueBind(const std::string &ServerCreds);
  // A search of SearchBase with the settings above; Filter (may be null) is
  // always consumed. With a SearchSizeLimit the client itself stops at that
  // many entries whatever the server sends: after the last one it abandons
  // the search and reports its end at once, as a result of code
  // kLdapSizeLimitExceeded; later replies of that search are dropped, and a
  // server that goes on sending them is disconnected.
  int Search(std::unique_ptr<TLdapFilter> Filter, bool TypesOnly);
  int Abandon(int NMessage);
  // lcsDisconnected; the connection unbinds and ends.
  void Disconnect();

  HWND Handle() const { return fHWND; }

private:
  LRESULT WndProc(TWindowMessage &M);
  void HandleReply(TLdapMessage &M);
  void HandleBindResponse(int ID, TLdapBindResponse &R);
  void Forget(std::uint64_t Serial);
  int SendOperation(std::unique_ptr<TLdapOperation> Op);

  HWND fHWND = 0;
  TLdapClientState fState = lcsDisconnected;
  std::int32_t fNextCmd = 1;
  std::uint64_t fSerial = 0;     // of the current connection, 0 when none
  std::uint64_t fNextSerial = 1;
  std::map<std::uint64_t, std::unique_ptr<TLdapThread>> fThreads;  // current and ending connections
  std::vector<std::string> fSearchAttributes;
  int fLastError = 0;
  // Searches with a size limit: message number, the limit and the entries
  // delivered; and those ended at their limit, with the replies dropped since.
  struct TLimitedSearch {
    std::int32_t Limit = 0, Delivered = 0;
  };
  std::map<int, TLimitedSearch> fLimited;
  std::map<int, std::int32_t> fCut;
};

// What a connection thread is told: the client's settings at Connect.
struct TLdapConnectSettings {
  std::string Host;  // ASCII (IDNA) form
  std::u16string CheckHost;  // the name the server's certificate must carry
  std::uint16_t Port = 389;
  int TimeoutSecs = 0;
  TLdapConnectionType ConnType = lctRegular;
};

// The worker of one connection: connects, starts TLS as told, writes what
// Send queues and posts every reply to the client's target.
class TLdapThread {
public:
  TLdapThread(HWND Wnd, std::uint64_t Serial, TLdapConnectSettings Settings);
  // Ends the connection (closing the socket ends a pending read) and waits.
  ~TLdapThread();
  // Queues one encoded message for writing.
  void Send(std::string Bytes);
  // Queues the unbind; the thread ends once it is written.
  void Disconnect();
  // Whether the connection runs over TLS (after the handshake).
  bool Secure() const { return fSecure.load(); }

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  std::atomic<bool> fSecure{false};
  friend struct TImpl;
};
