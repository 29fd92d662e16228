/*
 * Turns a pass phrase into an unprotected copy of a secret key and keeps the digests of good pass
 * phrases for a limited time. An unlock first looks in the cache for its purpose, signing or
 * decrypting, prompts when nothing is found there, and stores the digest only after it has opened
 * the key. The two caches and the seed flag are shared by the whole process and are not locked
 * here. The random seed is written back only after a load was requested, and the shutdown saves it
 * before the generator is freed.
 */
#include "security/openpgp/engine/pgp_passphrase.h"

#include "crypto/pkcs_objects.h"
#include "crypto/random_gen.h"
#include "platform/utf.h"
#include "security/openpgp/engine/pgp_crypto.h"
#include "security/openpgp/engine/pgp_engine_host.h"
#include "security/openpgp/engine/pgp_keyring.h"

namespace {
// The caches outlast the program's exit handlers: the hosts' handler shuts
// the engine down, which clears them.
TDigestCache &DecryptCacheSlot() {
  static auto *C = new TDigestCache;
  return *C;
}
TDigestCache &SignCacheSlot() {
  static auto *C = new TDigestCache;
  return *C;
}
// Set once a load was requested, even if there was no path to load from; the shutdown clears it.
bool gSeedLoaded = false;
}  // namespace

// Minutes is widened before the multiplication so that it cannot overflow an int. Ten minutes at
// 1700000000 give 1700000600, and the record still counts in that very second because the lookup
// drops only times below the present one.
void TDigestCacheRecord::Touch(int Minutes) { time = PgpNow() + static_cast<std::int64_t>(Minutes) * 60; }

// The caches hold their records by pointer, so erasing or clearing wipes the digest here, and
// moving entries within the vector leaves no copies of it behind.
TDigestCacheRecord::~TDigestCacheRecord() {
  time = 0;
  id = T_PGPKEYID();
  WipeSecretMemory(digest, sizeof digest);
}

TDigestCache &PgpDecryptCache() { return DecryptCacheSlot(); }
TDigestCache &PgpSignCache() { return SignCacheSlot(); }

