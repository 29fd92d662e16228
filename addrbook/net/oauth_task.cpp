/*
 * Gets an OAuth 2.0 access token for web requests and puts it in their Authorization header.
 * CheckAuth tries the cheapest source first: the token at hand, the stored one, a refresh, then a
 * browser sign-in through SignInAndStore, SignIn and the loopback listener. SignIn shares a
 * TSignInWait with the dialog and with Cancel, which may run on other threads. fLock guards the
 * task's token, cancel flag and current wait; the wait has a lock of its own, and the token store
 * a third.
 */
#include "addrbook/net/oauth_task.h"

#include "foundation/hook_tables.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "addrbook/auth_db.h"
#include "addrbook/json_values.h"
#include "crypto/hashes.h"
#include "crypto/random_gen.h"
#include "foundation/links.h"
#include "foundation/messages.h"
#include "foundation/shell_exec.h"
#include "platform/utf.h"

namespace {

constexpr int kMsgNotConfigured = 6430, kMsgSignInCancelled = 6431, kMsgStateMismatch = 6432,
              kMsgSignInReceived = 6433;
const char16_t *const kTokenKind = u"goa2";

// Takes 6 bits at a time from the top of acc; at most 4 bits wait when a byte comes in, so the old
// bits that the shift pushes out of acc are already written. The single byte 0xFF gives digit 63
// ("_"), then its last two bits, padded with zeros to 48 ("w"): "_w".
std::string Base64Url(const std::uint8_t *Data, std::size_t Size) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < Size; ++i) {
    acc = (acc << 8) | Data[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kDigits[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kDigits[(acc << (6 - bits)) & 63];
  return out;
}

// 32 random bytes as base64url: 43 characters, as PKCE asks of a verifier.
std::string RandomToken() {
  std::uint8_t bytes[32];
  // A failed generator throws, so no verifier or state is ever built from unset bytes.
  if (!SystemRandBytes(bytes, sizeof bytes)) throw std::runtime_error("the system's random generator failed");
  return Base64Url(bytes, sizeof bytes);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a form value: "%41" gives 4 * 16 + 1 = 65, "A". A "%" without two hex digits after it,
// as in "%4" or "%zz", stays as it is.
std::string FormDecode(const std::string &S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '+') {
      out += ' ';
    } else if (S[i] == '%' && i + 2 < S.size() && HexValue(S[i + 1]) >= 0 && HexValue(S[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(S[i + 1]) * 16 + HexValue(S[i + 2]));
      i += 2;
    } else {
      out += S[i];
    }
  }
  return out;
}

// The value of a parameter of a query ("a=1&b=2").
std::string QueryValue(const std::string &Query, const std::string &Name) {
  std::size_t at = 0;
  while (at <= Query.size()) {
    std::size_t end = Query.find('&', at);
    if (end == std::string::npos) end = Query.size();
    const std::string part = Query.substr(at, end - at);
    const std::size_t eq = part.find('=');
    if (FormDecode(part.substr(0, eq)) == Name) return eq == std::string::npos ? "" : FormDecode(part.substr(eq + 1));
    // With no further "&", end is the query's size, so this steps past it and ends the loop, also
    // for an empty query.
    at = end + 1;
  }
  return {};
}

// The listener the browser comes back to: 127.0.0.1, a port the system
// chooses, one request read (at most 8 KB of it) and answered.
class TLoopbackListener {
public:
  TLoopbackListener() {
    fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fSocket < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port stays 0 from the initialiser, which makes bind choose a free port; getsockname then
    // tells which. On a failure fPort stays 0, and SignIn takes that as "no listener".
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fSocket, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fSocket, 4) != 0 ||
        ::getsockname(fSocket, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
      ::close(fSocket);
      fSocket = -1;
      return;
    }
    fPort = ntohs(a.sin_port);
  }
  ~TLoopbackListener() {
    if (fSocket >= 0) ::close(fSocket);
  }
  TLoopbackListener(const TLoopbackListener &) = delete;
  TLoopbackListener &operator=(const TLoopbackListener &) = delete;

  int Port() const { return fPort; }

  // Waits up to 100 ms for the browser; true with the query of its request once it came.
  bool Poll(std::string &Query) {
    if (fSocket < 0) return false;
    pollfd p{fSocket, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) return false;
    const int c = ::accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    std::string head;
    char buf[1024];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The first line is enough, as the query stands in it. The 5 seconds and the size limit keep a
    // peer that sends slowly, or never ends its line, from holding up the sign-in.
    while (head.find("\r\n") == std::string::npos && head.size() < 8192 && std::chrono::steady_clock::now() < until) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    // "GET /?code=...&state=... HTTP/1.1"
    const std::string line = head.substr(0, head.find("\r\n"));
    // The target lies between the first and the last space: "GET /?code=ab&state=cd HTTP/1.1"
    // gives "/?code=ab&state=cd" and the query "code=ab&state=cd". A line with fewer than two
    // spaces gives an empty query.
    const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    const std::string target = sp1 != std::string::npos && sp2 > sp1 ? line.substr(sp1 + 1, sp2 - sp1 - 1) : "";
    const std::size_t q = target.find('?');
    Query = q == std::string::npos ? "" : target.substr(q + 1);
    const std::string body = "The sign-in reached Pellam. You may close this page.\n";
    // Content-Length counts bytes of body, so it is taken from the string itself. MSG_NOSIGNAL
    // turns a browser that has already gone into an error of send, where SIGPIPE would end the
    // program.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
    return true;
  }

private:
  int fSocket = -1;
  int fPort = 0;
};

}  // namespace

