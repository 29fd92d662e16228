#pragma once
// The key rings of the OpenPGP engine: the public and secret ring files of
// PGP 2.x, the key tree built from them (keys, user IDs, signatures, trust
// bytes), loading, merging and saving, the default key, and the lookups by
// key ID and by recipient address.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "security/openpgp/engine/pgp_packets.h"

class TpgpKey;

class TpgpItem {
public:
  virtual ~TpgpItem() = default;
  bool Expanded = false, HasItems = false, First = false, Last = false;
  std::uint8_t Trust = 0;
  virtual std::string Title() const = 0;
  virtual std::string Description() const = 0;
  virtual int Size() const { return 0; }
  virtual int Validity() const = 0;
  virtual int ValidImageIndex() const = 0;
  virtual int IconIndex() const = 0;
  virtual int TrustIndex() const { return -1; }
  virtual int Level() const = 0;
};

class TpgpUid;

class TpgpSig : public TpgpItem {
public:
  TpgpUid *Parent = nullptr;
  PGPsig_t sig;
  // The signer key, looked up in the key list and the import candidates (null: not found).
  const TpgpKey *Key() const;
  // Checks the signature on the parent's key and user ID and sets Trust.
  void Check();
  std::string Title() const override;
  std::string Description() const override { return "Exportable OpenPGP signature"; }
  int Validity() const override { return 0; }
  int ValidImageIndex() const override { return -1; }
  int IconIndex() const override { return 3; }
  int Level() const override { return 2; }
};

class TpgpUid : public TpgpItem {
public:
  TpgpKey *Parent = nullptr;
  std::string uid;
  std::vector<std::unique_ptr<TpgpSig>> Sigs;
  std::string Title() const override { return uid; }
  std::string Description() const override { return "OpenPGP User ID"; }
  int Validity() const override { return Sigs.empty() ? -1 : 1; }
  int ValidImageIndex() const override { return Validity() == 1 ? 9 : 8; }
  int IconIndex() const override { return 2; }
  int Level() const override { return 1; }
};

// Trust bits of a key.
constexpr std::uint8_t PgpTrustRevoked = 0x10, PgpTrustDisabled = 0x20, PgpTrustExpired = 0x40,
                       PgpTrustOwnPair = 0x80;

class TpgpKey : public TpgpItem {
public:
  T_PGPKEYID id;
  std::unique_ptr<PGPpubkey_t> pub;
  std::unique_ptr<PGPseckey_t> F_sec;  // protected as stored
  std::unique_ptr<PGPsig_t> revsig;
  std::vector<std::unique_ptr<TpgpUid>> PubUids, SecUids;

  // The secret record (protected), or null. SecKeyDone follows every use.
  virtual const PGPseckey_t *GetSec() { return F_sec.get(); }
  virtual void SecKeyDone() {}

  std::string Title() const override;
  std::string Description() const override;
  int Size() const override;
  int Validity() const override;
  int ValidImageIndex() const override { return Validity() == 1 ? 10 : 8; }
  int IconIndex() const override;
  int TrustIndex() const override;
  int Level() const override { return 0; }
};

using TpgpKeyList = std::vector<std::unique_ptr<TpgpKey>>;

// The loaded keys (loaded on first use) and the keys offered for import (or null).
TpgpKeyList &PgpKeyList();
std::unique_ptr<TpgpKeyList> &PgpImportCandidates();
// The default key (both parts) or null.
TpgpKey *PgpDefaultKey();
// Frees the key list and the import candidates and clears the default key.
void PgpFreeKeyLists();

// Loads both rings when the key list does not exist yet, and selects the default key.
void PgpLoadKeyRings();
void PgpLoadKeyRing(const std::string &Path);
void PgpReadKeyRing(const std::string &Bytes, TpgpKeyList &Target, bool CheckSignatures);
// Sets the expired bit of every key by the clock.
void PgpMarkExpiredKeys(TpgpKeyList &List);
// Writes both rings (each to a new file, flushed and renamed), then reloads
// them. False, with the old files untouched, when a ring cannot be written.
bool PgpSaveKeyRings();
// Appends the key's packets of one side to Out (nothing for a missing side).
bool PgpWriteKeyPackets(const TpgpKey &Key, std::string &Out, bool Secret, bool WithTrust);
// Appends the key's packets, armoured, to Out.
bool PgpExportKeyArmored(const TpgpKey &Key, std::string &Out, bool Secret, const std::string &Comment);
// The armoured public key of the first usable key for the address, or empty.
std::string PgpArmoredPubKeyFor(const std::string &Address, const std::string &Comment);

const PGPpubkey_t *PgpFindPubKeyById(const T_PGPKEYID &Id);
TpgpKey *PgpFindKeyById(TpgpKeyList &List, const T_PGPKEYID &Id);
void PgpSelectDefaultKey();
// True, after a warning box, when there is no default key.
bool PgpCheckDefaultKey();
std::string PgpDefaultKeyTitle();
// The owning key's title and the flags revoked (0x10), disabled (0x20),
// expired (0x40) and invalid (1: Validity is not 1).
void PgpKeyFlags(const PGPpubkey_t &Pub, std::string &Title, int &Flags);
// The usable keys for the addresses (in order, each once); missing names to Missing.
void PgpFindRecipientKeys(const std::vector<std::string> &Addresses, std::vector<const PGPpubkey_t *> &Result,
                          std::vector<std::string> *Missing);
// Merges an imported key into the key list; false (nothing changed) when a
// key with the same key ID but another modulus is there.
bool PgpMergeKey(std::unique_ptr<TpgpKey> Imported);
// "0x%.8x" of the low half of the key ID.
std::string PgpShortKeyId(const T_PGPKEYID &Id);
