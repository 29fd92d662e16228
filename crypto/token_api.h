#pragma once
// The key token: the process-wide interface through which the master key of
// the encrypted store is had. The token is any PKCS#11 module; by default the
// software token of SoftHSM2 with its configuration and token folder in the
// working directory, so that a machine without a hardware token works.
//
// An identity on the token is a private data object (application "Pellam")
// whose label is the identity's common name and whose value is the DER
// PKCS#8 private key info of the master key.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/pkcs_objects.h"
#include "platform/message_loop.h"

// An identity as the token hands it out.
struct TTokenIdentity {
  std::string CommonName;    // 8-bit (UTF-8) text
  int CommonNameTag = kTagPrintableString;  // universal tag the identity file stores it with
  int FriendlyNameTag = 0;   // universal tag of the friendly name's string
  std::string FriendlyName;  // 8-bit (UTF-8) text
};

class TCertWrapper;

// A private key a token holds, as the token editor lists it.
struct TTokenKey {
  std::vector<std::uint8_t> Id;  // CKA_ID
  std::string Label;             // UTF-8
  std::string Kind;              // "RSA 2048", "EC"
};

class TAbstractTokenAPI;
// The token editor's window over the token of TokenSernum: shows its keys
// and lets the user put the private key of Offered (null: none offered) on
// it through Api. Filled by the windows; unfilled, no token has an editor.
using TTokenEditorWindow =
    std::function<void(TAbstractTokenAPI &Api, const std::string &TokenSernum, const TCertWrapper *Offered, HWND Owner)>;
TTokenEditorWindow &TokenEditorWindow();

class TAbstractTokenAPI {
public:
  virtual ~TAbstractTokenAPI() = default;
  // Lets the user choose an identity on the token (on a token without one,
  // offers to create one); null when none was chosen. Failures are told in
  // message boxes owned by Parent.
  virtual std::unique_ptr<TTokenIdentity> StartupSelectID(HWND Parent) = 0;
  // Reads the master key of the identity: true with the DER PKCS#8 private
  // key info in Buffer.
  virtual bool LoadMasterKey(HWND Parent, const std::string &CommonName, TSecretBytes &Buffer) = 0;
  // Whether the token the master key was read from is present; true when
  // the key came from no token. With Wait the token is looked for a while
  // (the user said it is plugged back in) before the answer is false.
  virtual bool MasterTokenPresent(bool Wait) { (void)Wait; return true; }

  // Logons with a password kept on the token: a secret key per account name
  // (UTF-8) and function (2: SMTP logon) on the token of a serial number,
  // which computes HMAC-MD5 with it and never gives the password out.
  // Whether a token can be used for them.
  virtual bool HardwareAuthEnabled() { return false; }
  // Lets the user choose a token (Prompt and Caption, when given, in place
  // of the usual question); true with its serial number in SelectedSernum.
  virtual bool SelectTokenW(HWND Owner, const std::u16string &Prompt = {}, const std::u16string &Caption = {}) {
    (void)Owner, (void)Prompt, (void)Caption;
    return false;
  }
  virtual std::string SelectedSernum() const { return {}; }
  // Action 0 sets the password (asked from the user), 1 changes it, 2 removes it.
  virtual bool SetAccPwd(HWND Owner, int Action, const std::string &AccountName, const std::string &TokenSernum,
                         int AFunction) {
    (void)Owner, (void)Action, (void)AccountName, (void)TokenSernum, (void)AFunction;
    return false;
  }
  // The token's label and a hint on it, whether it is present, and which of
  // the three actions apply to the account's password; false when the token
  // is not there.
  virtual bool GetTokenInformation(HWND Owner, const std::string &AccountName, int AFunction,
                                   const std::string &TokenSernum, std::u16string &ALabelW, std::u16string &AHintW,
                                   bool &AAvail, bool &ASet, bool &AChange, bool &ARemove) {
    (void)Owner, (void)AccountName, (void)AFunction, (void)TokenSernum;
    ALabelW.clear(), AHintW.clear();
    AAvail = ASet = AChange = ARemove = false;
    return false;
  }
  // The token editor: whether there is one (a token library and the window).
  virtual bool HasTokenEditor() { return false; }
  // Runs the editor on the token of TokenSernum, offering Offered's private
  // key to be put on it; afterwards KeyIds holds the identifiers of every
  // private key the token holds. False when the token could not be read.
  virtual bool EditToken(HWND Owner, const std::string &TokenSernum, const TCertWrapper *Offered,
                         std::vector<std::vector<std::uint8_t>> &KeyIds) {
    (void)Owner, (void)TokenSernum, (void)Offered;
    KeyIds.clear();
    return false;
  }
  // The label of the token of a serial number (empty when it is not there).
  virtual std::u16string TokenNameW(const std::string &TokenSernum) {
    (void)TokenSernum;
    return {};
  }
  // Whether a key identifier of the token names the certificate's key of identifier CertKeyId.
  virtual bool CompareKeyIds(const std::vector<std::uint8_t> &TokenKeyId, const std::vector<std::uint8_t> &CertKeyId) {
    return !TokenKeyId.empty() && TokenKeyId == CertKeyId;
  }
  // The key usages (OpenSSL's KU_ bits) an encryption key of the token can
  // serve: key encipherment where it decrypts with RSA, key agreement where
  // it derives with ECDH. 0 when the token is not there.
  virtual int GetTokenEncryptionKeyUsageOptions(const std::string &TokenSernum) {
    (void)TokenSernum;
    return 0;
  }
  // The private keys of the token (asks for its PIN); false when it cannot be read.
  virtual bool ListTokenKeys(HWND Owner, const std::string &TokenSernum, std::vector<TTokenKey> &Keys) {
    (void)Owner, (void)TokenSernum;
    Keys.clear();
    return false;
  }
  // Puts the wrapper's private key (RSA or EC) on the token under the
  // certificate's key identifier (SubjectPublicKeyId), where no key of that
  // identifier is yet; true with the identifier in KeyId. Failures are told.
  virtual bool PutPrivateKey(HWND Owner, const std::string &TokenSernum, const TCertWrapper &W,
                             std::vector<std::uint8_t> &KeyId) {
    (void)Owner, (void)TokenSernum, (void)W;
    KeyId.clear();
    return false;
  }

