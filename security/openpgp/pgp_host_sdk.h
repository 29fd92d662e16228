#pragma once
// Host 5: an installed PGP SDK of a desktop product, worked through its
// components (a decoder, an encoder, key import and export, the key ring and
// the preferences). That SDK belongs to another desktop system and is not
// found here: CheckAvail looks for its files along the search path and, with
// none there, answers false. The components are behind TPgpSdkComponents;
// tests put a fake in place.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "security/openpgp/pgp_host.h"

class TPgpSdkComponents {
public:
  virtual ~TPgpSdkComponents() = default;
  // Starts the components; true when an SDK context exists afterwards.
  virtual bool Initialize() = 0;
  virtual void Finalize() = 0;

  struct TDecodeSettings {
    bool ShowSigLog = false;
    bool PassThroughKeys = true, PassThroughClearSigned = true, PassThroughUnrecognized = true;
    bool RecursivelyDecode = true;
    std::string SignedFileName = "Message";
    bool GetKeyFromServer = true;
    std::string KeyDlgPrompt = "Select keys to add";
    bool QueryAddKeys = false;
    bool WantSignature = false;  // the signature event is handled
  };
  // 0 on success. Decoded receives the decoded text (when there is one),
  // Signature whether a signature's state is the good one.
  virtual int DecodeBuffer(const TDecodeSettings &S, const std::string &Input,
                           const std::function<void(const std::string &)> &Decoded,
                           const std::function<void(bool Good)> &Signature) = 0;

  struct TKeyInfo {
    std::string HexId, UserId;
    bool Disabled = false, Revoked = false, Expired = false;
  };
  // The key search over the key rings (the property flags of the search).
  virtual std::vector<TKeyInfo> FindKeys(const std::string &Search, std::uint32_t PropertyFlags) = 0;

  struct TEncodeSettings {
    std::string SignKeyID;
    std::vector<std::string> EncryptKeyIDs;
    std::string KeyDlgPrompt;
    bool EncryptToSelf = false;
  };
  // 0 on success; Encoded receives the result, Failure the SDK's message.
  virtual int KeyEncryptBuffer(const TEncodeSettings &S, const std::string &Text, bool Sign, bool Smime,
                               std::string &Encoded, std::u16string &Failure) = 0;
  virtual int ClearSignBuffer(const TEncodeSettings &S, const std::string &Text, bool Smime, std::string &Encoded,
                              std::u16string &Failure) = 0;
  virtual void KeyImport(const std::string &KeyData) = 0;
  virtual std::vector<TKeyInfo> KeyRing() = 0;
  virtual std::string KeyExport(const std::vector<std::string> &HexIds) = 0;
  virtual void ShowPrefsDialog() = 0;
};
// The components; nullptr (the default) when none are installed.
std::shared_ptr<TPgpSdkComponents> &PgpSdkComponents();
// Whether a file of the SDK is found; by default along $PATH.
std::function<bool(const std::string &FileName)> &PgpSdkFileFound();

// The signed text of a clear-signed message: no armour lines, no armour
// headers, dash escapes removed, lines ended by CR LF; other text unchanged.
std::string StripClearSignArmour(const std::string &Text);

class TPGPHost678 : public TPgpHostAbstract {
public:
  ~TPGPHost678() override;
  bool Decode(TStream *sIn, TStream *sOut, TForm *AOwner, TPgpDecodeResult *APgpDecodeResult,
              TPgpDecodeOptions Options) override;
  bool Encode(TStream *sIn, TStream *sOut, TForm *AOwner, const TPgpAddressList *SenderEmails,
              const TPgpAddressList *RecipientEmails, TPgpEncodeOptions Options,
              const TPgpAddressList *HiddenRecipientEmails) override;
  bool CheckAvail() override;
  bool Init() override;
  bool AddKeys(TStream *sIn, TForm *AOwner) override;
  bool KeyMgr(TForm *AOwner) override;
  bool Config(TForm *AOwner) override;
  std::string ArmoredPubkeyA(TForm *AOwner, const std::string &AID) override;
  TPgpCapabilities Capabilities() override {
    return PgpCap(pcReqSig) | PgpCap(pcRetSigners) | PgpCap(pcGetPubkey) | PgpCap(pcKeyMgr) | PgpCap(pcConfig);
  }

  bool FatalError = false, AllCompInitialized = false, IsAvailable = false, PwdCancelled = false;
};
