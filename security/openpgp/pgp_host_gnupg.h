#pragma once
// Host 4: GnuPG. Each operation is one run of "gpg" from the search path
// (an argument vector, no shell): the data on standard input, the result on
// standard output, GnuPG's messages on standard error, the pass phrase on a
// pipe of its own and GnuPG's status lines on another. The host asks pass
// phrases itself (GnuPG's loopback mode) and caches them for the configured
// minutes; it picks the signing key from GnuPG's own key listing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/secure_content.h"
#include "security/openpgp/pgp_ext_exe.h"

// The state of a GnuPG signature check, from its status lines.
enum TGnuPGSigState {
  gssValid,           // a good signature by a certified key of the sender
  gssBad,             // the signature does not match the text
  gssNotChecked,      // the signature could not be checked (no key, unknown algorithm)
  gssKeyRevoked,      // a good signature by a revoked key
  gssKeyExpired,      // a good signature by a key that has expired
  gssSigExpired,      // a good signature that has expired
  gssUncertified,     // a good signature by a key no trusted signature certifies
  gssSenderMismatch,  // a good signature by a key that is not the sender's
};
// The title of a state: "OpenPGP Signature verified OK" only for gssValid.
std::u16string GnuPGSigStateText(TGnuPGSigState State);

// The verification result of a GnuPG run: its code and the status lines.
// Code is 1 for a valid signature, 2 for one whose key or signature has
// expired, 0 for any other state.
class TSignVerifyResultGnuPG : public TCodedVerifyResult {
public:
  TSignVerifyResultGnuPG() : TCodedVerifyResult(0) {}
  // Shows the status lines, titled by the state.
  void Show(TForm *AOwner);
  std::int32_t GetResultCode() const { return Code; }
  bool GetFirstCertificate(TStream *) { return false; }
  std::u16string GetTextuallDetails() { return {}; }
  TGnuPGSigState State = gssNotChecked;
  std::vector<std::string> L;
};

// A candidate for signing found in the key listing.
struct TGnuPGSigningKey {
  std::string KeyId;    // the full key ID of the (sub)key
  std::string Display;  // short ID, creation date, user ID, algorithm/length (UTF-8)
};

// What the host asks the user; the windows fill these, tests replace them.
struct TGnuPGDialogs {
  // "Passphrase Input" with the signer list: Index in, the chosen one out; true on OK.
  std::function<bool(TForm *AOwner, const std::u16string &Label, const std::vector<std::u16string> &Signers,
                     int &Index, std::u16string &PassPhrase)>
      PassphraseInput;
  // The date shown for a key's creation (seconds since 1970); the user's long date by default.
  std::function<std::u16string(std::int64_t Seconds)> KeyDate;
  // The preferences dialog with its GnuPG key-manager group; true on OK.
  std::function<bool(TForm *AOwner)> Preferences;
};
TGnuPGDialogs &GnuPGDialogs();

class TPgpHostGnuPG : public TpgpHostExtExe {
public:
  TPgpHostGnuPG();
  ~TPgpHostGnuPG() override;
  std::string ExeFileName() override { return "gpg"; }
  bool Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *APgpDecodeResult,
              TPgpDecodeOptions Options) override;
  bool Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
              const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
              const TPgpAddressList *HiddenRecipientEmails) override;
  bool AddKeys(TStream *sIn, TForm *AOwner) override;
  bool KeyMgr(TForm *AOwner) override;
  bool Config(TForm *AOwner) override;
  std::string ArmoredPubkeyA(TForm *AOwner, const std::string &AID) override;
  TPgpCapabilities Capabilities() override {
    return PgpCap(pcGetPubkey) | PgpCap(pcConfig) | PgpCap(pcHideRecipients) | PgpCap(pcDetachSign) |
           PgpCap(pcVerifyDetached);
  }
  // gpg --detach-sign --textmode --armor with the chosen signing key.
  bool DetachSign(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                  std::string &HashName) override;

  // gpg --verify with the signature in a private temporary file and the
  // signed bytes on standard input.
  bool VerifyDetached(TStream *sSigned, const std::string &Signature, TForm *AOwner,
                      TPgpDecodeResult *APgpDecodeResult) override;

  // Asks for the signing key and its pass phrase; false when cancelled.
  bool SelectGnuPGSigningKey(TForm *AOwner, const std::string &Sender, std::string &KeyId, std::string &PassPhrase);
  // The signing candidates of a colon listing (public records first).
  std::vector<TGnuPGSigningKey> ParseSigningKeys(const std::string &Listing);

  // Extra "NAME=value" environment entries of every run (tests point GNUPGHOME here).
  std::vector<std::string> ExtraEnv;
  std::string GetExePath() override;
  TGnuPgVersion version = gpgv2;
  TPlainPasswordCache SigDigestCache, DecDigestCache;

