#pragma once
// A small DER codec for the CMS structures the program writes and reads
// itself: tag-length-value items with definite lengths (every length checked
// against the data), and object identifiers in dotted form.

#include <cstddef>
#include <cstdint>
#include <string>

// One item read from DER: its tag byte and its contents.
struct TDerItem {
  std::uint8_t Tag = 0;
  const std::uint8_t *Value = nullptr;
  std::size_t Length = 0;
  std::size_t HeaderLength = 0;  // bytes of tag and length before Value
};

// A reader over a span of DER; each Next takes one item.
class TDerReader {
public:
  TDerReader(const std::uint8_t *Data, std::size_t Size) : fData(Data), fSize(Size) {}
  // Reads the next item (single-byte tags, definite lengths of at most 4
  // length bytes); false at the end or on damage.
  bool Next(TDerItem &Item);
  // Reads the next item and checks its tag.
  bool Expect(std::uint8_t Tag, TDerItem &Item) { return Next(Item) && Item.Tag == Tag; }
  bool AtEnd() const { return fPos == fSize; }
  std::size_t Position() const { return fPos; }

private:
  const std::uint8_t *fData;
  std::size_t fSize;
  std::size_t fPos = 0;
};

// Encodes a tag with the DER length of Contents in front of it.
std::string DerTLV(std::uint8_t Tag, const std::string &Contents);
// The contents of an OBJECT IDENTIFIER in dotted form; empty when damaged.
std::string DerOidToText(const std::uint8_t *Value, std::size_t Length);
// The full DER OBJECT IDENTIFIER of a dotted form (empty when it is not one).
std::string DerOid(const std::string &Dotted);
