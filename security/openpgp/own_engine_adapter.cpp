/*
 * Passes the host layer's calls on to the engine's free functions and to the two window hooks.
 * Before a call that may need the key rings it makes sure that the ring and seed paths are filled
 * in, which postpones reading the settings until the engine is first used. The adapter holds no
 * state of its own: paths, settings and key list belong to the engine.
 */
#include "security/openpgp/own_engine_adapter.h"

#include "foundation/hook_tables.h"

#include "config/other_config_items.h"
#include "config/security_settings.h"
#include "platform/utf.h"
#include "security/openpgp/engine/pgp_engine.h"

PL_HOOK_TABLE(TPgpOwnEngineWindows, PgpOwnEngineWindows)

void PgpApplyKeyringSettings() {
  TPgpKeyringFiles &f = PgpKeyringFiles();
  const TPgpSettings &s = PgpSettings();
  // An empty setting leaves the present path as it is, and GetPgpKeyringFiles runs only after the
  // settings have had their turn.
  if (!s.Pubring.empty()) f.PubRing = s.Pubring;
  if (!s.Secring.empty()) f.SecRing = s.Secring;
  if (!s.RandSeed.empty()) f.RandSeed = s.RandSeed;
  GetPgpKeyringFiles();
}

namespace {
// The rings are looked for where the settings say at the first use of the
// engine after start-up (the settings are loaded by then).
void EnsureKeyringPaths() {
  const TPgpKeyringFiles &f = PgpKeyringFiles();
  // One empty path is enough to apply all three settings again. Once all are filled, a changed
  // setting takes effect only through a direct call of PgpApplyKeyringSettings.
  if (f.PubRing.empty() || f.SecRing.empty() || f.RandSeed.empty()) PgpApplyKeyringSettings();
}
}  // namespace

int TPgpOwnEngineAdapter::PgpEncode(TForm *, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign,
                                    bool bCompress, const std::string &Source, std::string &Dest,
                                    const std::string &Comment) {
  EnsureKeyringPaths();
  return ::PgpEncode(Rcpts, bEncrypt, bSign, bCompress, Source, Dest, Comment);
}

int TPgpOwnEngineAdapter::PgpDecode(TForm *, const std::string &Source, std::vector<std::string> &Signers, int flags,
                                    std::string &Dest) {
  EnsureKeyringPaths();
  // Only the lowest bit of the host's flags reaches the engine: flags of 5 select
  // PgpDecodeSignedOnly, flags of 6 give 0.
  const int options = (flags & 1) ? PgpDecodeSignedOnly : 0;
  return ::PgpDecode(Source, &Signers, options, Dest);
}

int TPgpOwnEngineAdapter::PgpAddKeys(TForm *, const std::string &Buffer, int Options) {
  EnsureKeyringPaths();
  return ::PgpAddKeys(Buffer, Options);
}

std::string TPgpOwnEngineAdapter::PgpArmoredPubKeyFor(const std::string &AID) {
  EnsureKeyringPaths();
  return ::PgpArmoredPubKeyFor(AID, Utf16ToUtf8(PgpSettings().CommentBlock));
}

bool TPgpOwnEngineAdapter::PgpOpenKeyManager(TForm *AOwner) {
  EnsureKeyringPaths();
  return PgpOwnEngineWindows().OpenKeyManager(AOwner);
}

bool TPgpOwnEngineAdapter::PgpOpenPreferences(TForm *AOwner) {
  EnsureKeyringPaths();
  return PgpOwnEngineWindows().OpenPreferences(AOwner);
}

// The leading :: is essential: without it the method would call itself without end.
void TPgpOwnEngineAdapter::PgpEngineShutdown() { ::PgpEngineShutdown(); }

// The signer must equal a key's title exactly. The first such key with a public part supplies its
// user IDs, and an unknown signer gives an empty list.
std::vector<std::string> TPgpOwnEngineAdapter::PgpSignerUserIds(const std::string &Signer) {
  EnsureKeyringPaths();
  for (auto &K : PgpKeyList()) {
    if (!K || !K->pub || K->Title() != Signer) continue;
    std::vector<std::string> R;
    for (auto &U : K->PubUids) R.push_back(U->uid);
    return R;
  }
  return {};
}

void InstallPgpOwnEngine() { SetPgpOwnEngine(std::make_shared<TPgpOwnEngineAdapter>()); }
