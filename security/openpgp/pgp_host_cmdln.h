#pragma once
// Host 1: the PGP command-line program ("pgp" from the search path, classic
// PGP 2.x/5.x options). Each operation is one run with an argument vector;
// data pass through private temporary files (0600, deleted before the
// operation returns) and the pass phrase through a pipe named by PGPPASSFD,
// never on the command line.

#include <functional>
#include <string>

#include "security/openpgp/pgp_ext_exe.h"

// The ID-and-password dialog ("Enter ID and password", the password label
// "OpenPGP Pass Phrase"): ID holds the proposed ID; true on OK. The windows
// fill it; by default an input box asks for the ID and the pass-phrase
// prompt for the pass phrase.
std::function<bool(TForm *AOwner, std::u16string &ID, std::u16string &Password)> &PgpIdAndPasswordDialog();

class TPgpHostCmdLn : public TpgpHostExtExe {
public:
  std::string ExeFileName() override { return ProgramName; }
  bool Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *APgpDecodeResult,
              TPgpDecodeOptions Options) override;
  bool Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
              const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
              const TPgpAddressList *HiddenRecipientEmails) override;
  bool AddKeys(TStream *sIn, TForm *AOwner) override;
  std::string ArmoredPubkeyA(TForm *AOwner, const std::string &AID) override;
  TPgpCapabilities Capabilities() override { return PgpCap(pcGetPubkey) | PgpCap(pcSmartMatch); }

  // The exit code, or -1 when the program could not be started (shown in
  // the error box); Output is the standard error, CR LF, the standard output.
  int RunPgpProgram(TForm *AOwner, const std::vector<std::string> &Args, const std::string &PassPhrase,
                    std::string &Output);
  // The proposed ID of an entry ("Name <address>", or the bare address).
  static std::u16string ProposedId(const std::u16string &Entry);
  // Whether the rest of the stream holds a "MESSAGE" or "SIGNED MESSAGE" armour line (position kept).
  static bool IsPgpMessageStream(TStream *Stream);

  // The program: a name looked up on the search path, or a full path.
  std::string ProgramName = "pgp";
};
