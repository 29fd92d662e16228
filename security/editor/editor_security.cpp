/*
 * Signs and encrypts what the message editor sends. Each OpenPGP call first looks for an earlier
 * back end in fPgp and hands the whole call over when there is one; otherwise it goes to the
 * global host functions, reached with a leading ::. The calls without Bcc run through their Bcc
 * forms with an empty list. S/MIME does not look at fPgp. An initialiser at the end puts one
 * instance in front of the back end registered so far.
 */
#include "security/editor/editor_security.h"

#include "config/security_settings.h"
#include "security/openpgp/pgp_host.h"
#include "security/smime/smime_process.h"

bool TEditorSecurity::PgpEncodeLines(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                                     const std::vector<std::string> &Recipients, TObject *Window, bool Sign,
                                     bool Encrypt) {
  return PgpEncodeLinesBcc(Lines, Senders, Recipients, {}, Window, Sign, Encrypt);
}

bool TEditorSecurity::PgpEncodeLinesBcc(TAnsiStringList &Lines, const std::vector<std::string> &Senders,
                                        const std::vector<std::string> &Recipients,
                                        const std::vector<std::string> &Bcc, TObject *Window, bool Sign,
                                        bool Encrypt) {
  if (fPgp) return fPgp->PgpEncodeLinesBcc(Lines, Senders, Recipients, Bcc, Window, Sign, Encrypt);
  // The OpenPGP implementation chosen in the settings, through the host layer.
  std::vector<std::string> L;
  for (int i = 0; i < Lines.Count(); ++i) L.push_back(Lines.Strings(i));
  // The host layer takes Encrypt before Sign, the reverse of this interface; both are bool, so a
  // swap would compile. An empty Bcc list goes as a null pointer.
  if (!::PgpEncodeLines(L, &Senders, &Recipients, Bcc.empty() ? nullptr : &Bcc, Encrypt, Sign,
                        PgpSettings().Compress, nullptr))
    return false;
  // Lines is touched only after success, so a failure leaves the caller's text as it was.
  Lines.Clear();
  for (const std::string &Line : L) Lines.Add(Line);
  return true;
}

bool TEditorSecurity::PgpEncodeStream(TStream &In, TStream &Out, const std::vector<std::string> &Signers,
                                      TObject *Owner, int Mode, const std::vector<std::string> &Recipients,
                                      std::string &HashName) {
  return PgpEncodeStreamBcc(In, Out, Signers, Owner, Mode, Recipients, {}, HashName);
}

bool TEditorSecurity::PgpEncodeStreamBcc(TStream &In, TStream &Out, const std::vector<std::string> &Signers,
                                         TObject *Owner, int Mode, const std::vector<std::string> &Recipients,
                                         const std::vector<std::string> &Bcc, std::string &HashName) {
  if (fPgp) return fPgp->PgpEncodeStreamBcc(In, Out, Signers, Owner, Mode, Recipients, Bcc, HashName);
  const bool Sign = (Mode & kPgpSign) != 0, Encrypt = (Mode & kPgpEncrypt) != 0;
  // The whole message is wanted, wherever the caller left the position.
  In.SetPosition(0);
  // PGP/MIME signing alone: the body goes out as it is, with a detached
  // signature of its exact bytes beside it.
  if ((Mode & kPgpMimeMode) && Sign && !Encrypt) return ::PgpDetachSignStream(&In, &Out, &Signers, HashName, nullptr);
  // Compression is fixed on here, while the line form follows the setting.
  return ::PgpEncodeStream(&In, &Out, &Signers, &Recipients, Bcc.empty() ? nullptr : &Bcc, Encrypt, Sign, true,
                           nullptr);
}

void TEditorSecurity::PgpKeyMgr(TObject *Owner) {
  if (fPgp)
    fPgp->PgpKeyMgr(Owner);
  else
    ::PgpKeyMgr(nullptr);
}

void TEditorSecurity::PgpConfig(TObject *Owner) {
  if (fPgp)
    fPgp->PgpConfig(Owner);
  else
    ::PgpConfig(nullptr);
}

std::unique_ptr<TStream> TEditorSecurity::SmimeProcessStream(TStream &Message, TAbstractXLAT *Charset,
                                                             bool &Cancelled, bool ForceAdmin, TObject *Owner,
                                                             TUser *Account, int Flags,
                                                             std::vector<TEnvelopeCopy> &BccCopies) {
  // The body was written in its charset already; the rewrite keeps its bytes.
  (void)Charset, (void)Owner;
  Cancelled = false;
  // Sign counts 2 and encrypt 1, so both give 3 and neither gives 0, which ends below with no
  // result and BccCopies untouched.
  const int mode = ((Flags & kSmimeSign) ? 2 : 0) + ((Flags & kSmimeEncrypt) ? 1 : 0);
  if (!Account || mode == 0) return nullptr;
  TSmimeUserAccount account(*Account);
  bool unchanged = true;
  std::vector<TSmimeBccCopy> copies;
  std::unique_ptr<TMemoryStream> out = SmimeProcessMessage(Message, mode, ForceAdmin, 0, account, unchanged, &copies);
  // Old copies go even when the processing fails; new ones are moved in only along with a message.
  BccCopies.clear();
  if (out)
    for (TSmimeBccCopy &c : copies) BccCopies.push_back(TEnvelopeCopy{{c.Recipient}, std::move(c.Message)});
  return out;
}

namespace {

// The editor's back end from start-up on, over the one registered before it.
const bool kRegistered = [] {
  // The current back end is read here, before the next line replaces it, and becomes fPgp. The
  // static object lasts until the program ends, so the registered pointer stays valid.
  static TEditorSecurity security(MessageSecurity());
  MessageSecurity() = &security;
  return true;
}();

}  // namespace
