/*
 * Changes the keys of the in-memory list and leaves writing the rings to the caller. The commands
 * that need a secret key unlock it into a local record, use it and wipe it before they return. New
 * signatures made here are written and read back through RoundTrip, and newly protected secret
 * records take the same way as ring packets, so a key receives only what can be loaded again. The
 * trust byte is changed along with the key.
 */
#include "security/openpgp/engine/pgp_key_commands.h"

#include "config/security_settings.h"
#include "crypto/pkcs_objects.h"
#include "foundation/report_except.h"
#include "security/openpgp/engine/pgp_armor.h"
#include "security/openpgp/engine/pgp_crypto.h"
#include "security/openpgp/engine/pgp_engine_host.h"
#include "security/openpgp/engine/pgp_packets.h"
#include "security/openpgp/engine/pgp_passphrase.h"

namespace {

// A signature written and read back, as the rings will hold it.
bool RoundTrip(const PGPsig_t &In, PGPsig_t &Out) {
  // Out may be used only after true: a signature that cannot be written or parsed again is refused
  // before it reaches a key.
  std::string p;
  return PgpWriteSignature(In, p) == 0 && PgpReadSignature(p, Out) == 0;
}

// Text of blanks only gives an empty string. "  Me " has its first other character at 2 and its
// last at 3, so 2 characters are kept.
std::string Trim(const std::string &S) {
  const auto b = S.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return S.substr(b, S.find_last_not_of(" \t\r\n") - b + 1);
}

// The signature keeps a plain pointer to Uid, so Uid must stay at its address. Moving the
// unique_ptr that owns it, as PgpAddUserId does, is fine.
void AddSignature(TpgpUid &Uid, const PGPsig_t &Sig) {
  auto s = std::make_unique<TpgpSig>();
  s->Parent = &Uid;
  s->sig = Sig;
  s->Trust = 103;
  Uid.Sigs.push_back(std::move(s));
  Uid.Trust = 3;
}

}  // namespace

bool PgpSignItems(const std::vector<TpgpItem *> &Items, std::uint32_t Time) {
  PGPseckey_t sec;
  bool unlocked = false, ok = true;
  for (TpgpItem *item : Items) {
    // An item that is neither a key nor a user ID, such as a signature, leaves both pointers null
    // and is skipped below.
    TpgpUid *uid = dynamic_cast<TpgpUid *>(item);
    TpgpKey *key = uid ? uid->Parent : dynamic_cast<TpgpKey *>(item);
    if (!uid && key) uid = key->PubUids.empty() ? nullptr : key->PubUids.front().get();
    if (!uid || !key || !key->pub) continue;
    // Unlocking waits for the first item that can be signed, so a list without one asks for no
    // pass phrase and still returns true.
    if (!unlocked) {
      if (!PgpUnlockSecretKey(nullptr, sec, nullptr, "", nullptr, true)) return false;
      unlocked = true;
    }
    PGPsig_t sig, back;
    // A failure leaves the loop instead of the function, so that the secret key is still wiped
    // below.
    if (PgpCertifyKey(*key->pub, &uid->uid, sig, Time, 0x10, sec) != 0 || !RoundTrip(sig, back)) {
      ok = false;
      break;
    }
    AddSignature(*uid, back);
    // 135 is 128 + 7, and its low bits are those PgpSetImplicitTrust sets. 6 is the top position
    // of PgpSetOwnerTrust.
    key->Trust = key->F_sec ? 135 : 6;
  }
  sec.Wipe();
  return ok;
}

bool PgpAddUserId(TpgpKey &Key, const std::string &Name, std::uint32_t Time) {
  const std::string name = Trim(Name);
  if (name.empty() || !Key.pub || !Key.F_sec) return false;
  PGPseckey_t sec;
  if (!PgpUnlockSecretKey(Key, sec)) return false;
  PGPsig_t sig, back;
  std::string packet, readName;
  const bool ok = PgpCertifyKey(*Key.pub, &name, sig, Time, 0x10, sec) == 0 && RoundTrip(sig, back) &&
                  PgpWriteUserId(name, packet) == 0 && PgpReadUserId(packet, readName) == 0;
  sec.Wipe();
  if (!ok) return false;
  // The entry is built only once the certification exists, so every earlier return leaves the key
  // unchanged. It takes the name as read back from its packet.
  auto uid = std::make_unique<TpgpUid>();
  uid->Parent = &Key;
  uid->uid = readName;
  AddSignature(*uid, back);
  Key.PubUids.push_back(std::move(uid));
  Key.Trust = 135;
  return true;
}

