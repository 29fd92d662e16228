// Feeds arbitrary bytes to the OpenPGP engine's readers: the armour decoder
// and block scanner (as text), every packet reader, the inflater and the key
// ring reader with signature checks. Nothing may crash or read out of
// bounds; what a reader accepts must lie within the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "security/openpgp/engine/pgp_engine.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string in(reinterpret_cast<const char *>(Data), Size);

  std::string bin;
  if (PgpArmorDecode(in, bin) == 0) Check(bin.size() <= in.size());
  TPgpScanHandlers h;
  std::size_t lines = 0;
  h.Line = [&](const std::string &) { ++lines; };
  h.Block = [&](const std::string &Block, const std::string *) {
    std::string b;
    PgpArmorDecode(Block, b);
  };
  PgpScanArmorBlocks(in, false, h);

  PGPpubkey_t pub;
  if (PgpReadPubKey(in, pub) == 0) Check(pub.length <= in.size());
  PGPseckey_t sec;
  if (PgpReadSecKey(in, sec) == 0) Check(sec.length <= in.size());
  PGPsig_t sig;
  if (PgpReadSignature(in, sig) == 0) Check(sig.length <= in.size());
  PGPliteral_t lit;
  if (PgpReadLiteral(in, lit) == 0) Check(lit.length <= in.size());
  PGPpkesk_t esk;
  if (PgpReadSessionKeyPacket(in, esk) == 0) Check(esk.length <= in.size());
  std::string uid;
  if (PgpReadUserId(in, uid) == 0) Check(uid.size() <= in.size());
  std::string inflated;
  if (PgpDecompress(in, inflated) == 0) Check(inflated.size() <= (std::size_t{1} << 30));
  const std::uint8_t key[16] = {};
  std::string plain;
  PgpDecryptData(in, key, plain);

  TpgpKeyList list;
  PgpReadKeyRing(in, list, true);
  for (const auto &k : list) {
    Check(k->pub || k->F_sec);
    (void)k->Title();
    (void)k->Description();
  }
  return 0;
}
