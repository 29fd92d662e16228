/*
 * Logs a connection on and off by sending one command at a time. Start sends the first command and
 * keeps its number in LastCmd; CommandCompleted reacts to that command's end and, led by
 * LoginState, sends the next: CAPABILITY, STARTTLS and CAPABILITY again, ID, the login itself, and
 * a last CAPABILITY when the login's OK carried none. During an AUTHENTICATE exchange the server's
 * continuation requests reach the mechanism in CurrentAuth through GetContinuationCmd, and the
 * mechanism takes its credentials from the login host or the key token. A refused login leaves as
 * an exception, not as a finished task.
 */
#include "imap/imap_login.h"

#include <algorithm>

#include "crypto/hashes.h"
#include "crypto/token_api.h"
#include "foundation/charsets.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "msgformat/encoded_words.h"
#include "msgformat/imap_utf7.h"
#include "msgformat/mime_coders.h"
#include "net/auth/ntlm_client.h"
#include "net/tls/tls_thread.h"
#include "platform/utf.h"

// Compared as a C string, so it must contain no zero byte. MechRequestLoginData and the LOGIN
// branch of Authenticate both turn it back into an empty password before use.
const char kImapEmptyPasswordMarker[6] = "\x7F\x01\x7F\x01\x7F";

namespace {

constexpr int kLogError = 1, kLogWarning = 2, kLogInfo = 4;
// The server refused LOGIN because it announced LOGINDISABLED.
constexpr int kMsgLoginDisabled = 4800;
// The key token could not compute the CRAM-MD5 answer.
constexpr int kMsgTokenFailed = 4801;

std::string B64(const std::string &S) { return Base64Coder().EncodeStr(S); }
std::string UnB64(const std::string &S) { return Base64Coder().DecodeStr(S); }

// The overwrite has to come before clear(): afterwards begin() equals end() and fill would touch
// nothing.
void Wipe(std::string &S) {
  std::fill(S.begin(), S.end(), '\0');
  S.clear();
}

// Changes A to Z alone, whatever the locale, so the bytes of multibyte UTF-8 characters pass
// unchanged.
std::string LowerA(std::string S) {
  for (char &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return S;
}

bool SameCI(const std::string &A, const std::string &B) { return LowerA(A) == LowerA(B); }

std::u16string ServerText(const TImapAnswerToken &R) { return ImapServerText(R); }

// T appears only inside the maker, so building a table row creates no mechanism; an object exists
// once Create is called with the host and the account. Without a Valid argument the row accepts
// any account.
template <class T>
TImapAuthMechanismClass Entry(const char *Id, const char *AuthId, bool ClearText, int OAuth = 0,
                              std::function<bool(TUser &)> Valid = [](TUser &) { return true; }) {
  return {Id, AuthId, OAuth, std::move(Valid),
          [](IImapLoginHost &H, TUser *U) -> std::unique_ptr<TImapAuthMechanism> { return std::make_unique<T>(H, U); },
          ClearText};
}

// The domain suffix (a dot and the domain) of the hosts that take XOAUTH2.
// No account setting selects XOAUTH2 and no token is kept for it, so no
// provider is named: with an empty suffix no host qualifies.
const std::string &OAuth2HostSuffix() {
  static const std::string suffix;
  return suffix;
}

bool IsOAuth2Host(TUser &U) {
  const std::string &suffix = OAuth2HostSuffix();
  // An empty suffix would otherwise match any host, since comparing zero characters succeeds.
  if (suffix.empty()) return false;
  std::string host = LowerA(TrimA(Utf16ToUtf8(TAccountSettings(U).GetReceiveHost())));
  // The length test comes first because the subtraction is unsigned and would wrap for a short
  // host. With a suffix ".example.org" (12 characters) and the host "imap.example.org" (16), the
  // comparison starts at position 4.
  return host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// ---- Mechanisms

TImapAuthMechanism::~TImapAuthMechanism() {
  Wipe(fPassword);
  Wipe(fUserName);
}

// fHaveData is set only after a successful request, so later answers of the exchange reuse the
// data, while a cancelled prompt is asked again on the next call. The stored copy keeps the
// marker; the caller's copy gets the real, possibly empty, password and is the caller's to wipe.
bool TImapAuthMechanism::MechRequestLoginData(std::string &UserName, std::string &Password) {
  if (!fHaveData) {
    if (!fTask.TaskRequestLoginData(fUserName, fPassword)) return false;
    fHaveData = true;
  }
  UserName = fUserName;
  Password = fPassword == kImapEmptyPasswordMarker ? std::string() : fPassword;
  return true;
}

// The decoded prompt is compared whole and without regard to case: "User Name" yields the user
// name, "Password:" the password. When the login data are refused the answer is empty, and
// GetContinuationCmd then sends a bare line end.
std::string TImapLoginAuth::GetNextToken(const std::string &ServerText) {
  std::string user, pass;
  if (!MechRequestLoginData(user, pass)) return std::string();
  const std::string prompt = LowerA(UnB64(ServerText));
  const bool askUser = prompt == "user" || prompt == "name" || prompt == "username" || prompt == "user name";
  std::string answer = B64(askUser ? user : pass);
  Wipe(pass);
  return answer;
}

std::string TImapPlainAuth::GetNextToken(const std::string &) {
  std::string user, pass;
  if (!MechRequestLoginData(user, pass)) return std::string();
  // The zero bytes are built as one-character strings because a "\0" literal would append nothing.
  // The empty part before the first zero is the authorization identity; "tester" and "secret" give
  // 1 + 6 + 1 + 6 = 14 bytes before encoding.
  std::string msg = std::string(1, '\0') + user + std::string(1, '\0') + pass;
  std::string answer = B64(msg);
  Wipe(msg);
  Wipe(pass);
  return answer;
}

std::string TImapCramMD5Auth::GetNextToken(const std::string &ServerText) {
  std::string user, pass;
  if (!MechRequestLoginData(user, pass)) return std::string();
  // The password is the HMAC key and the decoded challenge the message, so what goes out is the
  // user name, a space and the digest in hex, not the password.
  std::string answer = B64(user + " " + HMACMD5Hex(pass, UnB64(ServerText)));
  Wipe(pass);
  return answer;
}

// Bypasses MechRequestLoginData: the token is found by the serial number in the account's settings
// and the secret on it by the account's name. That is why an account is required here. A token
// failure is logged and gives an empty answer.
std::string TImapCramMD5AuthToken::GetNextToken(const std::string &ServerText) {
  if (!fUser) return std::string();
  TAccountSettings a(*fUser);
  const std::string challenge = UnB64(ServerText);
  TMD5Digest digest{};
  if (!GetTokenAPI().AuthHmac(fTask.OwnerWindow(), Utf16ToUtf8(fUser->Name()), digest.data(), challenge, 1,
                              a.GetReceTokenSN())) {
    PostLogEvent(fUser, nullptr, kLogError, LogArgStr(1, GetLngString(kMsgTokenFailed)), 70,
                 3);
    return std::string();
  }
  std::string user;
  EncodeIDNAddress(a.GetReceiveUser(), true, user);
  return B64(user + " " + MD5DigestToHex(digest));
}

// Constructor and destructor are defined here because the header only forward-declares
// TNTLM_Client, and the unique_ptr member needs the complete type.
TImapMSN_NTLMAuth::TImapMSN_NTLMAuth(IImapLoginHost &ATask, TUser *AUser) : TImapAuthMechanism(ATask, AUser) {}
TImapMSN_NTLMAuth::~TImapMSN_NTLMAuth() = default;

// Step 0 ignores the server's text and opens with the type 1 message; step 1 reads the type 2
// challenge and answers with type 3. Step advances even when an answer failed, so a bad challenge
// or a cancelled prompt is not retried within the exchange, and later requests get an empty
// answer.
std::string TImapMSN_NTLMAuth::GetNextToken(const std::string &ServerText) {
  std::string answer;
  if (Step == 0) {
    NTLM_Client = std::make_unique<TNTLM_Client>();
    answer = NTLM_Client->GetType1Msg();
  } else if (Step == 1 && NTLM_Client && NTLM_Client->PutType2Msg(UnB64(ServerText))) {
    std::string user, pass;
    if (MechRequestLoginData(user, pass)) answer = NTLM_Client->GetType3Msg(user, pass);
    Wipe(pass);
  }
  ++Step;
  return answer.empty() ? std::string() : B64(answer);
}

// Lookups go by ID, not AuthID: two rows share the SASL name CRAM-MD5 and differ in who computes
// the digest. The tests check the rows by position.
const std::vector<TImapAuthMechanismClass> &ImapAuthMechanisms() {
  static const std::vector<TImapAuthMechanismClass> table = {
      Entry<TImapLoginAuth>("LOGIN", "LOGIN", true),
      Entry<TImapPlainAuth>("PLAIN", "PLAIN", true),
      Entry<TImapGoogleOAuth2Mechanism>("XOAUTH2", "XOAUTH2", true, 2, IsOAuth2Host),
      Entry<TImapCramMD5Auth>("CRAM-MD5", "CRAM-MD5", false),
      Entry<TImapCramMD5AuthToken>("CRAM-MD5-TOKEN", "CRAM-MD5", false),
      Entry<TImapMSN_NTLMAuth>("MSN", "NTLM", false),
  };
  return table;
}

// 0, 1 and values above 6 give an empty name, which Authenticate takes as the LOGIN command. RPA
// and MUTUAL-CRAM-GOST have names but no row in the table, so choosing them ends in
// EImapBadAuthMechanism.
std::string ImapAuthMethodName(std::int32_t AAuthMethod) {
  switch (AAuthMethod) {
    case 2: return "CRAM-MD5";
    case 3: return "CRAM-MD5-TOKEN";
    case 4: return "MSN";
    case 5: return "RPA";
    case 6: return "MUTUAL-CRAM-GOST";
    default: return std::string();
  }
}

std::u16string ImapClearTextRefusedText() {
  return u"The IMAP server is not reached over TLS and offers neither STARTTLS nor a challenge logon: the "
         u"password is not sent in clear text (use TLS, choose CRAM-MD5, or allow clear-text logons for this "
         u"account)";
}

// ---- TImapLoginTask

TImapLoginTask::~TImapLoginTask() = default;

std::u16string TImapLoginTask::Caption() { return GetLngString(3339); }

void TImapLoginTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  LoginState = lstGetCapability;
  CurrentAuth.reset();
  LastCmd = SendCommand(std::make_unique<TImapCapabilityRfcCommand>());
}

// Only logs the text of an OK; the state moves on in CommandCompleted.
void TImapLoginTask::ProcessResponse(TImapStdResponse AResponse, TImapTokenList &Tokens) {
  if (AResponse == isrOK && fThread)
    fThread->LogAccountEvent(kLogInfo, 70, LogArgStr(1, ServerText(Tokens)));
}

std::unique_ptr<TImapRfcCommand> TImapLoginTask::GetContinuationCmd(const std::string &AServerText) {
  if (!CurrentAuth) return nullptr;
  return std::make_unique<TImapRfcCommandContinuationString>(CurrentAuth->GetNextToken(TrimA(AServerText)) + "\r\n");
}

void TImapLoginTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapCmdTask::CommandCompleted(N, Code, Info);
  // Completions of other commands must not advance the state machine.
  if (N != LastCmd) return;
  // Tested before LoginState, which still says lstAuthenticate or lstLogin: the OK of this
  // CAPABILITY would otherwise count as a second login.
  if (fRecheckingCapabilities) {
    ImapCmdTaskFinished();
    return;
  }
  switch (LoginState) {
    case lstGetCapability:
      // An offer is taken whatever ConnRece says; the value 1 decides only whether it is
      // remembered. A PREAUTH session is already authenticated and skips STARTTLS.
      if (!fThread->IsTls() && !fThread->Authenticated() && fThread->GetCapabilitiesSet().Has(iscStartTLS)) {
        if (fThread->Settings().ConnRece == 1) RememberStartTlsOffered();
        LoginState = lstStartTls;
        LastCmd = SendCommand(std::make_unique<TImapRfcCommandSimple>("STARTTLS"));
        return;
      }
      // STARTTLS when offered, and it was not: the session goes on in clear,
      // never silently.
      if (!fThread->IsTls() && !fThread->Authenticated() && fThread->Settings().ConnRece == 1) {
        fThread->LogAccountEvent(kLogWarning, 70,
                                 LogArgStr(1, TTLSThread::kClearTextLine));
        NoticeClearTextOnce(TaskUser(), fThread->Settings().TestUpdater != nullptr);
      }
      if (fThread->GetCapabilitiesSet().Has(iscID)) {
        LoginState = lstGetID;
        LastCmd = SendCommand(std::make_unique<TImapIDRfcCommand>());
        return;
      }
      Authenticate();
      return;
    case lstStartTls:
      // Offered and then refused: going on in clear would hand the password
      // to whoever took the offer away.
      if (Code != isrOK) {
        fThread->TestUpdaterCode(kImapTestStartTlsFailed, Utf8ToUtf16(fThread->Settings().Server));
        throw EImapUnexpectedImapIrrecoverableErrorSTARTTLS(GetLngString(3258) + u": STARTTLS refused (" +
                                                           ServerText(Info) + u")");
      }
      // What was announced before TLS no longer counts, so the capabilities are asked again. Back
      // in lstGetCapability, IsTls() now keeps the STARTTLS branch from being taken twice.
      fThread->StartTlsInSession();
      LoginState = lstGetCapability;
      LastCmd = SendCommand(std::make_unique<TImapCapabilityRfcCommand>());
      return;
    // The completion code is not looked at, so a server that refuses ID still gets the login.
    case lstGetID:
      Authenticate();
      return;
    case lstAuthenticate:
    case lstLogin: {
      const std::u16string text = ServerText(Info);
      if (Code == isrOK) {
        // Many servers announce more after the login, in the OK's response
        // code or only to a second CAPABILITY.
        bool haveCaps = false;
        // Looks for a list opened by the CAPABILITY atom, as in "OK [CAPABILITY IMAP4rev1 UIDPLUS]
        // Logged in". The cast below relies on the token type checked here.
        for (int i = 2; i < Info.GetCount(); ++i) {
          TImapAnswerToken *t = Info.GetSubItem(i);
          if (t->TokenType == ttOptionalList && t->GetCount() > 0 &&
              t->GetSubItem(0)->GetAtom() == iaCapability) {
            fThread->UpdateCapabilities(*static_cast<TImapTokenList *>(t));
            haveCaps = true;
          }
        }
        Authenticated(text);
        if (haveCaps) {
          ImapCmdTaskFinished();
          return;
        }
        fRecheckingCapabilities = true;
        LastCmd = SendCommand(std::make_unique<TImapCapabilityRfcCommand>());
        return;
      }
      // The mark is set before the throw, which leaves the method at once.
      if (Code == isrNO) {
        fHost.SetFatalErrorLogged();
        throw EImapLoginResponseNo(text);
      }
      if (Code == isrBad) {
        fHost.SetFatalErrorLogged();
        throw EImapLoginResponseBad(text);
      }
      return;
    }
    default:
      return;
  }
}

void TImapLoginTask::Authenticated(const std::u16string &AServerText) {
  fThread->LogAccountEvent(kLogInfo, 12, LogArgStr(1, AServerText));
  fThread->SetAuthenticated();
  fThread->TestUpdaterCode(kImapTestAuthenticated, Utf8ToUtf16(fThread->Settings().Server));
  fHost.LoginSucceeded();
}

void TImapLoginTask::Authenticate() {
  if (fThread->Authenticated()) {  // PREAUTH
    ImapCmdTaskFinished();
    return;
  }
  TUser *user = TaskUser();
  const std::string name = user ? ImapAuthMethodName(TAccountSettings(*user).GetAuthMethod()) : std::string();
  if (name.empty() && !ClearTextAllowed()) {
    // The LOGIN command would send the password as it is: the server's
    // CRAM-MD5 takes its place, or nothing is sent.
    const std::vector<std::string> auth = fThread->AuthTypes();
    if (user && std::find(auth.begin(), auth.end(), "CRAM-MD5") != auth.end())
      for (const TImapAuthMechanismClass &c : ImapAuthMechanisms())
        if (SameCI(c.ID, "CRAM-MD5")) {
          StartAuthExchange(c, user);
          return;
        }
    fHost.SetFatalErrorLogged();
    throw EImapLoginFailed(ImapClearTextRefusedText());
  }
  if (name.empty()) {
    LoginState = lstLogin;
    // Checked before the login data are requested, so nobody is prompted for a LOGIN that cannot
    // be sent.
    if (fThread->GetCapabilitiesSet().Has(iscLoginDisabled)) throw EImapLoginFailed(GetLngString(kMsgLoginDisabled));
    std::string userName, password;
    if (!fHost.TaskRequestLoginData(userName, password))
      throw EImapLoginCancelled(u"Login data was not provided by the user");
    if (password == kImapEmptyPasswordMarker) password.clear();
    fThread->LogAccountEvent(kLogInfo, 132,
                             LogArgAnsiStr(1, userName, LogArgStr(1, u"LOGIN")));
    LastCmd = SendCommand(std::make_unique<TImapLoginRfcCommand>(userName, password));
    Wipe(password);
    return;
  }
  const TImapAuthMechanismClass *cls = nullptr;
  // The user test guards the dereference in IsValidFor and also means that a found cls implies a
  // non-null user, which StartAuthExchange relies on.
  for (const TImapAuthMechanismClass &c : ImapAuthMechanisms())
    if (SameCI(c.ID, name) && user && c.IsValidFor(*user)) {
      cls = &c;
      break;
    }
  if (!cls) throw EImapBadAuthMechanism(GetLngString(3267));
  const std::vector<std::string> auth = fThread->AuthTypes();
  // Setting 4 selects the row "MSN", whose AuthID is "NTLM"; a server announcing just AUTH=PLAIN
  // fails here, before AUTHENTICATE is sent.
  if (std::find(auth.begin(), auth.end(), cls->AuthID) == auth.end()) throw EImapNoCompatibleAuth(GetLngString(3271));
  if (cls->ClearText && !ClearTextAllowed()) {
    fHost.SetFatalErrorLogged();
    throw EImapLoginFailed(ImapClearTextRefusedText());
  }
  StartAuthExchange(*cls, user);
}

// AUser must not be null. The mechanism and the state are in place before the command goes out, so
// the first continuation request finds CurrentAuth. The log gets the ID, the server the AuthID.
void TImapLoginTask::StartAuthExchange(const TImapAuthMechanismClass &ACls, TUser *AUser) {
  CurrentAuth = ACls.Create(fHost, AUser);
  LoginState = lstAuthenticate;
  std::string receiveUser = Utf16ToUtf8(TAccountSettings(*AUser).GetReceiveUser());
  fThread->LogAccountEvent(kLogInfo, 132, LogArgAnsiStr(1, receiveUser, LogArgStr(1, Utf8ToUtf16(ACls.ID))));
  LastCmd = SendCommand(std::make_unique<TImapAuthRfcCommand>(ACls.AuthID));
}

// From now on the account requires STARTTLS: a later answer without the
// offer is refused rather than taken for a server without TLS.
void TImapLoginTask::RememberStartTlsOffered() {
  TUser *user = TaskUser();
  if (!user) return;
  TAccountSettings a(*user);
  // An account already marked is left alone, so the change flag and the log line are not repeated
  // at each login.
  if (a.Get_ReceiveStartTlsRequired()) return;
  a.Set_ReceiveStartTlsRequired(true);
  // Kept with the account's settings when they are next written.
  user->SetChanges(uchSettings, true);
  fThread->LogAccountEvent(kLogInfo, 70,
                           LogArgStr(1, u"The server offers STARTTLS: from now on this account requires it."));
}

bool TImapLoginTask::ClearTextAllowed() {
  if (fThread->IsTls()) return true;
  TUser *user = TaskUser();
  // Without an account there is no permission to read, so clear text is refused.
  return user && TAccountSettings(*user).Get_AllowCleartextLogon();
}

// ---- TImapLogoutTask

std::u16string TImapLogoutTask::Caption() { return GetLngString(3350); }

void TImapLogoutTask::Start(TImapThread &AThread) {
  TImapCmdTask::Start(AThread);
  LastCmd = SendCommand(std::make_unique<TImapLogoutRfcCommand>());
  AThread.SetSelectedFolder(nullptr);
}

void TImapLogoutTask::ProcessResponse(TImapStdResponse AResponse, TImapTokenList &) {
  // The session counts as logged off from the BYE on, before the tagged answer; GotLogoutBye
  // records that this BYE came during a logout.
  if (AResponse == isrBye && fThread) {
    fThread->SetAuthenticated(false);
    fThread->GotLogoutBye = true;
  }
}

// Any completion code ends the logout, and the state is cleared here too in case no BYE was seen.
void TImapLogoutTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapCmdTask::CommandCompleted(N, Code, Info);
  if (N != LastCmd) return;
  fThread->SetSelectedFolder(nullptr);
  fThread->SetLastSelectedFolder(nullptr);
  fThread->SetAuthenticated(false);
  ImapCmdTaskFinished();
}