// One table for the program, built at the first call. Each task copies it into Hooks when it is
// constructed, so a later change reaches new tasks only. ShowSignIn is empty by default, and
// SignIn tests for that.
TOAuthSignInHooks &OAuthSignInHooks() {
  static TOAuthSignInHooks hooks = hook_tables::RegisteredTableOver<TOAuthSignInHooks>(
      "OAuthSignInHooks", &OAuthSignInHooks, TOAuthSignInHooks{[](const std::string &URL) {
                                   std::uint32_t error = 0;
                                   return ShellExecuteRaw(0, u"open", Utf8ToUtf16(URL), u"", u"", SW_SHOWNORMAL, error,
                                                          SEE_MASK_FLAG_NO_UI);
                                 },
                                 nullptr});
  return hooks;
}
PL_REGISTER_HOOK_TABLE(OAuthSignInHooks)

std::string PkceChallenge(const std::string &Verifier) {
  TaSHA256 h;
  std::vector<std::uint8_t> digest;
  std::size_t size = 0;
  if (!h.HashInit() || !h.HashUpdate(Verifier.data(), Verifier.size()) || !h.HashFinal(digest, size))
    throw std::runtime_error("SHA-256 is not available");
  return Base64Url(digest.data(), size);
}

TGoogleAuthTask::TGoogleAuthTask(TOAuthService AService, std::u16string ALoginHint, TWebDavLog ALog)
    : fService(std::move(AService)), fLoginHint(std::move(ALoginHint)), fLog(std::move(ALog)) {}

// fCancelled is never set back, so a cancelled task starts no further sign-in. The wait is copied
// under fLock and marked after that lock is released: the two locks are never held together, and
// the copy keeps the wait alive if SignIn lets go of it meanwhile.
void TGoogleAuthTask::Cancel() {
  std::shared_ptr<TSignInWait> wait;
  {
    std::lock_guard lock(fLock);
    fCancelled = true;
    wait = fWait;
  }
  if (wait) {
    std::lock_guard lock(wait->Lock);
    wait->Cancelled = true;
  }
}

bool TGoogleAuthTask::TokenRequest(const std::vector<std::pair<std::string, std::string>> &Params,
                                   std::string &Access, std::string &Refresh) {
  Access.clear();
  Refresh.clear();
  TWebDavRequest r(hrmPOST, fService.TokenEndpoint);
  r.fParameterFormat = hfForm;
  // Empty values are left out, so a client without a secret sends no client_secret field.
  for (const auto &[name, value] : Params)
    if (!value.empty()) r.AddParam(name, value);
  if (!r.Execute(fLog)) return false;
  // A reply this long is no token reply.
  if (r.Reply.empty() || r.Reply.size() >= kOAuthMaxReply) return false;
  try {
    std::unique_ptr<TJSONarray> tree = ParseJSON(r.Reply);
    if (!tree || tree->SelfType() != jsObject) return false;
    if (TJSONbase *a = tree->GetField(u"access_token")) Access = Utf16ToUtf8(a->Text());
    if (TJSONbase *f = tree->GetField(u"refresh_token")) Refresh = Utf16ToUtf8(f->Text());
  } catch (const TJSONError &) {
    return false;
  }
  // Only the access token is required; a reply without a refresh token is a success with Refresh
  // empty.
  return !Access.empty();
}

