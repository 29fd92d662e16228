/*
 * Reads and writes BER elements in byte buffers. On the reading side a header is parsed first,
 * then turned into content bounds cut to the buffer, and the typed decoders take the content from
 * there and move Pos on, so calls can follow one another. The encoders return finished blocks as
 * strings; nested structures are made by joining such blocks and wrapping them. Nothing is kept
 * between calls.
 */
#include "crypto/ber_codec.h"

#include "platform/utf.h"

// Returns the number of header bytes, or 0 for a truncated or unsupported header, when the outputs
// may already be partly set. The bytes 04 03 give 2 with a Length of 3; the indefinite form gives
// a Length of -1.
int BerDecodeHeader(const std::uint8_t *Data, std::size_t Size, std::size_t Start, int &Class,
                    std::uint32_t &TagNumber, std::int64_t &Length, bool &Constructed) {
  if (!Data || Start >= Size) return 0;
  std::size_t p = Start;
  const std::uint8_t id = Data[p++];
  Class = id >> 6;
  Constructed = (id & 0x20) != 0;
  TagNumber = id & 0x1F;
  if (TagNumber == 0x1F) {
    // The high-tag-number form: base-128 digits, the last without bit 8.
    TagNumber = 0;
    for (int n = 0;; ++n) {
      // At most four digits of 7 bits are taken, so the tag number stays within 28 bits.
      if (p >= Size || n == 4) return 0;
      const std::uint8_t b = Data[p++];
      TagNumber = (TagNumber << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
  }
  if (p >= Size) return 0;
  const std::uint8_t first = Data[p++];
  if (first < 0x80) {
    Length = first;
  } else if (first == 0x80) {
    Length = -1;
  } else {
    const int count = first & 0x7F;
    // The low bits count the length bytes that follow: 82 01 00 means two bytes and a length of
    // 256.
    if (count > 4 || Size - p < static_cast<std::size_t>(count)) return 0;
    std::uint64_t len = 0;
    for (int i = 0; i < count; ++i) len = (len << 8) | Data[p++];
    if (len > 0x7FFFFFFFu) return 0;
    Length = static_cast<std::int64_t>(len);
  }
  return static_cast<int>(p - Start);
}

bool BerReadElement(const std::uint8_t *Data, std::size_t End, std::size_t Pos, TBerElement &E) {
  std::int64_t len = 0;
  const int h = BerDecodeHeader(Data, End, Pos, E.Class, E.Tag, len, E.Constructed);
  // Elements of indefinite length are refused here, so the decoders below don't accept them
  // either.
  if (h <= 0 || len < 0) return false;
  E.Start = Pos;
  E.ContentStart = Pos + static_cast<std::size_t>(h);
  const std::size_t room = End - E.ContentStart;
  // A length that runs past the buffer is cut to what is left: 10 claimed with 4 bytes remaining
  // gives 4 bytes of content and still succeeds.
  E.End = E.ContentStart + (static_cast<std::uint64_t>(len) < room ? static_cast<std::size_t>(len) : room);
  return true;
}

// Pos moves past the element even when its class or tag is wrong, and to End when the header can't
// be read. Buffer is changed only on success.
bool BerDecodeBuffer(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::string &Buffer, int Class,
                     std::uint32_t Tag) {
  TBerElement e;
  if (!BerReadElement(Data, End, Pos, e)) {
    Pos = End;
    return false;
  }
  Pos = e.End;
  if (e.Class != Class || e.Tag != Tag) return false;
  Buffer.assign(reinterpret_cast<const char *>(Data + e.ContentStart), e.End - e.ContentStart);
  return true;
}

bool BerDecodeStringTag(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::string &S,
                        std::uint32_t Tag) {
  return BerDecodeBuffer(Data, End, Pos, S, bcUniversal, Tag);
}

bool BerDecodeIntTag(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::int32_t &Value,
                     std::uint32_t Tag) {
  std::string c;
  if (!BerDecodeBuffer(Data, End, Pos, c, bcUniversal, Tag) || c.empty() || c.size() > 4) return false;
  // Starting from all ones extends the sign: the single byte 80 becomes -128, while 00 80 becomes
  // 128.
  std::uint32_t v = (static_cast<std::uint8_t>(c[0]) & 0x80) ? 0xFFFFFFFFu : 0;
  for (const char ch : c) v = (v << 8) | static_cast<std::uint8_t>(ch);
  Value = static_cast<std::int32_t>(v);
  return true;
}

bool BerDecodeInteger(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, std::int32_t &Value) {
  return BerDecodeIntTag(Data, End, Pos, Value, 2);
}

bool BerDecodeBoolean(const std::uint8_t *Data, std::size_t End, std::size_t &Pos, bool &Value) {
  std::int32_t v = 0;
  if (!BerDecodeIntTag(Data, End, Pos, v, 1)) return false;
  Value = v != 0;
  return true;
}

bool BerDecodeOctetStringList(const std::uint8_t *Data, std::size_t End, std::size_t &Pos,
                              std::vector<std::string> &List) {
  TBerElement e;
  if (!BerReadElement(Data, End, Pos, e)) {
    Pos = End;
    return false;
  }
  Pos = e.End;
  // Any constructed element is accepted, whatever its tag.
  if (!e.Constructed) return false;
  for (std::size_t p = e.ContentStart; p < e.End;) {
    std::string s;
    // Strings read before a bad one stay in List, which is appended to and not cleared.
    if (!BerDecodeStringTag(Data, e.End, p, s, 4)) return false;
    List.push_back(std::move(s));
  }
  return true;
}

std::string BerEncodeTLV(std::uint8_t Tag, const void *Data, std::size_t Len) {
  std::string out(1, static_cast<char>(Tag));
  if (Len < 0x80) {
    out += static_cast<char>(Len);
  } else {
    int count = 0;
    // Counts the bytes the length needs: 300 takes two and is written as 82 01 2C.
    for (std::size_t l = Len; l; l >>= 8) ++count;
    out += static_cast<char>(0x80 | count);
    for (int i = count - 1; i >= 0; --i) out += static_cast<char>((Len >> (8 * i)) & 0xFF);
  }
  if (Len) out.append(static_cast<const char *>(Data), Len);
  return out;
}

std::string BerEncodeBoolean(bool Value) { return BerEncodeTLV(0x01, std::string(1, Value ? '\xFF' : '\0')); }

namespace {

std::string MinimalInteger(std::uint8_t Tag, std::int64_t Value) {
  std::string c;
  for (int i = 7; i >= 0; --i) c += static_cast<char>((static_cast<std::uint64_t>(Value) >> (8 * i)) & 0xFF);
  // Leading bytes that only repeat the sign go.
  std::size_t skip = 0;
  // A byte goes only if the next one carries the same sign bit, so 128 stays 00 80 and -1 shrinks
  // to FF. The last byte is kept, so 0 is written as 00.
  while (skip + 1 < c.size()) {
    const auto b0 = static_cast<std::uint8_t>(c[skip]), b1 = static_cast<std::uint8_t>(c[skip + 1]);
    if ((b0 == 0x00 && !(b1 & 0x80)) || (b0 == 0xFF && (b1 & 0x80)))
      ++skip;
    else
      break;
  }
  return BerEncodeTLV(Tag, c.substr(skip));
}

}  // namespace

std::string BerEncodeInteger(std::int64_t Value) { return MinimalInteger(0x02, Value); }
std::string BerEncodeEnumerated(std::int64_t Value) { return MinimalInteger(0x0A, Value); }
std::string BerEncodeOctetString(const std::string &S) { return BerEncodeTLV(0x04, S); }
// The text is converted to UTF-8 but written with the octet string tag 04.
std::string BerEncodeUtf8String(const std::u16string &S) { return BerEncodeTLV(0x04, Utf16ToUtf8(S)); }

std::string BerEncodeOctetStringList(const std::vector<std::string> &List) {
  std::string parts;
  for (const std::string &s : List) parts += BerEncodeOctetString(s);
  return BerEncodeSequence(parts);
}

std::string BerEncodeSequence(const std::string &Parts) { return BerEncodeTLV(0x30, Parts); }

// Tag must be below 31, since 31 in the low bits announces the long tag form. Tag 3 constructed
// gives 63.
std::string BerEncodeApplication(std::uint8_t Tag, bool Constructed, const std::string &Parts) {
  return BerEncodeTLV(static_cast<std::uint8_t>((Constructed ? 0x60 : 0x40) | (Tag & 0x1F)), Parts);
}

// Replaces only the identifier and keeps length and content. The constructed bit is carried over,
// so with Tag 0 a sequence's 30 becomes A0 and an octet string's 04 becomes 80. An empty Block
// gives an element without content.
std::string BerRetagImplicit(std::uint8_t Tag, const std::string &Block) {
  if (Block.empty()) return std::string{static_cast<char>(0x80 | (Tag & 0x1F)), '\0'};
  std::string out = Block;
  // Only single-byte identifiers are written by the encoders above.
  out[0] = static_cast<char>(0x80 | (static_cast<std::uint8_t>(Block[0]) & 0x20) | (Tag & 0x1F));
  return out;
}
