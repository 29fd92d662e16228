/*
 * Computes digests and HMACs through OpenSSL, either in steps with THashPrimitive or in one call
 * with DigestOf and HmacOf, on which the MD5 helpers are built. A THashPrimitive keeps its running
 * digest, a stored copy of it and its HMAC in three separate contexts, so hashing and HMAC do not
 * disturb each other. The digest comes from FetchDigest, which owns it. Failures come back as
 * false or as an empty string.
 */
#include "crypto/hashes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "crypto/block_ciphers.h"
#include "crypto/crypto_providers.h"

// An unknown digest leaves fCtx null, and the hash methods then answer false. Otherwise the object
// is ready for HashUpdate at once.
THashPrimitive::THashPrimitive(const char *DigestName) : fMD(FetchDigest(DigestName)) {
  if (fMD) fCtx = EVP_MD_CTX_new();
  HashInit();
}

// These functions accept null, so contexts that were never created need no test.
THashPrimitive::~THashPrimitive() {
  EVP_MD_CTX_free(fCtx);
  EVP_MD_CTX_free(fStored);
  EVP_MAC_CTX_free(fMac);
}

bool THashPrimitive::SetMode(int Mode) {
  if (Mode != amHash) return false;
  fMode = Mode;
  return true;
}

int THashPrimitive::HashSize() const { return fMD ? EVP_MD_get_size(fMD) : 0; }

// Starts a new digest and discards whatever has been hashed so far.
bool THashPrimitive::HashInit() { return fCtx && EVP_DigestInit_ex2(fCtx, fMD, nullptr) == 1; }

bool THashPrimitive::HashUpdate(const void *Data, std::size_t Size) {
  if (!fCtx) return false;
  // An empty piece succeeds without reaching OpenSSL, so Data may then be null.
  return Size == 0 || (Data && EVP_DigestUpdate(fCtx, Data, Size) == 1);
}

// Ends the running digest; HashInit or HashLoadContext has to come before more data. The buffer is
// first made large enough for any digest, then cut to the real length, 32 bytes for SHA-256.
bool THashPrimitive::HashFinal(std::vector<std::uint8_t> &Buffer, std::size_t &Size) {
  Size = 0;
  if (!fCtx) return false;
  Buffer.resize(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  if (EVP_DigestFinal_ex(fCtx, Buffer.data(), &len) != 1) return false;
  Buffer.resize(len);
  Size = len;
  return true;
}

bool THashPrimitive::HashPeekFinal(std::vector<std::uint8_t> &Buffer, std::size_t &Size) {
  Size = 0;
  if (!fCtx) return false;
  // Finishing a context ends it, so the digest is taken from a copy and fCtx can go on receiving
  // data.
  EVP_MD_CTX *copy = EVP_MD_CTX_new();
  bool ok = copy && EVP_MD_CTX_copy_ex(copy, fCtx) == 1;
  unsigned len = 0;
  Buffer.resize(EVP_MAX_MD_SIZE);
  ok = ok && EVP_DigestFinal_ex(copy, Buffer.data(), &len) == 1;
  EVP_MD_CTX_free(copy);
  if (!ok) return false;
  Buffer.resize(len);
  Size = len;
  return true;
}

// Keeps one snapshot, which a later call overwrites. With it, many messages that share a beginning
// need that beginning hashed only once.
bool THashPrimitive::HashStoreContext() {
  if (!fCtx) return false;
  if (!fStored) fStored = EVP_MD_CTX_new();
  return fStored && EVP_MD_CTX_copy_ex(fStored, fCtx) == 1;
}

bool THashPrimitive::HashLoadContext() {
  // Copies and does not move, so the same snapshot can be loaded again and again.
  return fCtx && fStored && EVP_MD_CTX_copy_ex(fCtx, fStored) == 1;
}

bool THashPrimitive::HMACInitEx(const void *Secret, std::size_t Size) {
  if (!fMD) return false;
  EVP_MAC_CTX_free(fMac);
  // Cleared at once, so that after a failure below the destructor does not free the old context a
  // second time.
  fMac = nullptr;
  EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) return false;
  fMac = EVP_MAC_CTX_new(mac);
  // The new context holds its own reference to the algorithm, so this one can be released.
  EVP_MAC_free(mac);
  if (!fMac) return false;
  OSSL_PARAM params[2] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(EVP_MD_get0_name(fMD)), 0),
      OSSL_PARAM_END};
  // EVP_MAC_init takes a null key to mean that no key is given, so an empty secret is passed as a
  // valid pointer with length 0.
  static const unsigned char kEmpty = 0;
  const auto *key = Size ? static_cast<const unsigned char *>(Secret) : &kEmpty;
  if (Size && !Secret) return false;
  return EVP_MAC_init(fMac, key, Size, params) == 1;
}

