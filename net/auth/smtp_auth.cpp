/*
 * Logs on to an SMTP server with the mechanisms it offers. Authenticate keeps them as a bit mask,
 * tries the highest bit left and hands over to the matching Run method. That method writes
 * commands and reads replies through fSession, while DecodeChallengeLine puts the decoded 334 text
 * into fChallenge whenever fDecoding is set. The result steers the loop: mrDropped removes the
 * mechanism and tries the next, while mrSuccess and mrFailed end it. User name and password are
 * loaded anew for each try, and the password is overwritten at the end.
 */
#include "net/auth/smtp_auth.h"

#include <algorithm>
#include <cstring>

#include "crypto/hashes.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/log_events.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mime_coders.h"
#include "net/auth/sspi_logon.h"

namespace {

constexpr int kEvWarning = 2, kEvInfo = 4, kEvError = 1;
constexpr int kArgReply = 9;

std::string B64(const std::string &S) { return Base64Coder().EncodeStr(S); }

std::unique_ptr<TLogArgument> ReplyArg(const std::string &Reply) { return LogArgStr(kArgReply, DecodeUtf8OrAnsi(Reply)); }

}  // namespace

std::uint8_t SmtpMechanismBit(const std::string &Token, bool RequireMD5) {
  if (Token == "CRAM-MD5") return smtpMechCramMD5;
  if (Token == "X-BIO") return smtpMechXBio;
  // Below this line come the mechanisms that are ruled out when MD5 is required. Unknown names
  // give 0, which adds nothing to a mask. The comparison is exact, so names must arrive in upper
  // case.
  if (RequireMD5) return 0;
  if (Token == "PLAIN") return smtpMechPlain;
  if (Token == "LOGIN") return smtpMechLogin;
  if (Token == "MSN") return smtpMechMSN;
  if (Token == "NTLM") return smtpMechNTLM;
  return 0;
}

void TSmtpAuthenticator::DecodeChallengeLine(const std::string &Line) {
  if (!fDecoding || Line.compare(0, 3, "334") != 0) return;
  // The text starts after "334 "; a reply of just the code gives an empty challenge.
  const std::string text = Line.size() > 4 ? TrimA(std::string_view(Line).substr(4)) : std::string();
  // Decoded base64 is shorter than its text, so the line's length is room enough. A negative
  // result from the decoder is then taken as no data.
  std::string buf(Line.size() + 1, '\0');
  const int n = std::max(0, Base64Coder().Decode(text, buf.data()));
  buf.resize(static_cast<std::size_t>(n));
  if (fBinary) {
    fChallenge = buf;
  } else {
    // A text challenge ends at its first NUL. NTLM messages contain zero bytes, so binary mode
    // keeps them whole.
    const auto nul = buf.find('\0');
    fChallenge = nul == std::string::npos ? buf : buf.substr(0, nul);
  }
}

bool TSmtpAuthenticator::GetBioRecord(std::string &Encoded, std::int32_t &Len, bool &FromCache) {
  TUser *u = fSession.AuthUser();
  TAccountSettings s(*u);
  FromCache = false;
  if (s.GetSendCacheBIOEnabled() && !u->SendBioCacheEncoded.empty()) {
    if (NowUtcFileTime() < u->SendBioCacheExpires) {
      Encoded = UnicodeToCodePage(u->SendBioCacheEncoded, CP_UTF8);
      Len = u->SendBioCacheLen;
      FromCache = true;
      return true;
    }
    // An expired record is erased before a new one is captured, so it cannot be used if the
    // capture fails.
    u->SendBioCacheExpires = 0;
    u->SendBioCacheEncoded.clear();
    u->SendBioCacheLen = 0;
  }
  return fSession.AuthCaptureBio(Encoded, Len) && !Encoded.empty();
}