bool PgpRevokeKey(TpgpKey &Key, std::uint32_t Time) {
  // Checked before unlocking, so a key that is foreign or already revoked causes no pass-phrase
  // prompt.
  if (!Key.pub || !Key.F_sec || Key.revsig || (Key.Trust & PgpTrustRevoked)) return false;
  PGPseckey_t sec;
  if (!PgpUnlockSecretKey(Key, sec)) return false;
  PGPsig_t sig, back;
  // Type 0x20 is a key revocation. It covers the key alone, hence the null user ID.
  const bool ok = PgpCertifyKey(*Key.pub, nullptr, sig, Time, 0x20, sec) == 0 && RoundTrip(sig, back);
  sec.Wipe();
  if (!ok) {
    PgpHost().ErrorBox("An error occurred while trying to revoke the key");
    return false;
  }
  Key.revsig = std::make_unique<PGPsig_t>(back);
  Key.Trust = 18;
  return true;
}

void PgpSetKeysDisabled(const std::vector<TpgpKey *> &Keys, bool Disabled) {
  for (TpgpKey *k : Keys) {
    if (k->F_sec) continue;  // own keys are never disabled
    if (Disabled) k->Trust |= PgpTrustDisabled;
    else k->Trust &= static_cast<std::uint8_t>(~PgpTrustDisabled);
  }
}

// Returns a reference to the one stored function, so that assigning to the result replaces it for
// later calls.
std::function<void()> &PgpStoreSettings() {
  static std::function<void()> F = [] { StorePgpSettings(); };
  return F;
}

void PgpSetDefaultKey(TpgpKey &Key) {
  TPgpSettings &s = PgpSettings();
  // The settings hold the two halves of the key ID as signed numbers; the cast keeps the bits, and
  // comparing needs the cast back.
  s.DefaultKeyA = static_cast<std::int32_t>(Key.id.a);
  s.DefaultKeyB = static_cast<std::int32_t>(Key.id.b);
  // Must be set before the store, which may look at it, and it has to remain set when the store
  // throws.
  PgpSettingsChanged() = true;
  try {
    PgpStoreSettings()();
  } catch (const std::exception &e) {
    // The change stays marked and is written with the next store.
    WriteExLog(u"pgpkeys", u"PgpSetDefaultKey", &e);
  }
  // Runs after a failed store too, so the program uses the new default key at once.
  PgpSelectDefaultKey();
}

std::string PgpExportKeys(const std::vector<TpgpKey *> &Keys, bool Secret, const std::string &Comment) {
  std::string out;
  for (const TpgpKey *k : Keys)
    if (Secret ? k->F_sec != nullptr : k->pub != nullptr) PgpExportKeyArmored(*k, out, Secret, Comment);
  return out;
}

// ProtectedSec is stored as it comes, so it must already be encrypted with the pass phrase.
void PgpAddNewKeyPair(const PGPpubkey_t &Pub, const PGPseckey_t &ProtectedSec, const std::string &UserId,
                      const PGPsig_t &SelfSig) {
  auto k = std::make_unique<TpgpKey>();
  PgpKeyIdOfModulus(Pub.N, k->id);
  k->pub = std::make_unique<PGPpubkey_t>(Pub);
  k->F_sec = std::make_unique<PGPseckey_t>(ProtectedSec);
  k->Trust = 135;
  // The public and the secret side each own a separate user ID object. Only the public one
  // receives the self-signature.
  for (auto *list : {&k->PubUids, &k->SecUids}) {
    auto u = std::make_unique<TpgpUid>();
    u->Parent = k.get();
    u->uid = UserId;
    u->Trust = 3;
    list->push_back(std::move(u));
  }
  AddSignature(*k->PubUids.front(), SelfSig);
  PgpKeyList().push_back(std::move(k));
}

bool PgpChangePassphrase(TpgpKey &Key, const std::function<bool(std::string &NewPassPhrase)> &AskNew) {
  if (!Key.F_sec) return false;
  PGPseckey_t plain;
  // Repeats until the old pass phrase opens the key. Cancel ends it, and so does any error other
  // than 8 and 11, the two treated as a wrong pass phrase.
  for (;;) {
    TPgpPassPhraseRequest req;
    req.Caption = "Input Old OpenPGP Pass Phrase";
    req.Text = "OpenPGP Pass phrase for " + Key.Title();
    req.HelpContext = 2008;
    req.MaxLength = 255;
    std::string phrase;
    if (!PgpHost().PassPhraseDialog(req, phrase)) {
      WipeString(phrase);
      return false;
    }
    std::uint8_t digest[16];
    PgpPassPhraseDigest(phrase, digest);
    WipeString(phrase);
    const int r = PgpDecryptSecKey(*Key.F_sec, digest, plain);
    WipeSecretMemory(digest, sizeof digest);
    if (r == 0) break;
    if (PgpLastError != 8 && PgpLastError != 11) return false;
  }
  std::string fresh;
  // Asked only after the old pass phrase has proved right. Cancel here leaves the key's secret
  // record untouched.
  if (!AskNew(fresh)) {
    WipeString(fresh);
    plain.Wipe();
    return false;
  }
  std::uint8_t digest[16];
  PgpPassPhraseDigest(fresh, digest);
  WipeString(fresh);
  PGPseckey_t prot;
  std::string packet;
  TPgpRingPacket back;
  std::size_t off = 0;
  // The steps run in order and stop at the first failure. Key still has its old record then, as it
  // is replaced only after the new one was read back.
  const bool ok = PgpEncryptSecKey(plain, digest, prot) == 0 && PgpWriteSecKey(prot, packet) == 0 &&
                  PgpReadRingPacket(packet, off, back) == 0 && back.Kind == TPgpRingKind::SecretKey;
  // The wiping comes before the test of ok, so that success and failure both clear the digest, the
  // plain key and the packet.
  WipeSecretMemory(digest, sizeof digest);
  plain.Wipe();
  WipeString(packet);
  if (!ok) {
    PgpHost().ErrorBox("Error occurred while changing OpenPGP pass phrase");
    return false;
  }
  Key.F_sec = std::make_unique<PGPseckey_t>(back.Sec);
  back.Sec.Wipe();
  return true;
}