  // HMAC-MD5 of Challenge under the account's password for function Action,
  // computed on the token: the 16 bytes in Digest.
  virtual bool AuthHmac(HWND Owner, const std::string &AccountName, std::uint8_t Digest[16],
                        const std::string &Challenge, int Action, const std::string &TokenSernum) {
    (void)Owner, (void)AccountName, (void)Digest, (void)Challenge, (void)Action, (void)TokenSernum;
    return false;
  }
};

// The token interface of the process (the PKCS#11 one unless replaced).
TAbstractTokenAPI &GetTokenAPI();
// Replaces it (null: the PKCS#11 one again); for editions and tests.
void SetTokenAPI(std::unique_ptr<TAbstractTokenAPI> Api);

// The setting TokenModule: the path of the PKCS#11 module; empty for the
// SoftHSM2 module of the system.
std::u16string &TokenModuleSetting();
// Whether the master key is on a software key: the token is the SoftHSM2
// token of the working directory (no module set), which cannot be pulled
// out, so the key-token watch has nothing to look for.
bool StoreOnSoftKey();
// The SoftHSM2 module of the system, or empty when it is not installed.
std::u16string DefaultTokenModulePath();
// The working directory, where the SoftHSM2 configuration and the identity
// files lie: the default mail directory unless set (tests set their own).
std::u16string TokenWorkDir();
void SetTokenWorkDir(const std::u16string &Dir);

// The value of the data objects of identities.
constexpr const char *kTokenApplication = "Pellam";
// The longest common name an identity may have.
constexpr std::size_t kMaxIdentityNameLength = 64;
// Whether Name (UTF-8) can be an identity's common name: 1 to 64 characters,
// each a letter of any script (with its combining marks), a digit, a blank or
// one of the signs ' ( ) + , - . / : = ?
bool IsValidIdentityName(const std::string &Name);
// The string type the identity file stores a common name as: PrintableString
// when every character belongs to that set, else UTF8String.
int IdentityNameTag(const std::string &Name);

// The PKCS#11 token interface.
class TPkcs11TokenAPI : public TAbstractTokenAPI {
public:
  TPkcs11TokenAPI();
  ~TPkcs11TokenAPI() override;
  std::unique_ptr<TTokenIdentity> StartupSelectID(HWND Parent) override;
  bool LoadMasterKey(HWND Parent, const std::string &CommonName, TSecretBytes &Buffer) override;
  bool MasterTokenPresent(bool Wait) override;
  bool HardwareAuthEnabled() override;
  bool SelectTokenW(HWND Owner, const std::u16string &Prompt = {}, const std::u16string &Caption = {}) override;
  std::string SelectedSernum() const override;
  bool SetAccPwd(HWND Owner, int Action, const std::string &AccountName, const std::string &TokenSernum,
                 int AFunction) override;
  bool GetTokenInformation(HWND Owner, const std::string &AccountName, int AFunction, const std::string &TokenSernum,
                           std::u16string &ALabelW, std::u16string &AHintW, bool &AAvail, bool &ASet, bool &AChange,
                           bool &ARemove) override;
  bool AuthHmac(HWND Owner, const std::string &AccountName, std::uint8_t Digest[16], const std::string &Challenge,
                int Action, const std::string &TokenSernum) override;
  bool HasTokenEditor() override;
  bool EditToken(HWND Owner, const std::string &TokenSernum, const TCertWrapper *Offered,
                 std::vector<std::vector<std::uint8_t>> &KeyIds) override;
  std::u16string TokenNameW(const std::string &TokenSernum) override;
  int GetTokenEncryptionKeyUsageOptions(const std::string &TokenSernum) override;
  bool ListTokenKeys(HWND Owner, const std::string &TokenSernum, std::vector<TTokenKey> &Keys) override;
  bool PutPrivateKey(HWND Owner, const std::string &TokenSernum, const TCertWrapper &W,
                     std::vector<std::uint8_t> &KeyId) override;

private:
  struct TState;
  struct TPasswordOps;
  std::unique_ptr<TState> f;
  std::string fSelectedSernum;
  std::string fMasterSerial;  // the serial number of the master key's token, once read
};

// How long MasterTokenPresent(true) looks for the token.
inline constexpr std::uint32_t kMasterTokenWaitMs = 3000;
