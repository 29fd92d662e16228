#pragma once
// The signing and encryption operations that composition calls, behind one
// interface that the message security subsystem fills with its back ends.
// TGnuPGSecurity is a plain back end over the gpg program (run with an
// argument vector, never through a shell); data pass through pipes only.

#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/streams.h"

class TAbstractXLAT;
class TObject;
class TUser;

// Mode bits of PgpEncodeStream.
enum : int { kPgpEncrypt = 1, kPgpSign = 2, kPgpMimeMode = 4 };
// Flags of SmimeProcessStream.
enum : int { kSmimeEncrypt = 1, kSmimeSign = 2 };

// A message for some of the recipients only, sent to them alone (the copy
// of an encrypted message for one Bcc recipient).
struct TEnvelopeCopy {
  std::vector<std::string> Recipients;
  std::unique_ptr<TStream> Message;  // at position 0
};

class TMessageSecurity {
public:
  virtual ~TMessageSecurity() = default;
  // Signs (clear-signed text) and/or encrypts (an armoured message) the
  // 8-bit lines in place; true on success.
  virtual bool PgpEncodeLines(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                              const std::vector<std::string> &Recipients, TObject *Window, bool Sign,
                              bool Encrypt) = 0;
  // Reads In from its start and writes Out. With kPgpMimeMode and signing
  // alone, Out is a detached armoured text-mode signature of In's exact bytes
  // and HashName the lower-case name of its hash ("sha256"); otherwise Out is
  // an armoured message (signed and encrypted when both are asked). False on
  // failure or when neither signing nor encryption is asked.
  virtual bool PgpEncodeStream(TStream &In, TStream &Out, const std::vector<std::string> &Signers, TObject *Owner,
                               int Mode, const std::vector<std::string> &Recipients, std::string &HashName) = 0;
  // The same with the Bcc recipients apart, so that a back end that can
  // hide them names them to nobody. By default they join the recipients.
  virtual bool PgpEncodeLinesBcc(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                                 const std::vector<std::string> &Recipients, const std::vector<std::string> &Bcc,
                                 TObject *Window, bool Sign, bool Encrypt);
  virtual bool PgpEncodeStreamBcc(TStream &In, TStream &Out, const std::vector<std::string> &Signers,
                                  TObject *Owner, int Mode, const std::vector<std::string> &Recipients,
                                  const std::vector<std::string> &Bcc, std::string &HashName);
  // The key manager and the configuration of the OpenPGP implementation.
  virtual void PgpKeyMgr(TObject *Owner) { (void)Owner; }
  virtual void PgpConfig(TObject *Owner) { (void)Owner; }
  // Parses the message, composes it again with base64 transfer encoding,
  // and signs and/or encrypts it (kSmimeEncrypt, kSmimeSign); the new
  // message, or nullptr (Cancelled tells a user's cancel from a failure).
  // Signing alone keeps BCC for the envelope; an encrypted message carries
  // none and each Bcc recipient gets a copy of its own in BccCopies.
  virtual std::unique_ptr<TStream> SmimeProcessStream(TStream &Message, TAbstractXLAT *Charset, bool &Cancelled,
                                                      bool ForceAdmin, TObject *Owner, TUser *Account, int Flags,
                                                      std::vector<TEnvelopeCopy> &BccCopies) {
    (void)Message, (void)Charset, (void)ForceAdmin, (void)Owner, (void)Account, (void)Flags, (void)BccCopies;
    Cancelled = false;
    return nullptr;
  }
};

// The registered back end; nullptr until one registers (every operation then fails).
TMessageSecurity *&MessageSecurity();

class TGnuPGSecurity : public TMessageSecurity {
public:
  // Home is the GnuPG home folder; Program the gpg executable, found on PATH
  // when it has no "/".
  explicit TGnuPGSecurity(std::string Home, std::string Program = "gpg");
  bool PgpEncodeLines(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                      const std::vector<std::string> &Recipients, TObject *Window, bool Sign, bool Encrypt) override;
  bool PgpEncodeStream(TStream &In, TStream &Out, const std::vector<std::string> &Signers, TObject *Owner, int Mode,
                       const std::vector<std::string> &Recipients, std::string &HashName) override;

private:
  // Runs gpg with Args, In on its standard input, its output into Out; true
  // when it exited with 0.
  bool Run(const std::vector<std::string> &Args, TStream &In, TStream &Out);
  std::vector<std::string> CommonArgs() const;
  std::string fHome, fProgram;
};

// Runs a program (argument vector, PATH search when Args[0] has no "/")
// with In on its standard input and its standard output into Out, standard
// error discarded; Env entries ("NAME=value") are added to the environment.
// Answers the exit code (128 + the signal when it was killed), or -1 when
// it could not run.
int RunFilterProgram(const std::vector<std::string> &Args, TStream &In, TStream &Out,
                     const std::vector<std::string> &Env = {});
