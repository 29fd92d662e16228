/*
 * Looks up OpenSSL ciphers and digests by name and keeps each result for the life of the process.
 * Both fetch functions load the providers first, then search a cache of their own under its lock,
 * so threads may call them together. Callers share the returned pointers and must not free them.
 */
#include "crypto/crypto_providers.h"

#include <map>
#include <mutex>
#include <string>

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

struct TProviders {
  OSSL_PROVIDER *Default = nullptr;
  OSSL_PROVIDER *Legacy = nullptr;
};

TProviders &Providers() {
  // Loaded once and kept for the life of the process: fetched algorithms
  // point into the providers.
  static TProviders *p = [] {
    auto *r = new TProviders;
    // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // it has to be named here beside the legacy one.
    r->Default = OSSL_PROVIDER_load(nullptr, "default");
    r->Legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    return r;
  }();
  return *p;
}

template <class T> struct TFetchCache {
  std::mutex Lock;
  std::map<std::string, T *> Items;
};

}  // namespace

bool LoadCryptoProviders() { return Providers().Legacy != nullptr; }

const EVP_CIPHER *FetchCipher(const char *Name) {
  LoadCryptoProviders();
  static auto *cache = new TFetchCache<EVP_CIPHER>;
  std::lock_guard<std::mutex> guard(cache->Lock);
  auto it = cache->Items.find(Name);
  if (it != cache->Items.end()) return it->second;
  EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, Name, nullptr);
  // A failed fetch is stored too, so the name keeps giving null without another attempt.
  cache->Items.emplace(Name, c);
  return c;
}

const EVP_MD *FetchDigest(const char *Name) {
  LoadCryptoProviders();
  static auto *cache = new TFetchCache<EVP_MD>;
  std::lock_guard<std::mutex> guard(cache->Lock);
  auto it = cache->Items.find(Name);
  if (it != cache->Items.end()) return it->second;
  EVP_MD *md = EVP_MD_fetch(nullptr, Name, nullptr);
  cache->Items.emplace(Name, md);
  return md;
}
