#pragma once
// Pass phrases of the OpenPGP engine: the prompt with its retry, the two
// short-lived caches of pass-phrase digests (decrypting and signing, never
// written to disk), the random seed file, and the engine's shutdown.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "security/openpgp/engine/pgp_packets.h"

class TpgpKey;

struct TDigestCacheRecord {
  std::int64_t time = 0;  // the moment the record expires (Unix seconds)
  std::uint8_t digest[16] = {};
  T_PGPKEYID id;
  void Touch(int Minutes);
  ~TDigestCacheRecord();
};
using TDigestCache = std::vector<std::unique_ptr<TDigestCacheRecord>>;
TDigestCache &PgpDecryptCache();
TDigestCache &PgpSignCache();

// The unexpired digest for the key (its life extended), dropping expired records on the way.
bool PgpCacheLookup(TDigestCache &Cache, const TpgpKey &Key, int Minutes, std::uint8_t Digest[16]);
void PgpCacheStore(const std::uint8_t Digest[16], const TpgpKey &Key, TDigestCache &Cache, int Minutes);

// An unprotected copy of the secret key (the default key when Key is null),
// from the cache or the pass-phrase prompt; false when refused or cancelled.
bool PgpUnlockSecretKey(TpgpKey *Key, PGPseckey_t &Result, const std::vector<std::string> *Names,
                        const std::string &NamesCaption, const std::string *Title, bool Signing);
// The key manager's form: the key's own title, no list, the signing cache.
bool PgpUnlockSecretKey(TpgpKey &Key, PGPseckey_t &Result);

// Loads the seed file into the generator once per run; saves it at shutdown only when it was loaded.
void PgpLoadRandomSeed();
void PgpSaveRandomSeed();
// Frees the engine's state: seed saved, caches, key lists and generator freed.
void PgpEngineShutdown();