bool TGoogleAuthTask::TokenAccepted(const std::string &Token) {
  // The token goes in the body: a URL may be logged on the way.
  TWebDavRequest r(hrmPOST, fService.TokenInfoEndpoint);
  r.fParameterFormat = hfForm;
  r.AddParam("access_token", Token);
  return r.Execute(fLog) && !r.Reply.empty();
}

bool TGoogleAuthTask::SignIn(std::string &Code, std::string &RedirectURI, const std::string &Challenge) {
  // The browser is given a web address only, never a file or another scheme.
  if (fService.AuthEndpoint.rfind("https://", 0) != 0 && fService.AuthEndpoint.rfind("http://", 0) != 0) return false;
  TLoopbackListener listener;
  if (!listener.Port()) return false;
  // Handed back to the caller because the code's exchange has to name the same redirect URI as the
  // browser's request did.
  RedirectURI = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
  const std::string state = RandomToken();
  std::string url = fService.AuthEndpoint;
  url += url.find('?') == std::string::npos ? '?' : '&';
  std::string query;
  auto add = [&query](const std::string &Name, const std::string &Value) {
    if (Value.empty()) return;
    query += (query.empty() ? "" : "&") + UrlEncodeFormA(Name) + "=" + UrlEncodeFormA(Value);
  };
  add("scope", fService.Scope);
  add("client_id", fService.ClientID);
  add("redirect_uri", RedirectURI);
  add("login_hint", Utf16ToUtf8(fLoginHint));
  add("state", state);
  add("response_type", "code");
  add("code_challenge", Challenge);
  add("code_challenge_method", "S256");
  url += query;

  auto wait = std::make_shared<TSignInWait>();
  wait->URL = url;
  wait->LoginHint = Utf16ToUtf8(fLoginHint);
  {
    // The test and the publishing of the wait share one lock. A Cancel before this is seen in
    // fCancelled, and one after it finds fWait, so none is lost.
    std::lock_guard lock(fLock);
    if (fCancelled) return false;
    fWait = wait;
  }
  if (Hooks.ShowSignIn) Hooks.ShowSignIn(wait);
  if (Hooks.OpenBrowser) Hooks.OpenBrowser(url);
  bool got = false;
  const auto until = std::chrono::steady_clock::now() + SignInTimeout;
  // Each round looks at the dialog's answer, then gives the listener up to 100 ms, so a pasted
  // code or Cancelled is noticed soon while no browser is connected. Cancelled is tested first and
  // wins over a code pasted in the same round.
  while (!got && std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lock(wait->Lock);
      if (wait->Cancelled) break;
      if (!wait->PastedCode.empty()) {
        Code = wait->PastedCode;
        got = true;
        break;
      }
    }
    std::string q;
    if (!listener.Poll(q)) continue;
    // Another state is not the answer to this sign-in: the run stops.
    if (QueryValue(q, "state") != state) {
      if (fLog) fLog(223, GetLngString(kMsgStateMismatch));
      break;
    }
    // A reply with the right state but no code, as when the user refuses access, leaves got false
    // and ends the wait too.
    Code = QueryValue(q, "code");
    got = !Code.empty();
    if (got && fLog) fLog(224, GetLngString(kMsgSignInReceived));
    break;
  }
  {
    std::lock_guard lock(fLock);
    fWait.reset();
  }
  {
    // Done is set however the loop ended, since the dialog learns from it alone that nobody waits
    // for a code any more.
    std::lock_guard lock(wait->Lock);
    wait->Done = true;
  }
  if (!got && fLog) fLog(223, GetLngString(kMsgSignInCancelled));
  return got;
}

