#pragma once
// BER encoding and decoding for protocols that speak ASN.1 on the wire (the
// directory client's messages): headers with multi-byte tag numbers and
// long-form lengths of at most 4 bytes, the primitive decoders that copy one
// element's content, and encoders that build elements from their parts.
// Encoded elements are byte strings. Every length read is checked against
// the data; decoders never raise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The class bits of an identifier, shifted down (0 universal, 1 application,
// 2 context, 3 private).
enum TBerClass : int { bcUniversal = 0, bcApplication = 1, bcContext = 2, bcPrivate = 3 };

// Reads the header of the element at Start of the first Size bytes of Data:
// its class, tag number, content length (-1 for the indefinite form) and
// constructed bit. Answers the header's length, or 0 when it cannot be read
// (Start at or past the end, a tag number above 2^28, more than 4 length
// bytes or a length above 2^31).
int BerDecodeHeader(const std::uint8_t *Data, std::size_t Size, std::size_t Start, int &Class,
                    std::uint32_t &TagNumber, std::int64_t &Length, bool &Constructed);

// One definite-length element at Pos of [Data, Data + End): its header, and
// its content's bounds with the end clamped to End. False when the header
// cannot be read or the length is indefinite.
struct TBerElement {
  int Class = 0;
  std::uint32_t Tag = 0;
  bool Constructed = false;
  std::size_t Start = 0;         // the identifier's offset
  std::size_t ContentStart = 0;  // the content's offset
  std::size_t End = 0;           // just past the content (at most End)
};
bool BerReadElement(const std::uint8_t *Data, std::size_t End, std::size_t Pos, TBerElement &E);

// The decoders of one primitive element at Pos. They check class and tag,
// copy the content and move Pos past the element, also on a tag mismatch
// (answering false then); when the header cannot be read Pos goes to End.
bool BerDecodeBuffer(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::string &Buffer, int Class,
                     std::uint32_t Tag);
// A universal-class element as an 8-bit string.
bool BerDecodeStringTag(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::string &S,
                        std::uint32_t Tag);
// 1 to 4 content bytes, sign-extended; other sizes fail.
bool BerDecodeIntTag(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::int32_t &Value,
                     std::uint32_t Tag);
bool BerDecodeInteger(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::int32_t &Value);
bool BerDecodeBoolean(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, bool &Value);
// The OCTET STRINGs inside the constructed element at Pos, whatever its tag.
bool BerDecodeOctetStringList(const std::uint8_t *Data, std::size_t End, std::size_t &Pos,
                              std::vector<std::string> &List);

// The element of identifier byte Tag around Len bytes of Data: definite
// length, short form up to 127, else the long form with 1 to 4 bytes.
std::string BerEncodeTLV(std::uint8_t Tag, const void *Data, std::size_t Len);
inline std::string BerEncodeTLV(std::uint8_t Tag, const std::string &Content) {
  return BerEncodeTLV(Tag, Content.data(), Content.size());
}
std::string BerEncodeBoolean(bool Value);            // 01, FF for true
std::string BerEncodeInteger(std::int64_t Value);    // 02, minimal two's complement
std::string BerEncodeEnumerated(std::int64_t Value); // 0A
std::string BerEncodeOctetString(const std::string &S);  // 04
std::string BerEncodeUtf8String(const std::u16string &S);  // 04 holding the UTF-8 bytes
// SEQUENCE OF OCTET STRING.
std::string BerEncodeOctetStringList(const std::vector<std::string> &List);
// Universal SEQUENCE (30) around the concatenated parts.
std::string BerEncodeSequence(const std::string &Parts);
// APPLICATION-class element [Tag] (40 or 60 plus the tag, Tag below 31).
std::string BerEncodeApplication(std::uint8_t Tag, bool Constructed, const std::string &Parts);
// Block with its identifier replaced by context tag [Tag] (below 31), its
// constructed bit kept; an empty block gives [Tag] with length 0.
std::string BerRetagImplicit(std::uint8_t Tag, const std::string &Block);

#include "platform/object.h"

// An object that writes itself as one BER element and reads itself back.
class TASN1Primitive : public TObject {
public:
  // Decodes the element at Position of the first Size bytes of Data, leaving
  // Position behind it; false when it does not decode (the object may then be
  // partly filled).
  virtual bool SetData(const std::uint8_t *Data, std::size_t Size, std::size_t &Position) = 0;
  // The element's encoding.
  virtual std::string GetData() const = 0;
};
