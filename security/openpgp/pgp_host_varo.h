#pragma once
// Host 0: the program's own OpenPGP engine (PGP 2.x keys and messages). The
// host is a TpgpHostSDK over the engine's buffer calls; the engine itself is
// a TPgpOwnEngine plugged in with SetPgpOwnEngine when it starts. Until one
// is plugged in the host is not available (every entry point answers false
// while "PGP Mode" is 0).

#include <memory>
#include <string>
#include <vector>

#include "security/openpgp/pgp_host.h"

// What host 0 needs of the own engine. Codes: 0 success, anything else failure
// (the engine shows its own errors).
class TPgpOwnEngine {
public:
  virtual ~TPgpOwnEngine() = default;
  // Signs and/or encrypts Source to Rcpts; Comment is the armour comment (UTF-8).
  virtual int PgpEncode(TForm *AOwner, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign,
                        bool bCompress, const std::string &Source, std::string &Dest, const std::string &Comment) = 0;
  // Decrypts and/or verifies Source; the signers' user IDs go to Signers.
  // flags: 1 when a signature is required.
  virtual int PgpDecode(TForm *AOwner, const std::string &Source, std::vector<std::string> &Signers, int flags,
                        std::string &Dest) = 0;
  // Options: 4 as the host layer asks.
  virtual int PgpAddKeys(TForm *AOwner, const std::string &Buffer, int Options) = 0;
  virtual std::string PgpArmoredPubKeyFor(const std::string &AID) = 0;
  virtual bool PgpOpenKeyManager(TForm *AOwner) = 0;
  // The preferences window, its GnuPG key-manager group hidden.
  virtual bool PgpOpenPreferences(TForm *AOwner) = 0;
  // Called when host 0 is freed.
  virtual void PgpEngineShutdown() = 0;
  // Every user ID of the key whose first user ID is Signer (as PgpDecode
  // names signers); empty when no such key is known.
  virtual std::vector<std::string> PgpSignerUserIds(const std::string &Signer) {
    (void)Signer;
    return {};
  }
};

// Plugs the engine into host 0 (nullptr unplugs it).
void SetPgpOwnEngine(std::shared_ptr<TPgpOwnEngine> Engine);
std::shared_ptr<TPgpOwnEngine> PgpOwnEngine();

class TPgpHostVaro : public TpgpHostSDK {
public:
  ~TPgpHostVaro() override;
  bool CheckAvail() override { return PgpOwnEngine() != nullptr; }
  bool Init() override { return true; }
  bool KeyMgr(TForm *AOwner) override;
  bool Config(TForm *AOwner) override;
  std::string ArmoredPubkeyA(TForm *AOwner, const std::string &AID) override;
  TPgpCapabilities Capabilities() override { return kAllPgpCapabilities; }

  int PGPEncode(TForm *AOwner, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign, bool bCompress,
                const std::string &Source, std::string &Dest) override;
  int PGPDecode(TForm *AOwner, const std::string &Source, std::string &Dest, int flags,
                TPgpDecodeResult *ASigners) override;
  int pgpAddKey(TForm *AOwner, const std::string &szBuffer) override;
};