private:
  std::vector<std::string> BaseArgs() const;
  std::vector<std::string> KeyringArgs() const;
  std::vector<std::string> CommentArgs() const;
  std::vector<std::string> PassPhraseArgs() const;
  // The addresses of the recipients an encrypted message names (at
  // Start of sIn, which is left there), as the pass-phrase prompt shows them.
  bool RecipientAddresses(TForm *AOwner, TStream *sIn, std::int64_t Start, std::vector<std::string> &Addresses);
  // The addresses of the valid user IDs of the key with that fingerprint.
  std::vector<std::string> KeyAddresses(TForm *AOwner, const std::string &Fingerprint);
  // The verdict of a run that checked a signature, from its status lines and
  // the sender addresses of APgpDecodeResult; shows GnuPG's report under the
  // verdict's title. True only for gssValid.
  bool StatusVerdict(TForm *AOwner, const std::string &StatusText, const std::string &ErrText,
                     TPgpDecodeResult *APgpDecodeResult);
  bool Run(TForm *AOwner, const TPgpRun &R, int &ExitCode, bool Parsed);
  // Encode, or with DetachedHash a detached signature whose hash name it receives.
  bool EncodeRun(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                 const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
                 const TPgpAddressList *HiddenRecipientEmails, std::string *DetachedHash);
  // The sender's index last chosen in the signer list, by address.
  std::vector<std::pair<std::string, int>> EmailItemIndices;
};

// The decode result from GnuPG's status lines: signers, the verification
// result (none without a signature keyword) and the validation log row.
// With the result's SenderEmails and KeyAddresses (the lower-case addresses
// of a key's user IDs of at least marginal validity by its primary
// fingerprint), a good signature whose keys hold not every sender address is
// gssSenderMismatch.
void ParseGnuPGStatus(const std::string &StatusText, TPgpDecodeResult *APgpDecodeResult,
                      const std::function<std::vector<std::string>(const std::string &Fingerprint)> &KeyAddresses =
                          nullptr);
// Whether a decryption run's status lines say the text was decrypted whole:
// decryption succeeded and GnuPG's failure (ExitCode) came from a signature
// it could not check or that did not match, not from the decryption.
bool GnuPGDecrypted(const std::string &StatusText, int ExitCode);
// The lower-case addresses of the user IDs of a colon key listing whose
// validity is marginal, full or ultimate.
std::vector<std::string> GnuPGUserIdAddresses(const std::string &Listing);
// The options naming recipients: each once (compared without case), the
// senders too with "Encrypt to DefKey", hidden ones as hidden recipients.
std::vector<std::string> GnuPGRecipientOptions(const TPgpAddressList *Recipients, const TPgpAddressList *Senders,
                                               const TPgpAddressList *Hidden, bool EncryptToDefKey);
// The lower-case hash name of the SIG_CREATED status line; empty without one.
std::string GnuPGCreatedHash(const std::string &StatusText);
// The key IDs (16 hex digits, upper case) of the public-key session key
// packets at the head of an encrypted message (armoured or binary), in
// their order; Complete is false when the head ends before the encrypted
// data or cannot be read (a message that is not encrypted is complete
// without any). A hidden recipient's ID is all zeros.
std::vector<std::string> GnuPGRecipientKeyIds(const std::string &Head, bool &Complete);
// The addresses that GnuPG's messages name (for the pass-phrase prompt).
std::vector<std::string> GnuPGMessageAddresses(const std::string &ErrorText);

// A row of the signature validation log (the windows fill it): image 3 valid, 4 invalid.
std::function<void(int Image, const std::u16string &Validity, const std::u16string &Signer,
                   const std::u16string &Comment)> &PgpValidationLogHook();
