#pragma once
// CMS CompressedData (RFC 3274) with the zlib algorithm, read and written with
// a small DER codec of its own and zlib: the system's OpenSSL is built without
// zlib for CMS. Inflating is bounded by an absolute size (kMaxInflateBytes),
// so a small message cannot expand into memory without end; no bound on the
// ratio, since real mail (long logs, tables, repeated forms) can pack far
// better than a few dozen times.

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/pkcs_objects.h"

// Object identifiers (dotted) of the CMS content types the message code meets.
constexpr const char *kOidData = "1.2.840.113549.1.7.1";
constexpr const char *kOidSignedData = "1.2.840.113549.1.7.2";
constexpr const char *kOidEnvelopedData = "1.2.840.113549.1.7.3";
constexpr const char *kOidCompressedData = "1.2.840.113549.1.9.16.1.9";
constexpr const char *kOidAuthEnvelopedData = "1.2.840.113549.1.9.16.1.23";
constexpr const char *kOidZlibCompress = "1.2.840.113549.1.9.16.3.8";

// The largest content a CompressedData may inflate to: as large as the
// largest message the program takes in (an mbox message, 256 MiB).
constexpr std::size_t kMaxInflateBytes = std::size_t(256) << 20;

// The top of a DER ContentInfo: its content type (dotted) and the DER of the
// [0] content's inner value. False when Data does not begin with one.
bool DecodeContentInfo(const std::uint8_t *Data, std::size_t Size, std::string &ContentType,
                       const std::uint8_t *&Content, std::size_t &ContentSize);
// A DER ContentInfo of the content type around the DER Content.
std::string EncodeContentInfo(const std::string &ContentType, const std::string &Content);

// A CompressedData: the encapsulated content type and the uncompressed content.
class TctCompressedData {
public:
  std::string EncapContentType = kOidData;
  TSecretBytes Content;

  // Compresses Content; the DER CompressedData (not wrapped in a
  // ContentInfo) in Der. False when zlib fails.
  bool Encode(std::string &Der) const;
  // Parses a DER CompressedData and inflates it into Content, at most Limit
  // bytes; 0 on success, else the crypto interface's error 8 (damaged,
  // unknown algorithm, over the bound).
  int Decode(const std::uint8_t *Der, std::size_t Size, std::size_t Limit = kMaxInflateBytes);
};

// The zlib (RFC 1950) compression of the algorithm id-alg-zlibCompress.
class TzlibCompress {
public:
  static bool Compress(const std::uint8_t *In, std::size_t Size, std::string &Out);
  // Inflates at most Limit bytes; false when the data is damaged, incomplete
  // or inflates past Limit.
  static bool Decompress(const std::uint8_t *In, std::size_t Size, std::size_t Limit, TSecretBytes &Out);
};