void TSmtpAuthenticator::StoreBioCache(const std::string &Encoded, std::int32_t Len) {
  TUser *u = fSession.AuthUser();
  TAccountSettings s(*u);
  if (!s.GetSendCacheBIOEnabled()) return;
  // The setting is in minutes and file times count units of 100 ns: one minute is 600,000,000 of
  // them. The cast comes first so that the product is computed in 64 bits.
  u->SendBioCacheExpires = NowUtcFileTime() + static_cast<TFileTime>(s.GetSendCacheBIOTime()) * 600000000LL;
  u->SendBioCacheEncoded = CodePageToUnicode(Encoded, CP_UTF8);
  u->SendBioCacheLen = Len;
}

TSmtpAuthenticator::TMechResult TSmtpAuthenticator::RunXBio() {
  std::string encoded;
  std::int32_t len = 0;
  bool cached = false;
  if (!GetBioRecord(encoded, len, cached)) return mrDropped;
  fDecoding = true;
  fBinary = false;
  // The first line carries the user name, a NUL and the record's length as decimal digits.
  std::string head = fUser;
  head.push_back('\0');
  head += std::to_string(len);
  const bool wrote = fSession.AuthWrite("AUTH X-BIO " + B64(head) + "\r\n" + encoded);
  // One reply for the AUTH line and one for each line of the record. A record with 3 line breaks
  // has 4 lines, so 5 replies are read.
  const std::size_t replies = static_cast<std::size_t>(std::count(encoded.begin(), encoded.end(), '\n')) + 2;
  TMechResult r = mrSuccess;
  if (!wrote) r = mrFailed;
  for (std::size_t i = 0; r == mrSuccess && i < replies; ++i) {
    if (fSession.AuthReadReply()) continue;
    fSession.AuthSetError(kEvError, 33, ReplyArg(fSession.AuthReplyText()));
    // A refusal at the last reply is a verdict on the record and ends the logon; an earlier one
    // lets the next mechanism have its turn.
    r = i + 1 == replies ? mrFailed : mrDropped;
  }
  fDecoding = false;
  if (r == mrSuccess) {
    fSession.AuthLog(kEvInfo, 98);
    // Saved only after the server has accepted it. A record from the cache is not saved again, so
    // its expiry time does not move.
    if (!cached) StoreBioCache(encoded, len);
  }
  return r;
}

TSmtpAuthenticator::TMechResult TSmtpAuthenticator::RunCramMD5() {
  fChallenge.clear();
  // Decoding is on just for this reply, which carries the challenge; clearing first rules out a
  // challenge from an earlier mechanism.
  fDecoding = true;
  fBinary = false;
  const bool offered = fSession.AuthWrite("AUTH CRAM-MD5") && fSession.AuthReadReply();
  fDecoding = false;
  if (!offered) return mrDropped;
  std::string digest;
  bool tokenOk = true;
  if (fToken) {
    fSession.AuthLog(kEvInfo, 44);
    std::uint8_t d[16] = {};
    tokenOk = fSession.AuthTokenDigest(fChallenge, d);
    // When the token fails, a digest of zeros is still sent, because the server is waiting for an
    // answer line.
    if (!tokenOk) std::memset(d, 0, sizeof d);
    digest = BytesToHexLower(d, sizeof d);
  } else {
    fSession.AuthLog(kEvInfo, 45);
    digest = HMACMD5Hex(fPassword, fChallenge);
  }
  if (!fSession.AuthWrite(B64(fUser + " " + digest))) return mrDropped;
  // The reply is read first even if the token failed, so that it is not left over for the next
  // command.
  if (!fSession.AuthReadReply() || !tokenOk) return mrDropped;
  return mrSuccess;
}

