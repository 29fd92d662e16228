/*
 * Carries the calls of host 0 to an engine kept in one process-wide slot, and answers false, -1 or
 * an empty string while the slot is empty. Each call holds its own shared pointer, so the engine
 * lives until the call ends even if the slot changes meanwhile. When a signature is required and
 * sender addresses are given, decoding also compares them with the user IDs of the signers.
 */
#include "security/openpgp/pgp_host_varo.h"

#include <algorithm>

#include "config/security_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// The lower-case address of a user ID ("Ann <ann@example.org>" or a bare address); empty without one.
std::string UserIdAddress(const std::string &Uid) {
  std::string A = Uid;
  const std::size_t Lt = Uid.rfind('<');
  if (Lt != std::string::npos) {
    const std::size_t Gt = Uid.find('>', Lt);
    A = Gt == std::string::npos ? std::string() : Uid.substr(Lt + 1, Gt - Lt - 1);
  }
  A = TrimA(A);
  return A.find('@') == std::string::npos || A.find(' ') != std::string::npos ? std::string() : LowerCaseAsciiA(A);
}

std::shared_ptr<TPgpOwnEngine> &EngineSlot() {
  // Allocated once and never deleted, so a host destroyed during program exit can still look up
  // the engine.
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
  // Appended before the sender check, so the caller sees the signers even when that check turns
  // the result into -1.
  if (ASigners) ASigners->SignersA.insert(ASigners->SignersA.end(), Signers.begin(), Signers.end());
  if (R != 0 || !(flags & 1) || !ASigners || ASigners->SenderEmails.empty()) return R;
  // A good signature is the sender's only when a signing key holds every
  // sender address: anyone can sign under someone else's From.
  std::vector<std::string> Held;
  for (const std::string &S : Signers)
    for (const std::string &U : E->PgpSignerUserIds(S))
      if (const std::string A = UserIdAddress(U); !A.empty()) Held.push_back(A);
  for (const std::string &Sender : ASigners->SenderEmails) {
    if (std::find(Held.begin(), Held.end(), LowerCaseAsciiA(Sender)) != Held.end()) continue;
    ErrorBox(u"OpenPGP Error\r\n\r\nThe signature is good, but the key that made it does not belong to the sender " +
             Utf8ToUtf16(Sender) + u".");
    return -1;
  }
  return R;
}

int TPgpHostVaro::pgpAddKey(TForm *AOwner, const std::string &szBuffer) {
  auto E = PgpOwnEngine();
  return E ? E->PgpAddKeys(AOwner, szBuffer, 4) : -1;
}
