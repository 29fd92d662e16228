#pragma once
// Hashes and HMAC on OpenSSL's EVP_MD and EVP_MAC: the hash objects that the
// protocol code drives (TaMD5, TaSHA1, TaSHA256 and kin) and the MD5 helpers
// of the authentication code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "platform/object.h"

// A running hash with an optional HMAC beside it. Every operation answers
// false on failure (no algorithm, wrong mode, a library failure).
class THashPrimitive : public TObject {
public:
  ~THashPrimitive() override;
  THashPrimitive(const THashPrimitive &) = delete;
  THashPrimitive &operator=(const THashPrimitive &) = delete;

  // Only mode 7 (hash) is known.
  bool SetMode(int Mode);
  // The digest length in bytes (0 when the algorithm is missing).
  int HashSize() const;
  bool HashInit();
  bool HashUpdate(const void *Data, std::size_t Size);
  // Ends the hash: Buffer gets the digest, Size its length.
  bool HashFinal(std::vector<std::uint8_t> &Buffer, std::size_t &Size);
  // The digest of the data so far; the hash keeps running.
  bool HashPeekFinal(std::vector<std::uint8_t> &Buffer, std::size_t &Size);
  // Keeps a copy of the running state / goes back to the kept copy.
  bool HashStoreContext();
  bool HashLoadContext();

  // HMAC with this hash under Secret.
  bool HMACInitEx(const void *Secret, std::size_t Size);
  bool HMACUpdateEx(const void *Data, std::size_t Size);
  bool HMACFinal(std::vector<std::uint8_t> &Buffer, std::size_t &Size);

protected:
  explicit THashPrimitive(const char *DigestName);

private:
  const EVP_MD *fMD = nullptr;
  EVP_MD_CTX *fCtx = nullptr;
  EVP_MD_CTX *fStored = nullptr;
  EVP_MAC_CTX *fMac = nullptr;
  int fMode = 7;
};

class TaMD4 : public THashPrimitive {
public:
  TaMD4() : THashPrimitive("MD4") {}
};
class TaMD5 : public THashPrimitive {
public:
  TaMD5() : THashPrimitive("MD5") {}
};
class TaSHA1 : public THashPrimitive {
public:
  TaSHA1() : THashPrimitive("SHA1") {}
};
class TaSHA224 : public THashPrimitive {
public:
  TaSHA224() : THashPrimitive("SHA2-224") {}
};
class TaSHA256 : public THashPrimitive {
public:
  TaSHA256() : THashPrimitive("SHA2-256") {}
};
class TaSHA384 : public THashPrimitive {
public:
  TaSHA384() : THashPrimitive("SHA2-384") {}
};
class TaSHA512 : public THashPrimitive {
public:
  TaSHA512() : THashPrimitive("SHA2-512") {}
};

// One-shot digest and HMAC by OpenSSL digest name ("MD5", "SHA1", "SHA2-256"...);
// empty on failure.
std::string DigestOf(const char *DigestName, const void *Data, std::size_t Size);
std::string HmacOf(const char *DigestName, const void *Key, std::size_t KeySize, const void *Data, std::size_t Size);

// ---- MD5 helpers ----

using TMD5Digest = std::array<std::uint8_t, 16>;

TMD5Digest MD5Buffer(const void *Data, std::size_t Size);
// MD5 of 8-bit text as 16 raw bytes.
std::string MD5RawStr(const std::string &S);
// MD5 of 8-bit text as 32 lower-case hexadecimal digits.
std::string MD5HexStr(const std::string &S);
std::string MD5DigestToHex(const TMD5Digest &Digest);
// HMAC-MD5 of Text under Key: 32 lower-case hexadecimal digits / 16 bytes.
std::string HMACMD5Hex(const std::string &Key, const std::string &Text);
TMD5Digest HMACMD5Buf(const std::string &Key, const std::string &Data);

// An MD5 context for data that arrives in pieces.
class TMD5Context {
public:
  TMD5Context() { MD5Init(); }
  void MD5Init();
  void MD5Update(const void *Data, std::size_t Size);
  TMD5Digest MD5Final();

private:
  TaMD5 fHash;
};

// Lower-case hexadecimal digits of bytes.
std::string BytesToHexLower(const void *Data, std::size_t Size);