TSmtpAuthenticator::TMechResult TSmtpAuthenticator::RunSSPI(const char *Command) {
  // This first reply is read before decoding is switched on, so its text is not taken for a
  // challenge.
  if (!fSession.AuthWrite(Command) || !fSession.AuthReadReply()) return mrDropped;
  if (!SSPI()->Initialize()) return mrFailed;
  fDecoding = true;
  fBinary = true;
  fChallenge.clear();
  TMechResult r = mrFailed;
  auto aux = TAuxSSPI::Create(WidenBytes(fUser), CodePageToUnicode(fPassword, CP_UTF8));
  if (aux && fSession.AuthWrite(B64(aux->Token())) && fSession.AuthReadReply()) {
    while (true) {
      if (aux->SSPIAuthFinished) {
        r = mrSuccess;
        break;
      }
      // The challenge is taken out and the member cleared, so a next reply without a 334 line
      // shows up as an empty challenge and ends the loop.
      const std::string challenge = std::move(fChallenge);
      fChallenge.clear();
      if (challenge.empty() || !aux->SSPIDoGen(challenge.data(), challenge.size()) || aux->SSPIOutSize == 0) {
        r = mrFailed;
        break;
      }
      if (!fSession.AuthWrite(B64(aux->Token())) || !fSession.AuthReadReply()) {
        r = mrDropped;
        break;
      }
      if (aux->SSPIAuthFinished) {
        r = mrSuccess;
        break;
      }
    }
  }
  // Reached from every way out of the loop, success included.
  if (aux) aux->CleanupSSPI();
  fDecoding = false;
  fChallenge.clear();
  return r;
}

TSmtpAuthenticator::TMechResult TSmtpAuthenticator::RunSasl(const char *Name, const std::string &First,
                                                            const std::string *Second) {
  if (!fSession.AuthWrite(std::string("AUTH ") + Name) || !fSession.AuthReadReply()) return mrDropped;
  // LOGIN sends two lines, user name and password; PLAIN passes null for the second.
  for (const std::string *line : {&First, Second}) {
    if (!line) break;
    if (fSession.AuthWrite(B64(*line)) && fSession.AuthReadReply()) continue;
    // A refused response leaves the server in the middle of the exchange:
    // only an accepted RSET makes another mechanism safe to try.
    const std::string kept = fSession.AuthReplyText();
    const bool reset = fSession.AuthWrite("RSET") && fSession.AuthReadReply();
    // The RSET has replaced the reply text. The refusal is put back so that Authenticate reports
    // it and not the answer to RSET.
    fSession.AuthReplyText() = kept;
    return reset ? mrDropped : mrFailed;
  }
  return mrSuccess;
}

