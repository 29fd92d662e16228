#pragma once
// The key manager's commands that change keys, without the window: signing
// keys and user IDs with the default key, a new user ID on an own key,
// revocation, disabling, the default key, the generated key's entry and the
// export of public and secret parts. The window saves the rings afterwards
// (PgpSaveKeyRings) and fills its list again.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "security/openpgp/engine/pgp_keyring.h"

// Signs each key (on its first public user ID; none: skipped) or user ID
// with the default key, unlocked once; false when it is refused or a
// signature cannot be made (the items before stay signed).
bool PgpSignItems(const std::vector<TpgpItem *> &Items, std::uint32_t Time);
// A new user ID with its self-certification on an own key; false when the
// key is refused or the name is empty (after trimming).
bool PgpAddUserId(TpgpKey &Key, const std::string &Name, std::uint32_t Time);
// The revocation of an own key that has none; false when refused or failed.
bool PgpRevokeKey(TpgpKey &Key, std::uint32_t Time);
// Sets or clears the disabled bit of the keys without a secret part.
void PgpSetKeysDisabled(const std::vector<TpgpKey *> &Keys, bool Disabled);
// Makes Key the default key and stores the settings at once (through
// PgpStoreSettings: StorePgpSettings unless a test puts another in).
void PgpSetDefaultKey(TpgpKey &Key);
std::function<void()> &PgpStoreSettings();
// The armoured public (or secret) parts of the keys, one block per key; empty when none has that part.
std::string PgpExportKeys(const std::vector<TpgpKey *> &Keys, bool Secret, const std::string &Comment);
// Adds a generated key pair to the key list.
void PgpAddNewKeyPair(const PGPpubkey_t &Pub, const PGPseckey_t &ProtectedSec, const std::string &UserId,
                      const PGPsig_t &SelfSig);
// A new pass phrase for an own key: the old one asked (again while wrong),
// then the new one through AskNew (false: Cancel); the key's secret record
// is protected anew. False when cancelled or failed (failures after the old
// pass phrase show an error box). The rings are then to be saved.
bool PgpChangePassphrase(TpgpKey &Key, const std::function<bool(std::string &NewPassPhrase)> &AskNew);

// A new key pair made by the key generation wizard: the records, the user
// ID and its self-certification, the secret record protected.
struct TPgpNewKey {
  PGPpubkey_t Pub;
  PGPseckey_t Sec;  // protected
  std::string UserId;
  PGPsig_t Sig;
};
// Generates a key of Bits bits (public exponent 65537) valid until Expiry
// (Unix seconds, 0 never), for "Name <Address>" (UTF-8), protected with the
// pass phrase (8 bits, at most 255 bytes used); Now is the creation time.
// Empty and the key, or the error text.
std::string PgpGenerateKeyPair(int Bits, std::int64_t Expiry, const std::string &Name, const std::string &Address,
                               const std::string &PassPhrase, std::int64_t Now, TPgpNewKey &Out);
// The validity in days from Now to Expiry, rounded; 0 for no expiry.
std::uint16_t PgpValidityDays(std::int64_t Expiry, std::int64_t Now);

// The owner trust of a key set from the properties' slider (0..2), its
// "Implicit Trust" box, or its "Key Disabled" box.
void PgpSetOwnerTrust(TpgpKey &Key, int SliderPosition);
void PgpSetImplicitTrust(TpgpKey &Key, bool On);
void PgpSetKeyDisabled(TpgpKey &Key, bool On);
