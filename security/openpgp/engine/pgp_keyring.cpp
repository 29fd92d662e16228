/*
 * Keeps the public and secret key rings in memory as one list and moves keys between that list,
 * the ring files and armored text. The list is loaded on first use, and the public and secret
 * halves with the same key ID and modulus share one TpgpKey. The list, the import candidates and
 * the default key are shared static state. Saving writes both files, then frees and reloads
 * everything, so pointers to keys, user IDs or signatures must not be kept across PgpSaveKeyRings.
 * Signatures store only the signer's key ID and look the key up when asked.
 */
#include "security/openpgp/engine/pgp_keyring.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/charsets.h"
#include "msgformat/address_lists.h"
#include "crypto/pkcs_objects.h"
#include "platform/utf.h"
#include "security/openpgp/engine/pgp_armor.h"
#include "security/openpgp/engine/pgp_crypto.h"
#include "security/openpgp/engine/pgp_engine_host.h"

namespace {
// The lists are never destroyed with the program's statics: the hosts free
// them from their own exit handler, which may run after this unit's statics
// are gone, so they live in storage that outlasts every handler.
std::unique_ptr<TpgpKeyList> &KeyListSlot() {
  static auto *Slot = new std::unique_ptr<TpgpKeyList>();
  return *Slot;
}
std::unique_ptr<TpgpKeyList> &ImportCandidatesSlot() {
  static auto *Slot = new std::unique_ptr<TpgpKeyList>();
  return *Slot;
}
// Points into the list of KeyListSlot and owns nothing, so it has to be cleared whenever that list
// is freed.
TpgpKey *gDefaultKey = nullptr;

// Changes only a to z; the bytes of non-ASCII UTF-8 characters pass through, so matching ignores
// case for ASCII letters alone.
std::string UpperAscii(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// Cuts control characters as well as blanks. The unsigned casts keep bytes above 127 from counting
// as negative and being cut too; a string of blanks alone gives an empty one.
std::string Trim(const std::string &S) {
  std::size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= 32) ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= 32) --b;
  return S.substr(a, b - a);
}

std::string AddressPart(const std::string &S) {
  std::string name, addr;
  SplitAddress(S, name, addr);
  return UpperAscii(Trim(addr));
}

// Returns a reference into the key, valid only while that half lives; a key with neither half
// gives the static empty string.
const std::string &KeyModulus(const TpgpKey &K) {
  static const std::string none;
  if (K.pub) return K.pub->N;
  if (K.F_sec) return K.F_sec->N;
  return none;
}

// Fails only when the file cannot be opened, and then leaves Out untouched; an empty file gives
// true and an empty string.
bool ReadFile(const std::string &Path, std::string &Out) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  Out = s.str();
  return true;
}

