#pragma once
// The OpenPGP host layer. Every OpenPGP operation of the program (the editor
// signing and encrypting, the viewer's security objects decrypting, verifying
// and importing keys, the key macro, the main window's commands) goes through
// the entry points below. They pick the host chosen by the workplace setting
// "PGP Mode" from a fixed list of six and hand it the work.
//
// A back end is one TPgpHostAbstract. To write one:
//  - derive from TPgpHostAbstract (or from TpgpHostSDK when the back end works
//    on whole buffers) and answer the nine operations;
//  - put it in its place with SetPgpHost(index, host) at start-up; the index is
//    its place in the list (0 own engine, 1 PGP command line, 2 and 3 plug-in
//    libraries, 4 GnuPG, 5 PGP SDK), which is what "PGP Mode" stores;
//  - show your own errors (message boxes, output windows): the entry points
//    only pass the Boolean on.
// Address lists reach Encode as bare addresses in UTF-8 unless the host's
// Capabilities hold pcSmartMatch (then as the user wrote them). Bcc recipients
// come apart in HiddenRecipientEmails, only to a host with pcHideRecipients.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"

class TForm;  // owner of the host's dialogs; opaque here
class TSignatureVerifyResult;

// What a host offers (a set holds bit 1 << ordinal).
enum TPgpCapability : std::uint32_t {
  pcReqSig = 0,
  pcRetSigners = 1,
  pcGetPubkey = 2,
  pcKeyMgr = 3,
  pcConfig = 4,
  // Sender and recipient entries reach the host as written ("Ann <ann@example.org>").
  pcSmartMatch = 5,
  // The host can encrypt to recipients that the message does not name (Bcc).
  pcHideRecipients = 6,
  // The host makes a detached signature itself (DetachSign); for the others
  // PgpDetachSignStream takes the signature out of a clear-signed result.
  pcDetachSign = 7,
  // The host checks a detached signature over bytes kept exactly as they are
  // (VerifyDetached); for the others a PGP/MIME signature is checked as a
  // clear-signed text, whose check ignores blanks at line ends.
  pcVerifyDetached = 8,
};
using TPgpCapabilities = std::uint32_t;
constexpr TPgpCapabilities PgpCap(TPgpCapability C) { return TPgpCapabilities(1) << C; }
constexpr TPgpCapabilities kAllPgpCapabilities = 0x3F;  // the first six

// What a decode is asked to do.
using TPgpDecodeOptions = std::uint32_t;
constexpr TPgpDecodeOptions pdoReqSig = 1, pdoNoOutput = 2, pdoRetSigners = 4, pdoVerifyOnly = 8;
// What an encode is asked to do; the entry points never set peoSmime.
using TPgpEncodeOptions = std::uint32_t;
constexpr TPgpEncodeOptions peoEncrypt = 1, peoSign = 2, peoCompress = 4, peoSmime = 8;

enum TGnuPgVersion { gpgv1, gpgv2 };

// Address lists handed to a host: 8-bit entries (UTF-8 or as the user wrote them).
using TPgpAddressList = std::vector<std::string>;

// What a decode found out about signatures.
class TPgpDecodeResult {
public:
  TPgpDecodeResult();
  ~TPgpDecodeResult();
  // The user IDs of the keys that made the checked signatures.
  std::vector<std::string> SignersA;
  // A host's verification result, or nullptr; the decode result owns it.
  std::unique_ptr<TSignatureVerifyResult> Signature;
  // Given by the caller: the message's sender addresses. A host that can
  // read the signing keys' user IDs calls a signature by a key without them
  // not valid; empty: not compared.
  std::vector<std::string> SenderEmails;
};