std::uint16_t PgpValidityDays(std::int64_t Expiry, std::int64_t Now) {
  if (Expiry <= 0) return 0;
  // Half a day is added to round to the nearest day: 36 hours are 129600 seconds, plus 43200 and
  // divided by 86400 gives 2, while 35 hours give 1. The result is capped at 65535 to fit 16 bits.
  const std::int64_t days = (Expiry - Now + 43200) / 86400;
  return static_cast<std::uint16_t>(days < 0 ? 0 : days > 0xFFFF ? 0xFFFF : days);
}

// Out is filled step by step, so a caller may use it only when the returned text is empty.
std::string PgpGenerateKeyPair(int Bits, std::int64_t Expiry, const std::string &Name, const std::string &Address,
                               const std::string &PassPhrase, std::int64_t Now, TPgpNewKey &Out) {
  const std::string uid = Trim(Name) + " <" + Trim(Address) + ">";
  std::string packet;
  // A user ID packet holds at most 255 bytes in PGP 2.x's one-byte length form.
  if (uid.size() > 254 || PgpWriteUserId(uid, packet) != 0)
    return "The name and e-mail address are too long for a OpenPGP user ID";
  PGPseckey_t plain;
  const auto created = static_cast<std::uint32_t>(Now);
  if (PgpMakeKeyRecords(Bits, PgpValidityDays(Expiry, Now), created, Out.Pub, plain) != 0)
    return "The OpenPGP key pair could not be generated";
  PGPsig_t sig;
  // Certifies while the secret key is still plain; the protected copy is made afterwards.
  if (PgpCertifyKey(Out.Pub, &uid, sig, created, 0x10, plain) != 0 || !RoundTrip(sig, Out.Sig)) {
    plain.Wipe();
    return "The OpenPGP key could not be signed";
  }
  std::uint8_t digest[16];
  // Cut to the 255 bytes that the pass-phrase request allows by default, so the same phrase can be
  // entered later.
  PgpPassPhraseDigest(PassPhrase.substr(0, 255), digest);
  PGPseckey_t prot;
  std::string secPacket;
  TPgpRingPacket back;
  std::size_t off = 0;
  const bool ok = PgpEncryptSecKey(plain, digest, prot) == 0 && PgpWriteSecKey(prot, secPacket) == 0 &&
                  PgpReadRingPacket(secPacket, off, back) == 0 && back.Kind == TPgpRingKind::SecretKey;
  WipeSecretMemory(digest, sizeof digest);
  plain.Wipe();
  WipeString(secPacket);
  if (!ok) return "The OpenPGP secret key could not be protected";
  Out.Sec = back.Sec;
  back.Sec.Wipe();
  Out.UserId = uid;
  return {};
}

void PgpSetOwnerTrust(TpgpKey &Key, int SliderPosition) {
  static const std::uint8_t kBits[] = {2, 5, 6};
  const int p = SliderPosition < 0 ? 0 : SliderPosition > 2 ? 2 : SliderPosition;
  // Replaces the low three bits and keeps the rest: 135 at position 1 becomes 128 + 5 = 133.
  // Positions outside 0 to 2 take the nearest end.
  Key.Trust = static_cast<std::uint8_t>((Key.Trust & ~7) | kBits[p]);
}

void PgpSetImplicitTrust(TpgpKey &Key, bool On) {
  // Also clears the disabled bit, whether On is true or false. Switching off leaves the low bits 0
  // and does not bring back an earlier owner trust.
  Key.Trust = static_cast<std::uint8_t>((Key.Trust & ~7 & ~PgpTrustDisabled) | (On ? 7 : 0));
}

// Unlike PgpSetKeysDisabled, this does not look at F_sec, so own keys are changed too.
void PgpSetKeyDisabled(TpgpKey &Key, bool On) {
  if (On) Key.Trust |= PgpTrustDisabled;
  else Key.Trust &= static_cast<std::uint8_t>(~PgpTrustDisabled);
}
