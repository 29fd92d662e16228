#include "security/openpgp/pgp_host_varo.h"

#include "config/security_settings.h"
#include "platform/utf.h"

namespace {

std::shared_ptr<TPgpOwnEngine> &EngineSlot() {
  static auto *E = new std::shared_ptr<TPgpOwnEngine>;
  return *E;
}

}  // namespace

void SetPgpOwnEngine(std::shared_ptr<TPgpOwnEngine> Engine) { EngineSlot() = std::move(Engine); }
std::shared_ptr<TPgpOwnEngine> PgpOwnEngine() { return EngineSlot(); }

TPgpHostVaro::~TPgpHostVaro() {
  if (auto E = PgpOwnEngine()) E->PgpEngineShutdown();
}

bool TPgpHostVaro::KeyMgr(TForm *AOwner) {
  auto E = PgpOwnEngine();
  if (E) E->PgpOpenKeyManager(AOwner);
  return E != nullptr;
}

bool TPgpHostVaro::Config(TForm *AOwner) {
  auto E = PgpOwnEngine();
  if (E) E->PgpOpenPreferences(AOwner);
  return E != nullptr;
}

std::string TPgpHostVaro::ArmoredPubkeyA(TForm *, const std::string &AID) {
  auto E = PgpOwnEngine();
  return E ? E->PgpArmoredPubKeyFor(AID) : std::string();
}

int TPgpHostVaro::PGPEncode(TForm *AOwner, const std::vector<std::string> &Rcpts, bool bEncrypt, bool bSign,
                            bool bCompress, const std::string &Source, std::string &Dest) {
  auto E = PgpOwnEngine();
  if (!E) return -1;
  return E->PgpEncode(AOwner, Rcpts, bEncrypt, bSign, bCompress, Source, Dest,
                      Utf16ToUtf8(PgpSettings().CommentBlock));
}

int TPgpHostVaro::PGPDecode(TForm *AOwner, const std::string &Source, std::string &Dest, int flags,
                            TPgpDecodeResult *ASigners) {
  auto E = PgpOwnEngine();
  if (!E) return -1;
  std::vector<std::string> Signers;
  const int R = E->PgpDecode(AOwner, Source, Signers, flags, Dest);
  if (ASigners) ASigners->SignersA.insert(ASigners->SignersA.end(), Signers.begin(), Signers.end());
  return R;
}

int TPgpHostVaro::pgpAddKey(TForm *AOwner, const std::string &szBuffer) {
  auto E = PgpOwnEngine();
  return E ? E->PgpAddKeys(AOwner, szBuffer, 4) : -1;
}
