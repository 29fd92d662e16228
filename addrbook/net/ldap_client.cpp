#include "addrbook/net/ldap_client.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "crypto/random_gen.h"
#include "foundation/text_utils.h"
#include "msgformat/encoded_words.h"
#include "net/socket/socket.h"
#include "net/tls/tls_socket.h"
#include "net/tls/tls_verify.h"
#include "platform/socket_io.h"
#include "platform/utf.h"

namespace {

// The message numbers the connection uses for itself, outside the client's count.
constexpr std::int32_t kUnbindID = 0x7000;
constexpr std::int32_t kStartTlsID = 0x7001;
constexpr char kStartTlsOid[] = "1.3.6.1.4.1.1466.20037";

// What a connection thread reports with 2998 and 3000.
class TLdapThreadReport : public TObject {
public:
  int Error = 0;
  std::string Suffix;  // set when the failure has a name of its own (a refused StartTLS)
};

const char *const kDefaultAttributes[] = {
    "display-name", "cn", "commonName", "mail", "otherMailbox", "givenName", "sn", "surname", "st", "c", "l",
    "co", "organizationName", "o", "ou", "organizationalUnitName", "URL", "homePhone",
    "facsimileTelephoneNumber", "otherFacsimileTelephoneNumber", "OfficeFax", "mobile", "otherPager",
    "OfficePager", "pager", "info", "title", "telephoneNumber", "homePostalAddress", "postalAddress",
    "streetAddress", "street", "department", "comment", "postalCode", "physicalDeliveryOfficeName", "initials",
    "objectClass", "objectCategory", "uid", "uniqueIdentifier", "userCertificate", "userSMIMECertificate"};

}  // namespace

std::string LdapConnectFailSuffix(int Error) {
  switch (Error) {
    case ECANCELED: return " (WSA_OPERATION_ABORTED)";
    case EINTR: return " (WSAEINTR)";
    case EFAULT: return " (WSAEFAULT)";
    case EINVAL: return " (WSAEINVAL)";
    case EAGAIN: return " (WSAEWOULDBLOCK)";
    case EINPROGRESS: return " (WSAEINPROGRESS)";
    case ENOTSOCK: return " (WSAENOTSOCK)";
    case EMSGSIZE: return " (WSAEMSGSIZE)";
    case EOPNOTSUPP: return " (WSAEOPNOTSUPP)";
    case ENETDOWN: return " (WSAENETDOWN)";
    case ENETRESET: return " (WSAENETRESET)";
    case ECONNABORTED: return " (WSAECONNABORTED)";
    case ECONNRESET: return " (WSAECONNRESET)";
    case ENOBUFS: return " (WSAENOBUFS)";
    case ENOTCONN: return " (WSAENOTCONN)";
    default: return {};  // ECONNREFUSED among them
  }
}

std::string LdapBindFailSuffix(std::int32_t ResultCode) {
  switch (ResultCode) {
    case 1: return " (OperationsError) ";
    case 2: return " (ProtocolError) ";
    case 3: return " (TimeLimitExceeded) ";
    case 7: return " (AuthMethodNotSupported) ";
    case 8: return " (StrongAuthRequired) ";
    case 48: return " (InappropriateAuthentication) ";
    case 49: return " (InvalidCredentials) ";
    case 50: return " (InsufficientAccessRights) ";
    case 52: return " (Unavailable) ";
    default: return {};
  }
}

// ---- the connection thread ----

struct TLdapThread::TImpl {
  TLdapThread &Owner;
  HWND Wnd;
  std::uint64_t Serial;
  TLdapConnectSettings S;

  std::mutex QueueLock;
  std::vector<std::string> Out;
  bool Unbinding = false;
  TTerminateEvent Wake;

  std::mutex SocketLock;  // guards the pointer for TerminateSocket from other threads
  std::unique_ptr<TSocket> Socket;
  std::atomic<bool> Terminated{false};
  std::atomic<bool> Finished{false};
  TRandAbstract Rand;  // the system generator, for the TLS engine
  std::string In;      // bytes received and not yet taken
  std::thread Worker;

  TImpl(TLdapThread &AOwner, HWND AWnd, std::uint64_t ASerial, TLdapConnectSettings ASettings)
      : Owner(AOwner), Wnd(AWnd), Serial(ASerial), S(std::move(ASettings)) {}

  void Post(std::uint32_t Msg, WPARAM W, int Error, std::string Suffix = {}) {
    auto r = std::make_unique<TLdapThreadReport>();
    r->Error = Error;
    r->Suffix = std::move(Suffix);
    PostMessageEx(Wnd, Msg, W, static_cast<LPARAM>(Serial), std::move(r));
  }

