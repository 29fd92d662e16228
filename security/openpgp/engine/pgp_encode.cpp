// Signing and encrypting with the own engine.
#include <cstring>

#include "crypto/pkcs_objects.h"
#include "security/openpgp/engine/pgp_engine.h"

namespace {
// Frees the unprotected key and the session key on every way out.
struct TEncodeSecrets {
  PGPseckey_t Key;
  std::uint8_t SessionKey[16] = {};
  // The array has no destructor of its own, so without this the session key would stay on the
  // stack.
  ~TEncodeSecrets() { WipeSecretMemory(SessionKey, sizeof SessionKey); }
};

int Signature(const std::string &Data, const PGPseckey_t &Key, std::string &Packet) {
  PgpHost().Hourglass(true);
  PGPsig_t sig;
  const int r = PgpSignData(Data, sig, Key, static_cast<std::uint32_t>(PgpNow()));
  // Switched off before the result is tested, so a failure does not leave the hourglass on.
  PgpHost().Hourglass(false);
  if (r != 0) return -1;
  return PgpWriteSignature(sig, Packet);
}
}  // namespace

int PgpEncode(const std::vector<std::string> &Recipients, bool Encrypt, bool Sign, bool /*Compress*/,
              const std::string &Data, std::string &Result, const std::string &Comment) {
  if (!Encrypt && !Sign) return -1;
  if (Sign && PgpCheckDefaultKey()) return -1;
  std::vector<const PGPpubkey_t *> keys;
  if (Encrypt) {
    std::vector<std::string> missing;
    PgpFindRecipientKeys(Recipients, keys, &missing);
    // Missing names stop the whole message, so it is not sent to just some of the recipients.
    if (keys.size() < Recipients.size() && !missing.empty()) {
      TPgpPassPhraseRequest info;
      info.Caption = "OpenPGP Error";
      info.Text = "Cannot OpenPGP-encrypt the message";
      info.Names = missing;
      info.NamesCaption = "Some OpenPGP public keys are either absent or disabled/expired/revoked";
      info.HelpContext = 2009;
      info.Input = false;
      std::string none;
      PgpHost().PassPhraseDialog(info, none);
      return -1;
    }
    // keys[0] is used without a check further down, so an empty list must end here.
    if (keys.empty()) return -1;
  }
  // The seed has to be loaded before the session key is drawn from the generator.
  PgpLoadRandomSeed();
  TEncodeSecrets secrets;
  if (Encrypt && !PgpRandomBytes(secrets.SessionKey, 16)) return -1;
  if (Sign && !PgpUnlockSecretKey(nullptr, secrets.Key, nullptr, std::string(), nullptr, true)) return -1;

  if (!Encrypt) {
    // The signature and the layout must use this same text; signing Data directly would fail
    // verification wherever the two differ.
    const std::string text = PgpClearSignedText(Data);
    std::string sigPacket, armored;
    const int r = Signature(text, secrets.Key, sigPacket);
    secrets.Key.Wipe();
    if (r != 0 || PgpArmorEncode(sigPacket, Comment, true, armored) != 0) return -1;
    Result = PgpClearSignLayout(text, armored);
    return 0;
  }

  std::string inner;
  // The signature goes before the literal packet, the order in which PgpDecryptMessage reads them.
  if (Sign) {
    const int r = Signature(Data, secrets.Key, inner);
    secrets.Key.Wipe();
    if (r != 0) return -1;
  }
  PGPliteral_t literal;
  PgpMakeLiteral(Data, "stdin", literal);
  std::string literalPacket;
  if (PgpWriteLiteral(literal, literalPacket) != 0) return -1;
  inner += literalPacket;
  WipeString(literalPacket);

  std::string message, packets;
  // The first key is left for last, because its call also appends the encrypted data. Three
  // recipients give session keys for 1, 2 and 0 and then the data, and a reader that stops at tag
  // 9 has seen all three.
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (PgpEncryptSessionKey(*keys[i], nullptr, secrets.SessionKey, false, packets) != 0) {
      WipeString(inner);
      return -1;
    }
    message += packets;
  }
  // Compression is fixed to true here, which is why the caller's parameter has no name.
  const int r = PgpEncryptSessionKey(*keys[0], &inner, secrets.SessionKey, true, packets);
  WipeString(inner);
  if (r != 0) return -1;
  message += packets;
  return PgpArmorEncode(message, Comment, true, Result) == 0 ? 0 : -1;
}
