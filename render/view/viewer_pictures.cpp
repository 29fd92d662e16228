#include "render/view/viewer_pictures.h"

#include <algorithm>
#include <cstdint>

#include "foundation/name_hashes.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"

namespace render {

namespace {

// 8-bit text of ASCII characters (the rest as "?").
std::string NarrowAscii(std::u16string_view S) {
  std::string Out;
  Out.reserve(S.size());
  for (char16_t C : S) Out += C < 0x80 ? static_cast<char>(C) : '?';
  return Out;
}

// The next part of a data URL's header up to Sep, trimmed; Rest continues after it.
std::u16string TakeUpTo(std::u16string_view &Rest, char16_t Sep) {
  const std::size_t P = Rest.find(Sep);
  std::u16string Part = TrimW(Rest.substr(0, P));
  Rest = P == std::u16string_view::npos ? std::u16string_view() : Rest.substr(P + 1);
  return Part;
}

void PutLE16(std::string &S, unsigned V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
void PutLE32(std::string &S, std::uint32_t V) {
  PutLE16(S, V & 0xFFFF);
  PutLE16(S, V >> 16);
}

}  // namespace

std::string BuiltInNoImageBitmap() {
  // 16 x 16, 24 bits, bottom-up rows of 48 bytes: a grey square with a darker frame.
  constexpr int W = 16, H = 16, Row = W * 3;
  std::string S = "BM";
  PutLE32(S, 54 + Row * H);
  PutLE32(S, 0);
  PutLE32(S, 54);
  PutLE32(S, 40);
  PutLE32(S, W);
  PutLE32(S, H);
  PutLE16(S, 1);
  PutLE16(S, 24);
  PutLE32(S, 0);
  PutLE32(S, Row * H);
  PutLE32(S, 2835);
  PutLE32(S, 2835);
  PutLE32(S, 0);
  PutLE32(S, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool Edge = x == 0 || y == 0 || x == W - 1 || y == H - 1;
      S.append(3, static_cast<char>(Edge ? 0x80 : 0xC0));
    }
  return S;
}

bool IsDataUrl(const std::u16string &Src) {
  // The scheme ends at a ":" among the first 99 characters.
  const std::size_t Limit = std::min<std::size_t>(Src.size(), 100);
  const std::size_t Colon = Src.find(u':');
  return Colon != std::u16string::npos && Colon + 1 < Limit &&
         CompareTextW(TrimW(std::u16string_view(Src).substr(0, Colon)), u"data") == 0;
}

bool DecodeImageDataUrl(const std::u16string &Src, std::string &Bytes) {
  Bytes.clear();
  if (!IsDataUrl(Src)) return false;
  const std::size_t Colon = Src.find(u':');
  std::u16string_view Rest = std::u16string_view(Src).substr(Colon + 1);
  const std::u16string Major = TakeUpTo(Rest, u'/');
  TakeUpTo(Rest, u';');
  const std::size_t Comma = Rest.find(u',');
  if (Comma == std::u16string_view::npos) return false;
  const std::u16string Encoding = TrimW(Rest.substr(0, Comma));
  const std::u16string_view Data = Rest.substr(Comma + 1);
  if (Crc32OfTextCI(Major) != Crc32OfTextCI(u"IMAGE") || Crc32OfTextCI(Encoding) != Crc32OfTextCI(u"BASE64") ||
      Data.empty())
    return false;
  // Four characters carry three bytes: a longer text cannot fit the bound.
  if (Data.size() / 4 * 3 > kMaxDataUrlBytes + 3 * 1024) return false;
  TMemoryStream In(NarrowAscii(Data)), Out;
  if (!Base64Coder().DecodeStream(In, Out) || Out.GetSize() == 0 ||
      static_cast<std::size_t>(Out.GetSize()) > kMaxDataUrlBytes)
    return false;
  Bytes = Out.DataString();
  return true;
}

}  // namespace render