  void SetSocket(std::unique_ptr<TSocket> NewSocket) {
    std::lock_guard<std::mutex> g(SocketLock);
    Socket = std::move(NewSocket);
    if (Terminated) Socket->TerminateSocket();
  }

  std::unique_ptr<TTLSNonBlockingSocketImplementation> MakeTls(std::unique_ptr<TSocket> &Plain) {
    TTLSClientOptions o;
    o.ServerName = S.Host;
    const std::u16string host = S.CheckHost;
    // The server's certificate must lead to a trusted root and name the
    // book's host; an unknown root goes to the trust prompt.
    return CreateTLSSocket(
        Plain, &Rand, S.TimeoutSecs, nullptr,
        [host](TTLSAbstractSocket &Sock, tlsVerifyResult &R) {
          std::u16string info, subject, log;
          std::vector<std::u16string> issuers;
          TlsVerifyEngine().VerifyCertificate(host, Sock, R, info, subject, log, issuers);
        },
        o);
  }

  bool WriteAll(const std::string &Bytes) {
    std::size_t done = 0;
    while (done < Bytes.size()) {
      const std::int64_t n = Socket->WriteBlocking(Bytes.data() + done, static_cast<std::int64_t>(Bytes.size() - done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Takes one whole message from In into M. 1: a message; 0: more bytes
  // are needed; -1: the stream is broken (Error says why).
  int TakeMessage(std::unique_ptr<TLdapMessage> &M, int &Error) {
    for (;;) {
      // Whatever stands before the SEQUENCE that opens a message is dropped.
      const std::size_t start = In.find('\x30');
      if (start == std::string::npos) {
        In.clear();
        return 0;
      }
      if (start) In.erase(0, start);
      if (In.size() < 2) return 0;
      const auto first = static_cast<std::uint8_t>(In[1]);
      std::size_t header = 2;
      std::uint64_t length = first;
      if (first >= 0x80) {
        const std::size_t count = first & 0x7F;
        if (count > 4) {
          Error = EPROTO;
          return -1;
        }
        if (In.size() < 2 + count) return 0;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<std::uint8_t>(In[2 + i]);
        header += count;
      }
      if (length > static_cast<std::uint64_t>(kLdapMaxMessageLength)) {
        Error = EMSGSIZE;
        return -1;
      }
      if (length == 0) {
        In.erase(0, header);
        continue;
      }
      const std::size_t whole = header + static_cast<std::size_t>(length);
      if (In.size() < whole) return 0;
      M = std::make_unique<TLdapMessage>();
      std::size_t pos = 0;
      M->SetData(reinterpret_cast<const std::uint8_t *>(In.data()), whole, pos);  // a reply that fails still goes
      In.erase(0, whole);
      return 1;
    }
  }

  // Reads what the socket has now into In. False when the connection ended.
  bool ReadSome(int &Error) {
    char buf[16384];
    for (;;) {
      std::int64_t n = 0;
      switch (Socket->ReadNonBlocking(buf, sizeof buf, n)) {
        case nbrOK:
          if (n <= 0) {
            Error = Socket->LastError() ? Socket->LastError() : ECONNRESET;
            return false;
          }
          // Read on until the socket says it has no more: only then does
          // its next wait look for new bytes again.
          In.append(buf, static_cast<std::size_t>(n));
          break;
        case nbrShouldRetryLater: return true;
        default:
          Error = Socket->LastError() ? Socket->LastError() : ECONNRESET;
          return false;
      }
    }
  }

  // Waits for bytes or a queued message; false when the connection ended.
  bool Wait(int &Error) {
    Socket->SetWakeEvent(&Wake);
    const TSocketWaitEvents e = Socket->WaitFor(1000);
    Socket->SetWakeEvent(nullptr);
    if (Terminated || SweHas(e, sweTerminated)) {
      Error = Terminated ? 0 : ECONNABORTED;
      return false;
    }
    if (SweHas(e, sweWoken)) Wake.Reset();
    if (SweHas(e, sweRead) || SweHas(e, sweClose)) return ReadSome(Error);
    return true;
  }

  // One reply, waiting for it (the StartTLS answer before the session runs).
  std::unique_ptr<TLdapMessage> ReadReply(int &Error) {
    std::unique_ptr<TLdapMessage> m;
    for (;;) {
      const int r = TakeMessage(m, Error);
      if (r > 0) return m;
      if (r < 0 || !Wait(Error)) return nullptr;
    }
  }

  // A refused server certificate names the failure: its host and what was wrong.
  void TakeTlsFailure(std::string &Suffix) {
    std::lock_guard<std::mutex> g(SocketLock);
    if (auto *t = dynamic_cast<TTLSAbstractSocket *>(Socket.get()); t && !t->VerifyFailure.empty())
      Suffix = " (" + Utf16ToUtf8(t->VerifyFailure) + ") ";
  }

  bool Open(int &Error, std::string &Suffix) {
    std::unique_ptr<TSocket> plain;
    if (S.ConnType == lctTls) {
      SetSocket(MakeTls(plain));
    } else {
      SetSocket(std::make_unique<TSocket>(S.TimeoutSecs));
    }
    if (!Socket->ConnectPuny(S.Host, S.Port)) {
      Error = Socket->LastError() ? Socket->LastError() : ECONNREFUSED;
      TakeTlsFailure(Suffix);
      return false;
    }
    if (S.ConnType == lctTls) {
      Owner.fSecure = true;
      return true;
    }
    if (S.ConnType != lctStartTls) return true;
    TLdapMessage req;
    req.ID = kStartTlsID;
    auto ext = std::make_unique<TLdapExtendedRequest>();
    ext->Name = kStartTlsOid;
    req.Operation = std::move(ext);
    if (!WriteAll(req.GetData())) {
      Error = Socket->LastError() ? Socket->LastError() : ECONNRESET;
      return false;
    }
    auto reply = ReadReply(Error);
    if (!reply) return false;
    auto *r = dynamic_cast<TLdapExtendedResponse *>(reply->Operation.get());
    if (!r || r->ResultCode != 0) {
      // The server would not start TLS: the bind password must not follow in the clear.
      Error = EPROTO;
      Suffix = " (StartTlsRefused) ";
      return false;
    }
    std::unique_ptr<TSocket> lower;
    {
      std::lock_guard<std::mutex> g(SocketLock);
      lower = std::move(Socket);
    }
    auto tls = MakeTls(lower);
    TTLSNonBlockingSocketImplementation *t = tls.get();
    SetSocket(std::move(tls));
    if (!t->StartTLSConnect()) {
      Error = t->LastError() ? t->LastError() : EPROTO;
      TakeTlsFailure(Suffix);
      return false;
    }
    Owner.fSecure = true;
    return true;
  }

  // Posts every whole message In holds; false when the stream is broken.
  bool PostReplies(int &Error) {
    std::unique_ptr<TLdapMessage> m;
    int r;
    while ((r = TakeMessage(m, Error)) > 0)
      PostMessageEx(Wnd, WM_LDAP_MESSAGE, 0, static_cast<LPARAM>(Serial), std::move(m));
    return r == 0;
  }

  // The session: writes what is queued, posts what arrives. Answers the
  // error that ended it, 0 after the unbind.
  int Session() {
    int error = 0;
    for (;;) {
      std::vector<std::string> out;
      bool unbinding = false;
      {
        std::lock_guard<std::mutex> g(QueueLock);
        out.swap(Out);
        unbinding = Unbinding;
      }
      for (const std::string &b : out)
        if (!WriteAll(b)) return Socket->LastError() ? Socket->LastError() : ECONNRESET;
      if (unbinding) return 0;
      if (!PostReplies(error)) return error;
      if (!Wait(error)) {
        // What came before the end is still delivered.
        int broken = 0;
        return PostReplies(broken) ? error : broken;
      }
    }
  }

  void Run() {
    int error = 0;
    std::string suffix;
    if (!Open(error, suffix)) {
      Post(WM_LDAP_CONNECT, 0, error, suffix);
      return;
    }
    Post(WM_LDAP_CONNECT, 1, 0);
    error = Session();
    Post(WM_LDAP_CLOSED, 0, error);
  }
};

TLdapThread::TLdapThread(HWND Wnd, std::uint64_t Serial, TLdapConnectSettings Settings)
    : fImpl(std::make_unique<TImpl>(*this, Wnd, Serial, std::move(Settings))) {
  fImpl->Worker = std::thread([this] {
    fImpl->Run();
    fImpl->Finished = true;
    WakeMessageLoop();
  });
}

TLdapThread::~TLdapThread() {
  fImpl->Terminated = true;
  {
    std::lock_guard<std::mutex> g(fImpl->SocketLock);
    if (fImpl->Socket) fImpl->Socket->TerminateSocket();
  }
  fImpl->Wake.Set();
  // A worker may be waiting for the main thread (the trust prompt of a
  // handshake): the main thread serves its messages until the worker is done.
  if (IsMainThread()) DispatchingWait([this] { return fImpl->Finished.load(); }, 0xFFFFFFFFu);
  if (fImpl->Worker.joinable()) fImpl->Worker.join();
}

void TLdapThread::Send(std::string Bytes) {
  {
    std::lock_guard<std::mutex> g(fImpl->QueueLock);
    if (fImpl->Unbinding) return;
    fImpl->Out.push_back(std::move(Bytes));
  }
  fImpl->Wake.Set();
}

void TLdapThread::Disconnect() {
  TLdapMessage m;
  m.ID = kUnbindID;
  m.Operation = std::make_unique<TLdapUnbindRequest>();
  {
    std::lock_guard<std::mutex> g(fImpl->QueueLock);
    if (fImpl->Unbinding) return;
    fImpl->Out.push_back(m.GetData());
    fImpl->Unbinding = true;
  }
  fImpl->Wake.Set();
}

// ---- the client ----

TLDAPClient::TLDAPClient() {
  for (const char *a : kDefaultAttributes) fSearchAttributes.emplace_back(a);
  // The trust prompt of an unknown server root is asked on this thread.
  EnsureTlsSocketSync();
  fHWND = AllocateMessageTarget([this](TWindowMessage &M) { return WndProc(M); });
}

TLDAPClient::~TLDAPClient() {
  DeallocateMessageTarget(fHWND);
  fThreads.clear();
}

int TLDAPClient::Connect() {
  if (fSerial) return -1;
  fState = lcsConnecting;
  fLastError = 0;
  TLdapConnectSettings s;
  EncodeIDNAddress(Server, false, s.Host);
  s.CheckHost = Server;
  // A book set to TLS that kept the plain port's default speaks to the TLS port.
  const std::int32_t port = ConnectionType == lctTls && Port == 389 ? 636 : Port;
  s.Port = static_cast<std::uint16_t>(port);
  s.TimeoutSecs = TimeoutSecs;
  s.ConnType = ConnectionType;
  fSerial = fNextSerial++;
  fThreads[fSerial] = std::make_unique<TLdapThread>(fHWND, fSerial, std::move(s));
  return 0;
}

int TLDAPClient::Send(TLdapMessage &M) {
  if (!fSerial || fState < lcsConnected) return -1;
  M.ID = fNextCmd;
  fThreads[fSerial]->Send(M.GetData());
  return fNextCmd++;
}

int TLDAPClient::SendOperation(std::unique_ptr<TLdapOperation> Op) {
  TLdapMessage m;
  m.Operation = std::move(Op);
  return Send(m);
}

int TLDAPClient::StartBind() {
  auto req = std::make_unique<TLdapBindRequest>();
  if (Authentication == laSimple) {
    req->Name = User;
    req->Password = Password;
    const bool passwordSent = !User.empty() && !Password.empty();
    const bool secure = fSerial && fThreads[fSerial]->Secure();
    if (passwordSent && !secure && !AllowPasswordWithoutTls) {
      if (OnConnectFail) OnConnectFail(*this, " (ConfidentialityRequired) ");
      return -1;
    }
  } else if (Authentication == laUser) {
    req->UseSasl = true;
    req->SaslMechanism = "GSSAPI";
  }
  fState = lcsBinding;
  return SendOperation(std::move(req));
}

int TLDAPClient::ContinueBind(const std::string &) { return 0; }

int TLDAPClient::Search(std::unique_ptr<TLdapFilter> Filter, bool TypesOnly) {
  auto req = std::make_unique<TLdapSearchRequest>();
  req->BaseObject = Utf16ToUtf8(SearchBase);
  req->Scope = SearchScope;
  req->DerefAliases = SearchDerefAliases;
  req->SizeLimit = SearchSizeLimit;
  req->TimeLimit = SearchTimeLimit;
  req->TypesOnly = TypesOnly;
  req->Filter = std::move(Filter);
  for (const std::string &a : fSearchAttributes) {
    const std::string t = TrimA(a);
    if (!t.empty()) req->AddAttr(t);
  }
  const int id = SendOperation(std::move(req));
  if (id > 0 && SearchSizeLimit > 0) fLimited[id].Limit = SearchSizeLimit;
  return id;
}

int TLDAPClient::Abandon(int NMessage) {
  auto req = std::make_unique<TLdapAbandonRequest>();
  req->ID = NMessage;
  return SendOperation(std::move(req));
}

void TLDAPClient::Disconnect() {
  fState = lcsDisconnected;
  fLimited.clear();
  fCut.clear();
  if (!fSerial) return;
  // The thread object stays until its 3000 says the unbind went.
  fThreads[fSerial]->Disconnect();
  fSerial = 0;
}

void TLDAPClient::Forget(std::uint64_t Serial) {
  auto it = fThreads.find(Serial);
  if (it == fThreads.end()) return;
  std::unique_ptr<TLdapThread> t = std::move(it->second);
  fThreads.erase(it);
  t.reset();
}

LRESULT TLDAPClient::WndProc(TWindowMessage &M) {
  const auto serial = static_cast<std::uint64_t>(M.LParam);
  auto *report = dynamic_cast<TLdapThreadReport *>(M.Object.get());
  switch (M.Msg) {
    case WM_LDAP_CONNECT:
      if (serial != fSerial) {
        if (M.WParam == 0) Forget(serial);
        return 0;
      }
      if (M.WParam == 0) {
        fLastError = report ? report->Error : 0;
        const std::string suffix =
            report && !report->Suffix.empty() ? report->Suffix : LdapConnectFailSuffix(fLastError);
        fSerial = 0;
        fState = lcsDisconnected;
        if (OnConnectFail) OnConnectFail(*this, suffix);
        Forget(serial);
        return 0;
      }
      fState = lcsConnected;
      if (OnConnect) OnConnect(*this);
      if (AutoBind && fSerial == serial) StartBind();
      return 0;
    case WM_LDAP_MESSAGE:
      if (serial == fSerial)
        if (auto *m = dynamic_cast<TLdapMessage *>(M.Object.get())) HandleReply(*m);
      return 0;
    case WM_LDAP_CLOSED:
      if (serial == fSerial) {
        fSerial = 0;
        fState = lcsDisconnected;
        fLastError = report ? report->Error : 0;
        if (OnDisconnect) OnDisconnect(*this);
      }
      Forget(serial);
      return 0;
    default: return 0;
  }
}

void TLDAPClient::HandleReply(TLdapMessage &M) {
  if (!M.Operation) return;
  if (OnGotMessage) OnGotMessage(*this, M);
  TLdapOperation *op = M.Operation.get();
  switch (op->GetTag()) {
    case 1: HandleBindResponse(M.ID, static_cast<TLdapBindResponse &>(*op)); break;
    case 4: {
      if (auto cut = fCut.find(M.ID); cut != fCut.end()) {
        // The server goes on after the abandon: past as many entries again it is cut off.
        if (++cut->second > std::max<std::int32_t>(SearchSizeLimit, 100)) Disconnect();
        break;
      }
      auto limited = fLimited.find(M.ID);
      if (limited != fLimited.end()) ++limited->second.Delivered;
      if (OnFound) OnFound(*this, M.ID, static_cast<TLdapSearchResultEntry &>(*op));
      // The event may have ended the connection or started another search.
      limited = fLimited.find(M.ID);
      if (limited != fLimited.end() && limited->second.Delivered >= limited->second.Limit) {
        fLimited.erase(limited);
        fCut[M.ID] = 0;
        Abandon(M.ID);
        TLdapSearchResultDone done;
        done.ResultCode = kLdapSizeLimitExceeded;
        if (OnSearchDone) OnSearchDone(*this, M.ID, done);
      }
      break;
    }
    case 5:
      fLimited.erase(M.ID);
      if (fCut.erase(M.ID)) break;  // its end was reported at the limit
      if (OnSearchDone) OnSearchDone(*this, M.ID, static_cast<TLdapResult &>(*op));
      break;
    case 9:
      if (OnAddResponse) OnAddResponse(*this, M.ID, static_cast<TLdapResult &>(*op));
      break;
    default: break;
  }
}

void TLDAPClient::HandleBindResponse(int ID, TLdapBindResponse &R) {
  if (OnBindResult) OnBindResult(*this, ID, R.ResultCode, R.ErrorMessage, R.Credentials);
  switch (R.ResultCode) {
    case 0:
      fState = lcsBinded;
      if (OnBind) OnBind(*this);
      break;
    case 10:
      if (AutoBind) StartBind();
      break;
    case 14:
      if (AutoBind) ContinueBind(R.Credentials);
      break;
    default: {
      const std::string suffix = LdapBindFailSuffix(R.ResultCode);
      if (!suffix.empty() && OnConnectFail) OnConnectFail(*this, suffix);
      break;
    }
  }
}
