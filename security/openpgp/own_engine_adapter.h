#pragma once
// Host 0's engine: the program's own OpenPGP engine (security/openpgp/engine)
// behind the TPgpOwnEngine interface of the host layer. The engine's buffer
// calls are passed through as they are; its two windows (the key manager and
// the preferences) live above this folder and come in through
// PgpOwnEngineWindows(), which the start-up wiring fills.

#include <functional>
#include <memory>

#include "security/openpgp/pgp_host_varo.h"

struct TPgpOwnEngineWindows {
  // The key manager, modal; true when it was shown.
  std::function<bool(TForm *AOwner)> OpenKeyManager = [](TForm *) { return false; };
  // The preferences window without the external key manager's group; true on OK.
  std::function<bool(TForm *AOwner)> OpenPreferences = [](TForm *) { return false; };
};
TPgpOwnEngineWindows &PgpOwnEngineWindows();

// The key ring and seed paths the engine reads: the paths of the OpenPGP
// settings where set, the working directory's defaults for the others.
void PgpApplyKeyringSettings();

class TPgpOwnEngineAdapter : public TPgpOwnEngine {
public:
  int PgpEncode(TForm *AOwner, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign, bool bCompress,
                const std::string &Source, std::string &Dest, const std::string &Comment) override;
  int PgpDecode(TForm *AOwner, const std::string &Source, std::vector<std::string> &Signers, int flags,
                std::string &Dest) override;
  int PgpAddKeys(TForm *AOwner, const std::string &Buffer, int Options) override;
  std::string PgpArmoredPubKeyFor(const std::string &AID) override;
  bool PgpOpenKeyManager(TForm *AOwner) override;
  bool PgpOpenPreferences(TForm *AOwner) override;
  void PgpEngineShutdown() override;
  std::vector<std::string> PgpSignerUserIds(const std::string &Signer) override;
};

// Plugs a new adapter into host 0.
void InstallPgpOwnEngine();