bool TSmtpAuthenticator::Authenticate(std::uint8_t Mechanisms) {
  TUser *u = fSession.AuthUser();
  TAccountSettings s(*u);
  // The added bit stands for no mechanism and is masked out wherever the code asks whether a real
  // one is left.
  std::uint8_t mechs = static_cast<std::uint8_t>(Mechanisms | smtpMechNone);
  const bool bio = s.GetSendEnableBIO();
  if (bio && !(mechs & smtpMechXBio)) fSession.AuthSetError(kEvWarning, 97, nullptr);
  if (!bio) mechs = static_cast<std::uint8_t>(mechs & ~smtpMechXBio);
  // With SMTP authentication switched off, X-BIO alone can still lead to a logon; otherwise the
  // mail goes out without one.
  if (!s.Get_SMTPAuth() && !(mechs & smtpMechXBio)) return true;
  if (!fSession.AuthCleartextAllowed()) {
    const std::uint8_t safe = static_cast<std::uint8_t>(mechs & ~(smtpMechPlain | smtpMechLogin));
    // Only clear-text logons offered: say so, naming the account, before the
    // session goes on without one.
    if (safe != mechs && (safe & ~smtpMechNone) == 0)
      fSession.AuthSetError(kEvWarning, 70,
                            LogArgStr(kArgReply, u"Account \"" + u->Name() +
                                                     u"\": the server offers neither TLS nor a challenge logon "
                                                     u"(CRAM-MD5, NTLM), and the password is not sent in clear text"));
    // Over a connection where clear text is not allowed, PLAIN and LOGIN drop out before any of
    // them can be tried.
    mechs = safe;
  }

  bool outcome = true;
  bool tried = false;  // a mechanism was tried and the server refused it
  while (true) {
    // The search runs from bit 7 down, so the numeric order of the mechanism constants is the
    // order of preference. With bits 2 and 5 set, 5 is tried first.
    int bit = 7;
    while (bit > 0 && !(mechs & (1u << bit))) --bit;

    fToken = false;
    std::u16string user, password;
    if (s.Get_SpecSMTP()) {
      user = s.GetSA_SMTP_User();
      password = s.GetSA_SMTP_Pwd();
    } else if (s.Get_iKeySMTP()) {
      // A token logon has no password here: RunCramMD5 gets the digest from the session, and the
      // prompt below is skipped.
      fToken = true;
      user = s.GetSA_SMTP_IKEYUser();
    } else {
      user = s.GetReceiveUser();
      password = s.GetReceivePassword();
    }
    EncodeIDNAddress(user, true, fUser);
    fPassword = UnicodeToCodePage(password, CP_UTF8);
    // No prompt appears when no mechanism is left, since bits 0 and 1 lead to no logon.
    if (bit > 1 && !fToken && (fUser.empty() || fPassword.empty())) {
      std::string askedUser, askedPassword;
      if (!fSession.AuthAskPassword(askedUser, askedPassword)) {
        fSession.AuthTerminate();
      } else {
        fUser = askedUser;
        fPassword = askedPassword;
      }
    }
    // Removes the error of the mechanism refused before, so it does not outlive a later success.
    if (!fSession.AuthTerminated()) fSession.AuthClearError();
    if (fSession.AuthTerminated()) break;

    if (bit <= 1) {
      fSession.AuthPostResult(-5);
      fSession.AuthLog(kEvWarning, 46);
      // Every mechanism the server offered refused the logon: the account
      // asks to authenticate, so nothing goes out unauthenticated.
      if (tried) outcome = false;
      break;
    }
    TMechResult r = mrFailed;
    switch (1u << bit) {
      case smtpMechXBio: r = RunXBio(); break;
      case smtpMechCramMD5: r = RunCramMD5(); break;
      case smtpMechNTLM: r = RunSSPI("AUTH NTLM"); break;
      case smtpMechMSN: r = RunSSPI("AUTH MSN"); break;
      case smtpMechLogin:
        fSession.AuthLog(kEvInfo, 42);
        r = RunSasl("LOGIN", fUser, &fPassword);
        break;
      case smtpMechPlain: {
        fSession.AuthLog(kEvInfo, 43);
        std::string plain;
        // PLAIN is an authorisation identity, a NUL, the user, a NUL and the password. The
        // identity is left empty, so "joe" with "pw" gives NUL joe NUL pw.
        plain.push_back('\0');
        plain += fUser;
        plain.push_back('\0');
        plain += fPassword;
        r = RunSasl("PLAIN", plain, nullptr);
        break;
      }
      default: break;
    }
    if (r == mrDropped) {
      fSession.AuthSetError(kEvWarning, 33, ReplyArg(fSession.AuthReplyText()));
      // Each refused mechanism loses its bit, so the loop comes to an end after at most one try of
      // each.
      mechs = static_cast<std::uint8_t>(mechs & ~(1u << bit));
      tried = true;
      continue;
    }
    outcome = r == mrSuccess;
    break;
  }
  // Overwritten before clear(), which would leave the characters in the buffer.
  std::fill(fPassword.begin(), fPassword.end(), '\0');
  fPassword.clear();
  if (outcome) {
    fSession.AuthPostResult(0);
  } else {
    fSession.AuthPostResult(-4);
    fSession.AuthLog(kEvWarning, 47);
  }
  return outcome;
}