// Runs from the back so that an erase does not shift entries still to be visited. The search stops
// at the match, so expired records in front of it stay until a later lookup. Digest is written
// only when the result is true.
bool PgpCacheLookup(TDigestCache &Cache, const TpgpKey &Key, int Minutes, std::uint8_t Digest[16]) {
  const std::int64_t now = PgpNow();
  for (std::size_t i = Cache.size(); i-- > 0;) {
    TDigestCacheRecord &r = *Cache[i];
    if (r.time < now) {
      Cache.erase(Cache.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (r.id == Key.id) {
      std::copy(r.digest, r.digest + 16, Digest);
      r.Touch(Minutes);
      return true;
    }
  }
  return false;
}

// An unexpired record of the key keeps its digest and only has its life extended by the lookup, so
// there is no second record for one key. To replace a digest, the old record must be removed
// first.
void PgpCacheStore(const std::uint8_t Digest[16], const TpgpKey &Key, TDigestCache &Cache, int Minutes) {
  std::uint8_t old[16];
  const bool found = PgpCacheLookup(Cache, Key, Minutes, old);
  WipeSecretMemory(old, sizeof old);
  if (found) return;
  auto r = std::make_unique<TDigestCacheRecord>();
  std::copy(Digest, Digest + 16, r->digest);
  r->id = Key.id;
  r->Touch(Minutes);
  Cache.push_back(std::move(r));
}

namespace {
void RemoveCached(TDigestCache &Cache, const TpgpKey &Key) {
  for (std::size_t i = Cache.size(); i-- > 0;)
    if (Cache[i]->id == Key.id) Cache.erase(Cache.begin() + static_cast<std::ptrdiff_t>(i));
}
}  // namespace

// Repeats until the key opens, the user cancels or the key's secret part cannot be had. Each
// secret record obtained from GetSec is released with SecKeyDone after its last use, and the
// pointer must not be used beyond that.
bool PgpUnlockSecretKey(TpgpKey *Key, PGPseckey_t &Result, const std::vector<std::string> *Names,
                        const std::string &NamesCaption, const std::string *Title, bool Signing) {
  if (!Key) Key = PgpDefaultKey();
  if (!Key) return false;
  const std::string title = Title ? *Title : Key->Title();
  const TPgpSettings &s = PgpSettings();
  const bool caching = Signing ? s.CacheSig : s.CacheDec;
  const int minutes = Signing ? s.MinutesSig : s.MinutesDec;
  TDigestCache &cache = Signing ? SignCacheSlot() : DecryptCacheSlot();
  if (const PGPseckey_t *sec = Key->GetSec(); sec && sec->algorithm == 0) {
    // Stored without protection: there is no pass phrase to ask for.
    const std::uint8_t none[16] = {};
    const int r = PgpDecryptSecKey(*sec, none, Result);
    Key->SecKeyDone();
    if (r == 0) return true;
    PgpHost().ErrorBox("Failed to open a OpenPGP private key");
    return false;
  } else if (sec) {
    Key->SecKeyDone();
  }
  bool again = false;
  for (;;) {
    std::uint8_t digest[16];
    // With caching off the lookup is skipped and each try prompts. The flag is kept for the
    // failure branch, which treats a cached digest differently from a typed one.
    bool fromCache = caching && PgpCacheLookup(cache, *Key, minutes, digest);
    if (!fromCache) {
      TPgpPassPhraseRequest req;
      req.Caption = "OpenPGP Pass Phrase Input";
      req.Text = std::string(again ? "The OpenPGP key pass phrase you had previously entered was invalid. Please try "
                                     "again. "
                                   : "") +
                 "Input OpenPGP key pass phrase for " + title;
      if (Names) req.Names = *Names;
      req.NamesCaption = NamesCaption;
      req.HelpContext = 2007;
      req.Input = true;
      req.MaxLength = 255;
      std::string phrase;
      const bool ok = PgpHost().PassPhraseDialog(req, phrase);
      if (!ok) {
        // The dialog may have filled in the phrase before it was cancelled, so it is wiped on this
        // path too.
        WipeString(phrase);
        return false;
      }
      PgpPassPhraseDigest(phrase, digest);
      WipeString(phrase);
    }
    // The record was released before the prompt, so it is fetched again for each try.
    const PGPseckey_t *sec = Key->GetSec();
    if (!sec) {
      WipeSecretMemory(digest, sizeof digest);
      return false;
    }
    const int r = PgpDecryptSecKey(*sec, digest, Result);
    Key->SecKeyDone();
    if (r == 0) {
      // Reached only when the digest has opened the key, so a mistyped phrase never enters the
      // cache. For a digest that came from the cache this just extends its life.
      if (caching) PgpCacheStore(digest, *Key, cache, minutes);
      WipeSecretMemory(digest, sizeof digest);
      return true;
    }
    WipeSecretMemory(digest, sizeof digest);
    if (PgpLastError == 8 || PgpLastError == 11) {
      // Without the removal the next round would find the same digest again and never get to the
      // prompt.
      if (fromCache) RemoveCached(cache, *Key);
    } else {
      PgpHost().ErrorBox("Failed to open a OpenPGP private key");
    }
    again = true;
  }
}

bool PgpUnlockSecretKey(TpgpKey &Key, PGPseckey_t &Result) {
  return PgpUnlockSecretKey(&Key, Result, nullptr, std::string(), nullptr, true);
}

void PgpLoadRandomSeed() {
  if (gSeedLoaded) return;
  // Set before the file is read, so a load that fails is not tried again until the shutdown resets
  // the flag.
  gSeedLoaded = true;
  const std::u16string &path = PgpKeyringFiles().RandSeed;
  if (!path.empty()) PgpRandom().LoadFileW(path, -1);
}

void PgpSaveRandomSeed() {
  if (!gSeedLoaded) return;
  const std::u16string &path = PgpKeyringFiles().RandSeed;
  if (!path.empty()) PgpRandom().WriteFileW(path);
}

// The seed must be saved before the generator is freed and before the flag is cleared, as the save
// needs both. With the flag cleared, a second call writes no seed, and a later use of the engine
// loads the file anew.
void PgpEngineShutdown() {
  PgpHost().CloseValidationLog();
  PgpSaveRandomSeed();
  gSeedLoaded = false;
  DecryptCacheSlot().clear();
  SignCacheSlot().clear();
  PgpFreeKeyLists();
  PgpFreeRandom();
}