class TPgpHostAbstract {
public:
  virtual ~TPgpHostAbstract() = default;
  // Decrypts and/or verifies the rest of sIn into sOut (nullptr: no output).
  virtual bool Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *APgpDecodeResult,
                      TPgpDecodeOptions Options) = 0;
  // Signs and/or encrypts the rest of sIn into sOut. HiddenRecipientEmails
  // (Bcc) are only given to a host with pcHideRecipients; nullptr for none.
  virtual bool Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                      const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
                      const TPgpAddressList *HiddenRecipientEmails) = 0;
  // Whether the back end is installed and usable; cheap after the first call.
  virtual bool CheckAvail() = 0;
  // One-time start; called only after CheckAvail said yes.
  virtual bool Init() = 0;
  // Imports the keys in the rest of sIn.
  virtual bool AddKeys(TStream *sIn, TForm *AOwner) = 0;
  virtual bool KeyMgr(TForm *AOwner) = 0;
  virtual bool Config(TForm *AOwner) = 0;
  // The ASCII-armoured public key(s) for a user ID or address; empty when none.
  virtual std::string ArmoredPubkeyA(TForm *AOwner, const std::string &AID) = 0;
  // Constant per host class.
  virtual TPgpCapabilities Capabilities() = 0;
  // A detached ASCII-armoured text-mode signature of the rest of sIn into
  // sOut by the first sender's key; HashName gets the lower-case name of its
  // hash ("sha256"). Only hosts with pcDetachSign answer it.
  virtual bool DetachSign(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
                          std::string &HashName) {
    (void)sIn, (void)sOut, (void)AOwner, (void)SenderEmails;
    HashName.clear();
    return false;
  }
  // Checks the detached signature Signature (armoured or binary) over the
  // rest of sSigned, byte for byte. Only hosts with pcVerifyDetached answer it.
  virtual bool VerifyDetached(TStream *sSigned, const std::string &Signature, TForm *AOwner,
                              TPgpDecodeResult *APgpDecodeResult) {
    (void)sSigned, (void)Signature, (void)AOwner, (void)APgpDecodeResult;
    return false;
  }
};

// A host over a buffer-based back end: Decode, Encode and AddKeys are made
// from the three buffer operations below (each answers 0 on success).
class TpgpHostSDK : public TPgpHostAbstract {
public:
  bool Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *APgpDecodeResult,
              TPgpDecodeOptions Options) override;
  bool Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
              const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
              const TPgpAddressList *HiddenRecipientEmails) override;
  bool AddKeys(TStream *sIn, TForm *AOwner) override;

  virtual int PGPEncode(TForm *AOwner, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign,
                        bool bCompress, const std::string &Source, std::string &Dest) = 0;
  // flags: 1 when a signature is required.
  virtual int PGPDecode(TForm *AOwner, const std::string &Source, std::string &Dest, int flags,
                        TPgpDecodeResult *ASigners) = 0;
  virtual int pgpAddKey(TForm *AOwner, const std::string &szBuffer) = 0;
};

// ---- the host list ----

constexpr int kPgpHostCount = 6;
// The list, made on first use in its fixed order.
void CreatePgpHosts();
// The host at Index (0..5), or nullptr.
TPgpHostAbstract *PgpHostAt(int Index);
// Puts a back end in its place of the list (a back end at start-up; tests).
void SetPgpHost(int Index, std::unique_ptr<TPgpHostAbstract> Host);
// Frees the hosts (the program's end; tests).
void FreePgpHosts();
// The index of the chosen host; by default the workplace setting "PGP Mode".
std::function<int()> &PgpModeSource();

// ---- entry points ----

// The chosen host when it is available and started: "PGP Mode" outside 0..5
// means no host; Init is called only after CheckAvail said yes.
bool GetActivePgpHost(TPgpHostAbstract *&Host);
// Imports the keys in the rest of Stream: an armoured key block as it is,
// anything else wrapped as a "PUBLIC KEY BLOCK" first.
bool PgpImportKeys(TStream *Stream, TForm *AOwner);
// Signs and/or encrypts editor text in place; on failure Lines stay as they
// were. Refuses (with a message) to encrypt to Bcc recipients for a host that
// cannot hide them: the text has one form for every recipient.
bool PgpEncodeLines(std::vector<std::string> &Lines, const TPgpAddressList *SenderEmails,
                    const TPgpAddressList *RecipientEmails, const TPgpAddressList *BccEmails, bool Encrypt,
                    bool Sign, bool Extra, TForm *AOwner);