// Writes Data to a new file beside Path, flushes it and renames it over Path.
bool WriteFileSafely(const std::string &Path, const std::string &Data, mode_t Mode) {
  // The temporary file lies in the same directory, so the rename stays within one file system and
  // replaces the old ring in one step.
  const std::string temp = Path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, Mode);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < Data.size()) {
    // One write may take only part of the data, so the loop continues from done. An interrupted
    // call is repeated; a result of 0 counts as failure, which keeps the loop from running
    // forever.
    const ssize_t n = ::write(fd, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename gives it the real name. The close stands left of
  // the && so that the descriptor is released after a failure too.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), Path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// The item that receives the next trust packet.
struct TRingReader {
  // Ring packets form a flat sequence, so the reader remembers the last key and user ID to know
  // where the following packets belong.
  TpgpKeyList &List;
  // When true, signatures are verified as they are read and the trust packets are ignored; when
  // false, the stored trust bytes are taken over.
  bool Check;
  // Null after a rejected key: its user IDs and signatures are then dropped until the next key
  // packet.
  TpgpKey *Key = nullptr;
  bool KeyFromPublic = false;
  TpgpUid *Uid = nullptr;
  std::uint8_t *TrustTarget = nullptr;

  void KeyPacket(const std::string &N, bool Public, std::unique_ptr<PGPpubkey_t> Pub,
                 std::unique_ptr<PGPseckey_t> Sec) {
    Uid = nullptr;
    TrustTarget = nullptr;
    T_PGPKEYID id;
    if (PgpKeyIdOfModulus(N, id) != 0) {
      Key = nullptr;
      return;
    }
    TpgpKey *existing = PgpFindKeyById(List, id);
    if (existing) {
      // A half that is already present is not replaced. After the public ring, for example, a
      // secret packet finds an entry with pub set and F_sec null and completes it to a pair.
      const bool has = Public ? existing->pub != nullptr : existing->F_sec != nullptr;
      // The same ID with another modulus is another key: not merged in.
      if (has || KeyModulus(*existing) != PgpMinimal(N)) {
        Key = nullptr;
        return;
      }
      Key = existing;
    } else {
      List.push_back(std::make_unique<TpgpKey>());
      Key = List.back().get();
      Key->id = id;
    }
    if (Public) Key->pub = std::move(Pub);
    else Key->F_sec = std::move(Sec);
    KeyFromPublic = Public;
    TrustTarget = &Key->Trust;
  }

  void Packet(TPgpRingPacket &P) {
    switch (P.Kind) {
      case TPgpRingKind::PublicKey: {
        auto pub = std::make_unique<PGPpubkey_t>(P.Pub);
        KeyPacket(P.Pub.N, true, std::move(pub), nullptr);
        break;
      }
      case TPgpRingKind::SecretKey: {
        auto sec = std::make_unique<PGPseckey_t>(P.Sec);
        // Leaves the heap copy as the one that is handed on, instead of a second set of secret
        // numbers in the packet.
        P.Sec.Wipe();
        // Copied first because the order of argument evaluation is unspecified: sec could already
        // be moved from when sec->N is read.
        const std::string n = sec->N;
        KeyPacket(n, false, nullptr, std::move(sec));
        break;
      }
      case TPgpRingKind::UserId: {
        TrustTarget = nullptr;
        if (!Key) {
          Uid = nullptr;
          break;
        }
        auto uid = std::make_unique<TpgpUid>();
        uid->Parent = Key;
        uid->uid = P.UserId;
        Uid = uid.get();
        (KeyFromPublic ? Key->PubUids : Key->SecUids).push_back(std::move(uid));
        // User IDs of a revoked key get a fixed trust, and without a TrustTarget the trust packet
        // that follows cannot change it. This needs the key's revocation to be read before its
        // user IDs.
        if (Key->Trust & PgpTrustRevoked) Uid->Trust = 1;
        else TrustTarget = &Uid->Trust;
        break;
      }
      case TPgpRingKind::Signature: {
        TrustTarget = nullptr;
        if (Uid) {
          auto sig = std::make_unique<TpgpSig>();
          sig->Parent = Uid;
          sig->sig = P.Sig;
          TpgpSig *s = sig.get();
          Uid->Sigs.push_back(std::move(sig));
          if (Check) s->Check();
          else TrustTarget = &s->Trust;
        } else if (Key && Key->pub && P.Sig.classification == 0x20 && !Key->revsig) {
          // A revocation stands outside any user ID and must be made by the key itself. It is
          // verified even when Check is false, and one that does not verify leaves the key
          // unchanged.
          if (PgpCheckKeySignature(*Key->pub, nullptr, P.Sig, *Key->pub) == 0) {
            Key->revsig = std::make_unique<PGPsig_t>(P.Sig);
            Key->Trust = 18;
          }
        }
        break;
      }
      case TPgpRingKind::Trust:
        // A trust packet applies only to the item directly before it; clearing the target keeps a
        // second one from overwriting the value.
        if (TrustTarget && !Check) *TrustTarget = P.Trust;
        TrustTarget = nullptr;
        break;
      case TPgpRingKind::None:
        break;
    }
  }

  // Drops what depends on the skipped packet: a key takes its user IDs and signatures with it, a
  // user ID its signatures, a signature only its trust packet.
  void Failed(TPgpRingKind Kind) {
    if (Kind == TPgpRingKind::PublicKey || Kind == TPgpRingKind::SecretKey) {
      Key = nullptr;
      Uid = nullptr;
    } else if (Kind == TPgpRingKind::UserId) {
      Uid = nullptr;
    }
    TrustTarget = nullptr;
  }
};

TpgpKey *FindIn(TpgpKeyList *List, const T_PGPKEYID &Id) { return List ? PgpFindKeyById(*List, Id) : nullptr; }

// The user IDs come from another key object, so their Parent must be set to the new owner before
// the old one is destroyed. Signatures need no change, as the TpgpUid objects themselves stay
// where they are.
void ReplaceUids(std::vector<std::unique_ptr<TpgpUid>> &To, std::vector<std::unique_ptr<TpgpUid>> &From,
                 TpgpKey *Parent) {
  To = std::move(From);
  for (auto &u : To) u->Parent = Parent;
}
}  // namespace

std::string PgpShortKeyId(const T_PGPKEYID &Id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%.8x", Id.a);
  return buf;
}

// Prefers the key ring to the import candidates and passes over entries without a public half. The
// slots are read directly, so a lookup never starts loading the rings.
const TpgpKey *TpgpSig::Key() const {
  if (const TpgpKey *k = FindIn(KeyListSlot().get(), sig.key_id); k && k->pub) return k;
  if (const TpgpKey *k = FindIn(ImportCandidatesSlot().get(), sig.key_id); k && k->pub) return k;
  return nullptr;
}

// Trust ends as 0x20 when the signed or the signing public key is not at hand, 0x60 when the
// signature verifies and 1 when it does not.
void TpgpSig::Check() {
  Trust = 0x20;
  const TpgpKey *signed_ = Parent ? Parent->Parent : nullptr;
  if (!signed_ || !signed_->pub) return;
  const TpgpKey *signer = Key();
  if (!signer) {
    // A key that signs itself in the block being imported.
    if (signed_->id == sig.key_id) signer = signed_;
    else return;
  }
  Trust = PgpCheckKeySignature(*signed_->pub, &Parent->uid, sig, *signer->pub) == 0 ? 0x60 : 1;
}

std::string TpgpSig::Title() const {
  if (const TpgpKey *k = Key()) return k->Title();
  return "Unknown Signer, OpenPGP Key ID is " + PgpShortKeyId(sig.key_id);
}

std::string TpgpKey::Title() const {
  if (!PubUids.empty()) return PubUids.front()->uid;
  if (!SecUids.empty()) return SecUids.front()->uid;
  return "???";
}

// Only the strongest state is named: a pair both revoked and disabled reads "Revoked RSA Key
// Pair".
std::string TpgpKey::Description() const {
  std::string d = pub && F_sec ? "RSA Key Pair" : pub ? "RSA Public Key" : F_sec ? "RSA Secret Key" : "???";
  if (Trust & PgpTrustRevoked) return "Revoked " + d;
  if (Trust & PgpTrustDisabled) return "Disabled " + d;
  if (Trust & PgpTrustExpired) return "Expired " + d;
  return d;
}

int TpgpKey::Size() const { return pub ? PgpMpiBits(pub->N) : -1; }

// Takes the first public user ID with a positive validity, not the highest; -1 means that none has
// one.
int TpgpKey::Validity() const {
  for (const auto &u : PubUids)
    if (u->Validity() > 0) return u->Validity();
  return -1;
}

// Revocation outranks the disabled state: a revoked pair gives 5 even if it is disabled as well.
// Expiry does not affect the icon.
int TpgpKey::IconIndex() const {
  const bool pair = pub && F_sec;
  const bool isDefault = this == gDefaultKey;
  if (Trust & PgpTrustRevoked) return isDefault || pair ? 5 : 6;
  if (Trust & PgpTrustDisabled) return 7;
  return isDefault || pair ? 0 : 1;
}

// Only the low three bits count, so the flags above them do not matter: 0x26 & 7 is 6, which gives
// index 2.
int TpgpKey::TrustIndex() const {
  switch (Trust & 7) {
    case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    default: return 0;
  }
}

TpgpKeyList &PgpKeyList() {
  PgpLoadKeyRings();
  return *KeyListSlot();
}

std::unique_ptr<TpgpKeyList> &PgpImportCandidates() { return ImportCandidatesSlot(); }

TpgpKey *PgpDefaultKey() {
  PgpLoadKeyRings();
  return gDefaultKey;
}

// Changes not yet saved are lost, since the next PgpKeyList reads the files again.
void PgpFreeKeyLists() {
  gDefaultKey = nullptr;
  ImportCandidatesSlot().reset();
  KeyListSlot().reset();
}

// A key ID does not prove identity; code that merges keys must compare the moduli too.
TpgpKey *PgpFindKeyById(TpgpKeyList &List, const T_PGPKEYID &Id) {
  for (auto &k : List)
    if (k->id == Id) return k.get();
  return nullptr;
}

// Adds to Target and returns no error: when the ring ends early, the keys read so far stay.
void PgpReadKeyRing(const std::string &Bytes, TpgpKeyList &Target, bool CheckSignatures) {
  TRingReader reader{Target, CheckSignatures};
  std::size_t offset = 0;
  for (;;) {
    TPgpRingPacket packet;
    const int r = PgpReadRingPacket(Bytes, offset, packet);
    if (r == 0) {
      reader.Packet(packet);
      continue;
    }
    // An unsupported version or algorithm skips the item; anything else ends the ring.
    if (r == -1 && packet.Kind != TPgpRingKind::None && PgpLastError == 9) {
      reader.Failed(packet.Kind);
      continue;
    }
    break;
  }
  // Done last because a stored trust byte may carry an outdated expiry flag.
  PgpMarkExpiredKeys(Target);
}

void PgpMarkExpiredKeys(TpgpKeyList &List) {
  const std::int64_t now = PgpNow();
  for (auto &k : List) {
    // The flag is derived afresh each time. valid counts days and 0 means no expiry: created 1000
    // with valid 1 expires once now exceeds 87400. The 64-bit product matters, as 50000 days are
    // already 4,320,000,000 seconds.
    k->Trust &= static_cast<std::uint8_t>(~PgpTrustExpired);
    if (k->pub && k->pub->valid != 0 &&
        now > static_cast<std::int64_t>(k->pub->created) + static_cast<std::int64_t>(k->pub->valid) * 86400)
      k->Trust |= PgpTrustExpired;
  }
}

// The list must exist already. A file that cannot be read is passed over silently; the buffer is
// wiped because it may hold the secret ring.
void PgpLoadKeyRing(const std::string &Path) {
  std::string bytes;
  if (Path.empty() || !ReadFile(Path, bytes)) return;
  PgpReadKeyRing(bytes, *KeyListSlot(), false);
  WipeString(bytes);
}

void PgpLoadKeyRings() {
  if (KeyListSlot()) return;
  // Set before any reading, because PgpLoadKeyRing fills this list and a nested PgpLoadKeyRings
  // then returns at once.
  KeyListSlot() = std::make_unique<TpgpKeyList>();
  // Fills the paths still empty; a missing public ring is created empty (no key is shipped).
  GetPgpKeyringFiles();
  // The public ring comes first, so secret keys join existing entries and a revocation is known
  // before the secret user IDs are read.
  PgpLoadKeyRing(PgpPubringPath());
  PgpLoadKeyRing(PgpSecringPath());
  PgpSelectDefaultKey();
}

// Only complete pairs qualify. The pair named in the settings wins, otherwise the last pair in the
// list, and the choice is written back. Without a pair the settings keep their old ID.
void PgpSelectDefaultKey() {
  gDefaultKey = nullptr;
  if (!KeyListSlot()) return;
  TPgpSettings &s = PgpSettings();
  TpgpKey *last = nullptr;
  for (auto &k : *KeyListSlot()) {
    if (!k->pub || !k->F_sec) continue;
    if (k->id.a == static_cast<std::uint32_t>(s.DefaultKeyA) && k->id.b == static_cast<std::uint32_t>(s.DefaultKeyB)) {
      gDefaultKey = k.get();
      break;
    }
    last = k.get();
  }
  if (!gDefaultKey) gDefaultKey = last;
  if (gDefaultKey) {
    s.DefaultKeyA = static_cast<std::int32_t>(gDefaultKey->id.a);
    s.DefaultKeyB = static_cast<std::int32_t>(gDefaultKey->id.b);
    PgpSettingsChanged() = true;
  }
}

// True means that there is no default key and the user has been told, so the caller should stop.
bool PgpCheckDefaultKey() {
  if (PgpDefaultKey()) return false;
  PgpHost().WarningBox("You do not have a OpenPGP private key. Create it first!");
  return true;
}

std::string PgpDefaultKeyTitle() {
  TpgpKey *k = PgpDefaultKey();
  return k ? k->Title() : std::string();
}

// Appends to Out and may leave part of a key there when it returns false. A missing half counts as
// success with nothing written, which lets the save loop pass every key through for both rings.
bool PgpWriteKeyPackets(const TpgpKey &Key, std::string &Out, bool Secret, bool WithTrust) {
  std::string p;
  if (Secret) {
    if (!Key.F_sec) return true;
    if (PgpWriteSecKey(*Key.F_sec, p) != 0) return false;
    Out += p;
    WipeString(p);
  } else {
    if (!Key.pub) return true;
    if (PgpWritePubKey(*Key.pub, p) != 0) return false;
    Out += p;
    // The revocation must directly follow the key, where the reader looks for it. It replaces the
    // trust packet, since verifying it on load sets the key's trust again.
    if (Key.revsig) {
      if (PgpWriteSignature(*Key.revsig, p) != 0) return false;
      Out += p;
    } else if (WithTrust) {
      PgpWriteTrust(Key.Trust, p);
      Out += p;
    }
  }
  for (const auto &u : Secret ? Key.SecUids : Key.PubUids) {
    if (PgpWriteUserId(u->uid, p) != 0) return false;
    Out += p;
    // Has to come right after the user ID and before its signatures, because the reader gives a
    // trust byte to the preceding item.
    if (WithTrust) {
      PgpWriteTrust(u->Trust, p);
      Out += p;
    }
    for (const auto &s : u->Sigs) {
      if (PgpWriteSignature(s->sig, p) != 0) return false;
      Out += p;
      if (WithTrust) {
        PgpWriteTrust(s->Trust, p);
        Out += p;
      }
    }
  }
  return true;
}

bool PgpSaveKeyRings() {
  PgpLoadKeyRings();
  std::string pub, sec;
  bool ok = true;
  // Both rings are built in memory before either file is touched, so a key that cannot be encoded
  // leaves both files as they were.
  for (const auto &k : *KeyListSlot()) ok = ok && PgpWriteKeyPackets(*k, pub, false, true);
  for (const auto &k : *KeyListSlot()) ok = ok && PgpWriteKeyPackets(*k, sec, true, true);
  if (ok) ok = WriteFileSafely(PgpPubringPath(), pub, 0600);
  if (!ok) {
    WipeString(sec);
    PgpHost().ErrorBox("Cannot write the OpenPGP key rings");
    return false;
  }
  // Reached only once the public ring is in place. From here the lists are reloaded even if this
  // write fails, while the earlier failures keep them in memory.
  ok = WriteFileSafely(PgpSecringPath(), sec, 0600);
  WipeString(sec);
  if (!ok) PgpHost().ErrorBox("Cannot write the OpenPGP key rings");
  // Reloaded, so that trust, expiry and the default key are computed afresh.
  PgpFreeKeyLists();
  // The objects are new from here on, and the import candidates were freed along with the old
  // list.
  PgpLoadKeyRings();
  return ok;
}

bool PgpExportKeyArmored(const TpgpKey &Key, std::string &Out, bool Secret, const std::string &Comment) {
  std::string bin, text;
  // Trust packets are left out, as they are local ratings that do not belong in an exported key.
  // Out is extended only after armoring has succeeded.
  const bool ok = PgpWriteKeyPackets(Key, bin, Secret, false);
  if (!ok || PgpArmorEncode(bin, Comment, true, text) != 0) {
    WipeString(bin);
    return false;
  }
  WipeString(bin);
  Out += text;
  return true;
}

std::string PgpArmoredPubKeyFor(const std::string &Address, const std::string &Comment) {
  std::vector<const PGPpubkey_t *> keys;
  // The search may append the default key, but only behind a match, so front() still belongs to
  // the address.
  PgpFindRecipientKeys({Address}, keys, nullptr);
  if (keys.empty()) return {};
  for (const auto &k : PgpKeyList()) {
    if (k->pub.get() != keys.front()) continue;
    std::string out;
    if (PgpExportKeyArmored(*k, out, false, Comment)) return out;
  }
  return {};
}

const PGPpubkey_t *PgpFindPubKeyById(const T_PGPKEYID &Id) {
  for (const auto &k : PgpKeyList())
    if (k->id == Id && k->pub) return k->pub.get();
  return nullptr;
}

// Pub must be the ring's own object, as it is found by address and not by content. A copy or a
// foreign key gets an empty title and flag 1, the flag also set when the validity is not 1.
void PgpKeyFlags(const PGPpubkey_t &Pub, std::string &Title, int &Flags) {
  Title.clear();
  Flags = 0;
  for (const auto &k : PgpKeyList()) {
    if (k->pub.get() != &Pub) continue;
    Title = k->Title();
    Flags = k->Trust & (PgpTrustRevoked | PgpTrustDisabled | PgpTrustExpired);
    if (k->Validity() != 1) Flags |= 1;
    return;
  }
  Flags = 1;
}

void PgpFindRecipientKeys(const std::vector<std::string> &Addresses, std::vector<const PGPpubkey_t *> &Result,
                          std::vector<std::string> *Missing) {
  TpgpKeyList &list = PgpKeyList();
  // Several addresses may lead to the same key; comparing pointers keeps it in Result once.
  auto add = [&](const PGPpubkey_t *p) {
    for (const auto *r : Result)
      if (r == p) return;
    Result.push_back(p);
  };
  for (const std::string &given : Addresses) {
    const std::string address = UpperAscii(Trim(given));
    if (address.empty()) continue;
    bool usable = false;
    std::string unusable;
    for (int pass = 1; pass <= 2; ++pass) {
      bool matched = false;
      const std::string want = pass == 1 ? address : AddressPart(address);
      for (const auto &k : list) {
        if (!k->pub) continue;
        for (const auto &u : k->PubUids) {
          const std::string have = pass == 1 ? UpperAscii(u->uid) : AddressPart(UpperAscii(u->uid));
          if (have.empty() || have != want) continue;
          matched = true;
          if (k->Trust & (PgpTrustRevoked | PgpTrustDisabled | PgpTrustExpired)) {
            // Remembers the first blocked key, so that Missing can name it instead of the bare
            // address.
            if (unusable.empty()) unusable = k->Title();
          } else {
            add(k->pub.get());
            usable = true;
          }
          break;
        }
      }
      if (matched) break;
    }
    if (!usable && Missing) {
      // The input may be in a legacy charset; it is converted so that the reported name is valid
      // UTF-8.
      std::string name = unusable.empty() ? (IsValidUtf8(given) ? given : Utf16ToUtf8(DecodeUtf8OrAnsi(given)))
                                          : unusable;
      bool have = false;
      for (const auto &m : *Missing) have = have || m == name;
      if (!have) Missing->push_back(name);
    }
  }
  // Skipped while Result is empty, otherwise a message with no recipient key would be encrypted to
  // the sender alone.
  if (PgpSettings().EncryptToDefKey && !Result.empty() && gDefaultKey && gDefaultKey->pub) add(gDefaultKey->pub.get());
}

// Changes only the list in memory; the caller has to save. False means that the ring was left as
// it was.
bool PgpMergeKey(std::unique_ptr<TpgpKey> Imported) {
  TpgpKeyList &list = PgpKeyList();
  TpgpKey *k = PgpFindKeyById(list, Imported->id);
  if (k && KeyModulus(*k) != KeyModulus(*Imported)) {
    // A PGP 2.x key ID is only the low 64 bits of the modulus: another key may carry it.
    PgpHost().ErrorBox("The OpenPGP key " + PgpShortKeyId(Imported->id) +
                       " has the key ID of another key in the key ring and was not imported");
    return false;
  }
  if (!k) {
    list.push_back(std::make_unique<TpgpKey>());
    k = list.back().get();
    k->id = Imported->id;
    // Only a new entry takes over the imported trust; a key already in the ring keeps its own.
    k->Trust = Imported->Trust;
  }
  if (Imported->pub) {
    ReplaceUids(k->PubUids, Imported->PubUids, k);
    // A half already present has the same modulus and stays, so pointers to it remain valid.
    if (!k->pub) k->pub = std::move(Imported->pub);
    if (!k->revsig && Imported->revsig) {
      k->revsig = std::move(Imported->revsig);
      // Adds the flag to the existing trust byte, so the other bits survive the revocation.
      k->Trust |= PgpTrustRevoked;
    }
  }
  if (Imported->F_sec) {
    ReplaceUids(k->SecUids, Imported->SecUids, k);
    if (!k->F_sec) k->F_sec = std::move(Imported->F_sec);
  }
  return true;
}
