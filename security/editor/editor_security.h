#pragma once
// The message editor's security back end: S/MIME through the back end that
// the S/MIME settings choose, with the account's certificates; the OpenPGP
// operations go to the back end registered before it, when there is one,
// else through the OpenPGP host layer (security/openpgp/pgp_host.h).

#include "composer/security_backend.h"

class TEditorSecurity : public TMessageSecurity {
public:
  explicit TEditorSecurity(TMessageSecurity *APgp = nullptr) : fPgp(APgp) {}
  bool PgpEncodeLines(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                      const std::vector<std::string> &Recipients, TObject *Window, bool Sign, bool Encrypt) override;
  bool PgpEncodeStream(TStream &In, TStream &Out, const std::vector<std::string> &Signers, TObject *Owner, int Mode,
                       const std::vector<std::string> &Recipients, std::string &HashName) override;
  // Bcc recipients reach the OpenPGP host apart (a host that hides them).
  bool PgpEncodeLinesBcc(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                         const std::vector<std::string> &Recipients, const std::vector<std::string> &Bcc,
                         TObject *Window, bool Sign, bool Encrypt) override;
  bool PgpEncodeStreamBcc(TStream &In, TStream &Out, const std::vector<std::string> &Signers, TObject *Owner,
                          int Mode, const std::vector<std::string> &Recipients, const std::vector<std::string> &Bcc,
                          std::string &HashName) override;
  void PgpKeyMgr(TObject *Owner) override;
  void PgpConfig(TObject *Owner) override;
  // Writes the message again (8-bit parts in base64) and signs and/or
  // encrypts it with the account's certificates, with a copy of its own for
  // each Bcc recipient of an encrypted message.
  std::unique_ptr<TStream> SmimeProcessStream(TStream &Message, TAbstractXLAT *Charset, bool &Cancelled,
                                              bool ForceAdmin, TObject *Owner, TUser *Account, int Flags,
                                              std::vector<TEnvelopeCopy> &BccCopies) override;

private:
  TMessageSecurity *fPgp;
};