// Signs and/or encrypts the rest of sIn into sOut; false at once when neither
// Encrypt nor Sign is set. Bcc recipients go to a hiding host as hidden ones;
// for any other host the caller sends each Bcc recipient a copy of its own,
// and a call with BccEmails is refused.
bool PgpEncodeStream(TStream *sIn, TStream *sOut, const TPgpAddressList *SenderEmails,
                     const TPgpAddressList *RecipientEmails, const TPgpAddressList *BccEmails, bool Encrypt,
                     bool Sign, bool Extra, TForm *AOwner);
// A detached armoured text-mode signature of the rest of sIn into sOut (the
// signature part of a PGP/MIME message), HashName its hash in lower case. A
// host with pcDetachSign makes it itself; any other host clear-signs the text
// and the signature block is taken out, but only when the text it signed is
// byte for byte the input; otherwise the call is refused with a message.
bool PgpDetachSignStream(TStream *sIn, TStream *sOut, const TPgpAddressList *SenderEmails, std::string &HashName,
                         TForm *AOwner);
// Decrypts/verifies the rest of sIn. Without pdoNoOutput and without sOut the
// result is kept in memory for the call and dropped.
bool PgpDecodeStream(TStream *sIn, TStream *sOut, TPgpDecodeResult *APgpDecodeResult, TPgpDecodeOptions Options,
                     TForm *AOwner);
// Checks a detached signature over the rest of sSigned through the chosen
// host, the signed bytes exactly as they are. Supported is false (and so is
// the answer) when no host is chosen or it cannot check one.
bool PgpVerifyDetachedStream(TStream *sSigned, const std::string &Signature, TPgpDecodeResult *APgpDecodeResult,
                             TForm *AOwner, bool &Supported);
bool PgpKeyMgr(TForm *AOwner);
bool PgpConfig(TForm *AOwner);
std::string PgpGetArmoredPubKey(TForm *AOwner, const std::string &AID);
// Shows the implementation chooser (filled by the windows); true on OK.
bool SelectPgpImplementation(TForm *AOwner);
// The chooser: shows the hosts in list order and stores the chosen index.
std::function<bool(TForm *AOwner)> &PgpImplementationChooser();

// ---- helpers shared with the back ends ----

// Whether a line of Text begins with one of the armour prefixes that Mask
// selects (bit 0 PUBLIC, 1 PRIVATE, 2 SECRET key blocks, 3 "MESSAGE",
// 4 "SIGNED MESSAGE"); only lines longer than 10 characters starting "--".
bool HasPgpBlockLine(const std::vector<std::string> &Lines, unsigned Mask);
// The body of an armour: radix-64 lines of 64 characters with CR LF, then
// "=" and the four characters of the CRC-24; no header or footer.
std::string PgpArmorBody(const std::string &Data);
// The signature of a clear-signed text as a detached signature of Body: the
// armoured signature block (with CR LF line ends) and the lower-case hash of
// the "Hash:" armour header ("md5" without one). False when the text that was
// signed is not exactly Body (trailing blanks removed, other line ends, no
// clear-signed block).
bool PgpDetachedFromClearSigned(const std::string &ClearSigned, const std::string &Body, std::string &Signature,
                                std::string &HashName);
// The lower-case name of an OpenPGP hash algorithm number; empty when unknown.
std::string PgpHashAlgorithmName(int Algorithm);
// The bare addresses of a list, UTF-8 encoded; nullptr for nullptr.
std::unique_ptr<TPgpAddressList> BareAddressList(const TPgpAddressList *List);

// The messages of the buffer-based hosts.
extern const char16_t *const kNotPgpMessage;      // "This is not a OpenPGP message"
extern const char16_t *const kNotPgpSigned;       // "This message is not OpenPGP signed"
extern const char16_t *const kPgpNoHiddenRecipients;
extern const char16_t *const kPgpNoDetachedSignature;