bool THashPrimitive::HMACUpdateEx(const void *Data, std::size_t Size) {
  if (!fMac) return false;
  return Size == 0 || (Data && EVP_MAC_update(fMac, static_cast<const unsigned char *>(Data), Size) == 1);
}

bool THashPrimitive::HMACFinal(std::vector<std::uint8_t> &Buffer, std::size_t &Size) {
  Size = 0;
  if (!fMac) return false;
  // An HMAC is as long as its digest, so the largest digest size is room enough.
  Buffer.resize(EVP_MAX_MD_SIZE);
  size_t len = 0;
  if (EVP_MAC_final(fMac, Buffer.data(), &len, Buffer.size()) != 1) return false;
  Buffer.resize(len);
  Size = len;
  return true;
}

std::string DigestOf(const char *DigestName, const void *Data, std::size_t Size) {
  const EVP_MD *md = FetchDigest(DigestName);
  if (!md) return std::string();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_Digest(Data, Size, out, &len, md, nullptr) != 1) return std::string();
  return std::string(reinterpret_cast<char *>(out), len);
}

std::string HmacOf(const char *DigestName, const void *Key, std::size_t KeySize, const void *Data, std::size_t Size) {
  const EVP_MD *md = FetchDigest(DigestName);
  if (!md) return std::string();
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  static const unsigned char kEmpty = 0;
  // Empty keys and empty data are replaced by a pointer to a dummy byte with length 0, since a
  // null key would not be taken as an empty one.
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, EVP_MD_get0_name(md), nullptr, KeySize ? Key : &kEmpty, KeySize,
                 static_cast<const unsigned char *>(Size ? Data : &kEmpty), Size, out, sizeof out, &len))
    return std::string();
  return std::string(reinterpret_cast<char *>(out), len);
}

std::string BytesToHexLower(const void *Data, std::size_t Size) {
  static const char kHex[] = "0123456789abcdef";
  const auto *p = static_cast<const std::uint8_t *>(Data);
  std::string s;
  s.reserve(Size * 2);
  for (std::size_t i = 0; i < Size; ++i) {
    // High half first: the byte AF gives "af".
    s.push_back(kHex[p[i] >> 4]);
    s.push_back(kHex[p[i] & 15]);
  }
  return s;
}

namespace {
// Input of another length, such as the empty string of a failed digest, gives a digest of zeros.
TMD5Digest ToDigest(const std::string &S) {
  TMD5Digest d{};
  if (S.size() == d.size()) std::copy(S.begin(), S.end(), d.begin());
  return d;
}
}  // namespace

TMD5Digest MD5Buffer(const void *Data, std::size_t Size) { return ToDigest(DigestOf("MD5", Data, Size)); }
std::string MD5RawStr(const std::string &S) { return DigestOf("MD5", S.data(), S.size()); }
// Unlike MD5Buffer, this shows a failure in its length: the result is empty instead of 32 digits.
std::string MD5HexStr(const std::string &S) {
  const std::string d = MD5RawStr(S);
  return BytesToHexLower(d.data(), d.size());
}
std::string MD5DigestToHex(const TMD5Digest &Digest) { return BytesToHexLower(Digest.data(), Digest.size()); }
std::string HMACMD5Hex(const std::string &Key, const std::string &Text) {
  const std::string d = HmacOf("MD5", Key.data(), Key.size(), Text.data(), Text.size());
  return BytesToHexLower(d.data(), d.size());
}
TMD5Digest HMACMD5Buf(const std::string &Key, const std::string &Data) {
  return ToDigest(HmacOf("MD5", Key.data(), Key.size(), Data.data(), Data.size()));
}

void TMD5Context::MD5Init() { fHash.HashInit(); }
void TMD5Context::MD5Update(const void *Data, std::size_t Size) { fHash.HashUpdate(Data, Size); }
TMD5Digest TMD5Context::MD5Final() {
  std::vector<std::uint8_t> buf;
  std::size_t size = 0;
  TMD5Digest d{};
  if (fHash.HashFinal(buf, size) && size == d.size()) std::copy(buf.begin(), buf.end(), d.begin());
  // Finishing used up the context, so it is started again here and the next MD5Update begins a new
  // message without a call to MD5Init.
  fHash.HashInit();
  return d;
}