// The lock is a unique_lock because it has to be let go around the sign-in. A token at hand is
// returned before fCancelled is looked at, without asking the service again.
bool TGoogleAuthTask::CheckAuth(bool Forced) {
  std::unique_lock lock(fLock);
  if (Forced) fAuthorization.clear();
  if (!fAuthorization.empty()) return true;
  if (fCancelled) return false;
  if (fService.ClientID.empty() || fService.TokenEndpoint.empty() || fService.AuthEndpoint.empty()) {
    if (fLog) fLog(223, GetLngString(kMsgNotConfigured));
    // Later calls then stop at the test above, so the message is logged once for the run.
    fCancelled = true;
    return false;
  }
  std::string stored, refresh;
  {
    // The store's lock covers this block only and is free again before the requests below;
    // StoreTokens takes it anew.
    std::lock_guard db(AuthDBLock());
    TStoredAuthDC *item = GetAuthDB().GetAuthItem(kTokenKind, fLoginHint, true);
    if (!item) return false;
    // Forced leaves stored empty, so the check of the stored token is skipped and the refresh
    // token is tried next.
    if (Forced)
      item->SetAccessToken("");
    else
      stored = item->AccessToken();
    refresh = item->RefreshToken();
  }
  // Without a TokenInfoEndpoint the stored token is used unchecked; a refusal then comes back
  // through AuthFailure.
  if (!stored.empty() && (fService.TokenInfoEndpoint.empty() || TokenAccepted(stored))) fAuthorization = stored;
  std::string access, newRefresh;
  if (fAuthorization.empty() && !refresh.empty() &&
      TokenRequest({{"client_id", fService.ClientID},
                    {"client_secret", fService.ClientSecret},
                    {"refresh_token", refresh},
                    {"grant_type", "refresh_token"}},
                   access, newRefresh)) {
    fAuthorization = access;
    // A service that turns its refresh tokens over sends the next one here.
    StoreTokens(access, newRefresh);
  }
  if (fAuthorization.empty()) {
    // The sign-in takes the user's time; Cancel may come meanwhile.
    lock.unlock();
    const bool signedIn = SignInAndStore();
    lock.lock();
    // A failed sign-in counts as a cancel, so the run's next request does not open the browser
    // again.
    if (!signedIn) fCancelled = true;
  }
  return !fAuthorization.empty();
}

// CheckAuth calls this with fLock held, so the order is fLock, then the store's lock. Code that
// holds the store's lock must not take fLock.
void TGoogleAuthTask::StoreTokens(const std::string &Access, const std::string &Refresh) {
  std::lock_guard db(AuthDBLock());
  if (TStoredAuthDC *item = GetAuthDB().GetAuthItem(kTokenKind, fLoginHint, true)) {
    item->SetAccessToken(Access);
    if (!Refresh.empty()) item->SetRefreshToken(Refresh);
    GetAuthDB().Flush();
  }
}

// Call it with fLock free. The verifier stays in this call until the exchange; the browser's URL
// carries only its challenge.
bool TGoogleAuthTask::SignInAndStore() {
  const std::string verifier = RandomToken();
  std::string code, redirect, access, refresh;
  if (!SignIn(code, redirect, PkceChallenge(verifier))) return false;
  if (!TokenRequest({{"code", code},
                     {"redirect_uri", redirect},
                     {"client_id", fService.ClientID},
                     {"client_secret", fService.ClientSecret},
                     {"code_verifier", verifier},
                     {"grant_type", "authorization_code"}},
                    access, refresh))
    return false;
  // Stored before fLock is taken, which keeps the lock order of StoreTokens.
  StoreTokens(access, refresh);
  std::lock_guard lock(fLock);
  fAuthorization = access;
  return true;
}

bool TGoogleAuthTask::SignInNow() {
  if (fService.ClientID.empty() || fService.TokenEndpoint.empty() || fService.AuthEndpoint.empty()) {
    if (fLog) fLog(223, GetLngString(kMsgNotConfigured));
    return false;
  }
  {
    // The old token is dropped first, so a failed sign-in leaves none at hand.
    std::lock_guard lock(fLock);
    fAuthorization.clear();
  }
  return SignInAndStore();
}

bool TGoogleAuthTask::AddAuthInfo(TWebDavRequest &R) {
  if (!CheckAuth(false)) return false;
  // CheckAuth has released the lock on return, so it is taken again to read the token.
  std::lock_guard lock(fLock);
  R.AddHeader("Authorization", "Bearer " + fAuthorization, true);
  return true;
}

bool TGoogleAuthTask::AuthFailure(TWebDavRequest &R) {
  // The service no longer takes the token: a refreshed one, or a new sign-in.
  if (!CheckAuth(true)) return false;
  // The CheckAuth(false) in there finds the token just obtained and sends nothing more.
  return AddAuthInfo(R);
}
