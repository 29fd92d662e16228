/*
 * Packs bytes into the DER form of CMS CompressedData and unpacks them again. Encode compresses
 * the content with zlib before nesting it in DER; Decode checks the DER layers from the outside in
 * and inflates the octets last, under the caller's size limit. The ContentInfo functions handle
 * the outer wrapper that names a content type; Encode and Decode do not call them, so adding or
 * removing that wrapper is left to the caller.
 */
#include "crypto/cms_compressed.h"

#include <zlib.h>

#include <algorithm>

#include "crypto/der_codec.h"

// On success Content points into Data and is not a copy, so Data must outlive it.
bool DecodeContentInfo(const std::uint8_t *Data, std::size_t Size, std::string &ContentType,
                       const std::uint8_t *&Content, std::size_t &ContentSize) {
  TDerReader top(Data, Size);
  TDerItem seq, oid, explicit0;
  if (!top.Expect(0x30, seq)) return false;
  TDerReader body(seq.Value, seq.Length);
  if (!body.Expect(0x06, oid) || !body.Expect(0xA0, explicit0) || !body.AtEnd()) return false;
  ContentType = DerOidToText(oid.Value, oid.Length);
  if (ContentType.empty()) return false;
  Content = explicit0.Value;
  ContentSize = explicit0.Length;
  return true;
}

std::string EncodeContentInfo(const std::string &ContentType, const std::string &Content) {
  return DerTLV(0x30, DerOid(ContentType) + DerTLV(0xA0, Content));
}

bool TzlibCompress::Compress(const std::uint8_t *In, std::size_t Size, std::string &Out) {
  // The bound is the worst case for Size bytes; compress2 replaces it with the length really used,
  // to which the buffer is then cut.
  uLongf bound = compressBound(static_cast<uLong>(Size));
  std::string buffer(bound, '\0');
  if (compress2(reinterpret_cast<Bytef *>(buffer.data()), &bound, In, static_cast<uLong>(Size),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return false;
  buffer.resize(bound);
  Out = std::move(buffer);
  return true;
}

// Inflates through a fixed 64 KiB chunk, so Out grows only by bytes already checked against Limit.
bool TzlibCompress::Decompress(const std::uint8_t *In, std::size_t Size, std::size_t Limit, TSecretBytes &Out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  Out.clear();
  TSecretBytes chunk(64 * 1024);
  z.next_in = const_cast<Bytef *>(In);
  z.avail_in = static_cast<uInt>(Size);
  int rc = Z_OK;
  bool ok = false;
  while (true) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - z.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    // Out never exceeds Limit, so the subtraction cannot wrap. With a Limit of 100000, a first
    // full chunk of 65536 leaves 34464, and a second full one is refused.
    if (produced > Limit - Out.size()) break;  // past the bound
    Out.insert(Out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
    if (rc == Z_STREAM_END) {
      // Input left over after the end of the zlib stream counts as failure.
      ok = z.avail_in == 0;
      break;
    }
    if (produced == 0 && z.avail_in == 0) break;  // truncated
  }
  inflateEnd(&z);
  if (!ok) Out.clear();
  return ok;
}

bool TctCompressedData::Encode(std::string &Der) const {
  std::string packed;
  if (!TzlibCompress::Compress(Content.data(), Content.size(), packed)) return false;
  const std::string algorithm = DerTLV(0x30, DerOid(kOidZlibCompress));
  const std::string encap = DerTLV(0x30, DerOid(EncapContentType) + DerTLV(0xA0, DerTLV(0x04, packed)));
  Der = DerTLV(0x30, DerTLV(0x02, std::string(1, '\0')) + algorithm + encap);
  return true;
}

// Returns 0 on success and 8 for every failure, which leaves Content empty; EncapContentType may
// have changed by then.
int TctCompressedData::Decode(const std::uint8_t *Der, std::size_t Size, std::size_t Limit) {
  constexpr int kBad = 8;
  Content.clear();
  TDerReader top(Der, Size);
  TDerItem seq, version, algorithm, encap;
  if (!top.Expect(0x30, seq)) return kBad;
  TDerReader body(seq.Value, seq.Length);
  if (!body.Expect(0x02, version) || version.Length != 1 || version.Value[0] != 0) return kBad;
  if (!body.Expect(0x30, algorithm) || !body.Expect(0x30, encap) || !body.AtEnd()) return kBad;
  TDerReader alg(algorithm.Value, algorithm.Length);
  TDerItem oid, params;
  if (!alg.Expect(0x06, oid) || DerOidToText(oid.Value, oid.Length) != kOidZlibCompress) return kBad;
  // The algorithm parameters may be absent or an empty NULL (05 00).
  if (!alg.AtEnd() && (!alg.Expect(0x05, params) || params.Length != 0 || !alg.AtEnd())) return kBad;
  TDerReader enc(encap.Value, encap.Length);
  TDerItem type, explicit0, octets;
  if (!enc.Expect(0x06, type) || !enc.Expect(0xA0, explicit0) || !enc.AtEnd()) return kBad;
  EncapContentType = DerOidToText(type.Value, type.Length);
  if (EncapContentType.empty()) return kBad;
  TDerReader inner(explicit0.Value, explicit0.Length);
  if (!inner.Expect(0x04, octets) || !inner.AtEnd()) return kBad;
  if (!TzlibCompress::Decompress(octets.Value, octets.Length, Limit, Content)) return kBad;
  return 0;
}
