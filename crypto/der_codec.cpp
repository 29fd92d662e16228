/*
 * Reads and writes DER items and converts object identifiers between their bytes and dotted text.
 * TDerReader::Next steps through a span without copying, so an item's Value points into the
 * caller's data and lives only as long as it. DerOid builds the identifier's contents and wraps
 * them with DerTLV, while DerOidToText takes contents without the header.
 */
#include "crypto/der_codec.h"

#include <vector>

bool TDerReader::Next(TDerItem &Item) {
  if (fPos >= fSize || fSize - fPos < 2) return false;
  const std::uint8_t tag = fData[fPos];
  if ((tag & 0x1F) == 0x1F) return false;  // multi-byte tags are not used here
  std::size_t at = fPos + 1;
  std::size_t length = fData[at++];
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    // The subtraction cannot wrap, as at never passes fSize.
    if (count == 0 || count > 4 || fSize - at < count) return false;  // indefinite or too long
    length = 0;
    // The length is big-endian: 82 01 2C gives 0x012C, or 300.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | fData[at++];
    if (length < 0x80 && count == 1) return false;  // not the shortest form
  }
  if (length > fSize - at) return false;
  Item.Tag = tag;
  Item.Value = fData + at;
  Item.Length = length;
  Item.HeaderLength = at - fPos;
  // The position moves only on success, so a refused item leaves the reader where it was.
  fPos = at + length;
  return true;
}

std::string DerTLV(std::uint8_t Tag, const std::string &Contents) {
  std::string out(1, static_cast<char>(Tag));
  const std::size_t n = Contents.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    std::string bytes;
    // The length goes out in as few bytes as hold it: 300 becomes 82 01 2C.
    for (std::size_t v = n; v; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
    out += static_cast<char>(0x80 | bytes.size());
    out += bytes;
  }
  out += Contents;
  return out;
}

std::string DerOidToText(const std::uint8_t *Value, std::size_t Length) {
  // A set top bit says that more octets follow, so the last octet must not have it.
  if (Length == 0 || (Value[Length - 1] & 0x80)) return {};
  std::string out;
  std::uint64_t v = 0;
  bool first = true;
  bool subStart = true;
  for (std::size_t i = 0; i < Length; ++i) {
    // A sub-identifier has no leading 0x80 octet (X.690 8.19.2): one would
    // give a second encoding of the same identifier.
    if (subStart && Value[i] == 0x80) return {};
    subStart = (Value[i] & 0x80) == 0;
    // Shifting by 7 would lose high bits of a larger value.
    if (v > (UINT64_MAX >> 7)) return {};
    v = (v << 7) | (Value[i] & 0x7F);
    if (Value[i] & 0x80) continue;
    if (first) {
      // The first value packs two arcs as 40 * a + b. 88 37 gives 1079, which is 2 and 1079 - 80,
      // so "2.999".
      const std::uint64_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
      out = std::to_string(a) + "." + std::to_string(v - 40 * a);
      first = false;
    } else {
      out += "." + std::to_string(v);
    }
    v = 0;
  }
  return out;
}

std::string DerOid(const std::string &Dotted) {
  std::vector<std::uint64_t> arcs;
  std::size_t at = 0;
  while (at <= Dotted.size()) {
    const std::size_t dot = Dotted.find('.', at);
    const std::string part = Dotted.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // Eighteen digits always fit in 64 bits, so stoull cannot overflow. An empty part refuses an
    // empty string and a leading, doubled or trailing dot.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 18) return {};
    arcs.push_back(std::stoull(part));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  // Under arcs 0 and 1 the second arc stays below 40, or the packed first value would read back as
  // another pair.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return {};
  std::string body;
  auto put = [&body](std::uint64_t v) {
    // Seven bits per octet, built from the last one backwards: 840 becomes 86 48.
    std::string b(1, static_cast<char>(v & 0x7F));
    for (v >>= 7; v; v >>= 7) b.insert(b.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    body += b;
  };
  put(arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return DerTLV(0x06, body);
}
