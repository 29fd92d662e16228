#pragma once
// The logon step of an SMTP session: after EHLO it walks the mechanisms the
// server offered from the strongest down (X-BIO, CRAM-MD5, NTLM, MSN, LOGIN,
// PLAIN), falling back to the next one when a mechanism is refused. The
// session provides the wire, the reply reader and the requests to its task
// window through TSmtpAuthSession; the outcome is reported but never ends
// the session (a server that insists refuses MAIL FROM later).

#include <cstdint>
#include <memory>
#include <string>

class TLogArgument;
class TUser;

// Bits of the mechanism set, filled from the EHLO reply. Bit 1 is always
// set and ends the walk when nothing offered is left.
enum : std::uint8_t {
  smtpMechNone = 1u << 1,
  smtpMechPlain = 1u << 2,
  smtpMechLogin = 1u << 3,
  smtpMechMSN = 1u << 4,
  smtpMechNTLM = 1u << 5,
  smtpMechCramMD5 = 1u << 6,
  smtpMechXBio = 1u << 7,
};

// The bit of an AUTH parameter token (upper-case), 0 for unknown names. The
// four mechanisms that reveal the password to the package or the wire are
// left out when RequireMD5 is set.
std::uint8_t SmtpMechanismBit(const std::string &Token, bool RequireMD5);

// What the logon step needs of its session.
class TSmtpAuthSession {
public:
  virtual ~TSmtpAuthSession() = default;
  virtual TUser *AuthUser() = 0;
  // Writes Text and CR LF to the socket (going on after partial writes) and
  // to the protocol log; false when not all of it went.
  virtual bool AuthWrite(const std::string &Text) = 0;
  // Reads one reply with the session's reader (which hands every line to
  // DecodeChallengeLine while decoding is on); true for a positive reply.
  virtual bool AuthReadReply() = 0;
  virtual std::string &AuthReplyText() = 0;
  // The session's SetError: the first error text of the stage is kept and
  // shown; the event goes to the account log.
  virtual void AuthSetError(int EventType, int EventId, std::unique_ptr<TLogArgument> Args) = 0;
  virtual void AuthLog(int EventType, int EventId) = 0;
  // Posts 3006 (20004, Result) to the task window.
  virtual void AuthPostResult(int Result) = 0;
  // When an error text is stored: clears it and tells the task window (3012).
  virtual void AuthClearError() = 0;
  // Asks the user for the user name and password (3010); false when no
  // answer came in time.
  virtual bool AuthAskPassword(std::string &User, std::string &Password) = 0;
  // Has the key token compute the CRAM-MD5 digest of Challenge (3105).
  virtual bool AuthTokenDigest(const std::string &Challenge, std::uint8_t (&Digest)[16]) = 0;
  // Has the biometric reader capture a record (3123): base64 text in lines
  // and the record's length in bytes.
  virtual bool AuthCaptureBio(std::string &EncodedBir, std::int32_t &BirLen) = 0;
  virtual bool AuthTerminated() = 0;
  virtual void AuthTerminate() = 0;
  // Whether PLAIN and LOGIN may carry the password on this connection: it
  // runs over TLS, or the account allows them in clear.
  virtual bool AuthCleartextAllowed() = 0;
};

// The state of one logon step.
class TSmtpAuthenticator {
public:
  explicit TSmtpAuthenticator(TSmtpAuthSession &Session) : fSession(Session) {}

  // Runs the step over the mechanism set the EHLO reply gave; answers the
  // outcome (true also when nothing was to be done).
  bool Authenticate(std::uint8_t Mechanisms);

  // Fed every reply line while decoding is on: a "334" line's base64 text
  // becomes the last challenge.
  void DecodeChallengeLine(const std::string &Line);
  bool Decoding() const { return fDecoding; }

  // The challenge of the last 334 reply (text form: up to the first NUL).
  const std::string &Challenge() const { return fChallenge; }

private:
  enum TMechResult { mrSuccess, mrFailed, mrDropped };
  TMechResult RunXBio();
  TMechResult RunCramMD5();
  TMechResult RunSSPI(const char *Command);
  TMechResult RunSasl(const char *Name, const std::string &First, const std::string *Second);
  // The record to send: from the account's cache or the reader.
  bool GetBioRecord(std::string &Encoded, std::int32_t &Len, bool &FromCache);
  void StoreBioCache(const std::string &Encoded, std::int32_t Len);

  TSmtpAuthSession &fSession;
  bool fDecoding = false;
  bool fBinary = false;
  std::string fChallenge;
  std::string fUser, fPassword;
  bool fToken = false;
};
