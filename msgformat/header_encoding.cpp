/*
 * Turns UTF-16 header text into header bytes. EncodeHeader returns plain text at once, moves to
 * the UTF-8 converter when its own charset can't hold the text, and otherwise converts the text
 * and hands both forms to an encoder picked by mode. Encode measures the converted bytes with the
 * virtual CalcLen and, if they are too long for one word, bisects the UTF-16 text for pieces that
 * fit. Subclasses supply the length rule, the byte encoding and the word's frame, so their CalcLen
 * and EncodeString have to change together.
 */
#include "msgformat/header_encoding.h"

#include "foundation/charsets.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mime_coders.h"

namespace {

// Bytes that a Q word writes as "=XX" (a blank becomes "_").
bool QNeedsEscape(unsigned char c) {
  return c < 0x20 || c == 0x22 || (c >= 0x27 && c <= 0x29) || c == 0x2C || (c >= 0x3B && c <= 0x3F) ||
         c == 0x5C || c == 0x5F || c >= 0x80;
}

// n × 4 / 3 rounded to the nearest integer (never a tie).
int Base64Estimate(std::size_t n) { return static_cast<int>((n * 4 + 1) / 3); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Encode measures ATranslatedText but cuts AText, so the first must be the second converted by AX.
// AX is kept as a raw pointer and must outlive the encoder.
TMimeNoneHeaderEncoder::TMimeNoneHeaderEncoder(TAbstractXLAT *AX, std::string ASeparator,
                                               std::string ATranslatedText, std::u16string AText)
    : X(AX), Text(std::move(AText)), TranslatedText(std::move(ATranslatedText)), Separator(std::move(ASeparator)) {}

std::string TMimeNoneHeaderEncoder::EncodeString(std::string_view S, int) { return std::string(S); }

std::string TMimeNoneHeaderEncoder::Encode() {
  int whole = CalcLen(TranslatedText);
  if (whole <= kMaxEncodedWordText) return Prefix() + EncodeString(TranslatedText, whole) + Suffix();

  const std::size_t n = Text.size();
  // A piece never ends between the two halves of a surrogate pair.
  auto boundary = [&](std::size_t end) {
    if (end > 0 && end < n && IsHighSurrogate(Text[end - 1]) && IsLowSurrogate(Text[end])) return end - 1;
    return end;
  };
  std::string result;
  std::size_t start = 0;
  while (start < n) {
    std::string piece;
    std::size_t end = 0;
    // Each piece is converted anew from Text, because a cut in TranslatedText could fall inside a
    // multibyte character.
    auto tryPiece = [&](std::size_t e, std::string &bytes) {
      bytes = X->FromUnicode(std::u16string_view(Text).substr(start, e - start));
      return CalcLen(bytes) <= kMaxEncodedWordText;
    };
    std::string bytes;
    if (start > 0 && tryPiece(n, bytes)) {
      piece = std::move(bytes);
      end = n;
    } else {
      // Here hi is known to be too long, and lo fits once it has been tested. For 200 two-byte
      // letters in base64 the probes 100, 50, 25, 37, 31, 28, 26, 27 settle on 27 letters, 54
      // bytes.
      std::size_t lo = start + 1, hi = n;
      while (hi - lo > 1) {
        std::size_t mid = boundary(lo + (hi - lo) / 2);
        if (mid <= lo) mid = lo + 1;
        if (mid >= hi) break;
        if (tryPiece(mid, bytes)) {
          lo = mid;
          end = mid;
          piece = std::move(bytes);
        } else {
          hi = mid;
        }
      }
      // The bisection never tries its lower bound; a single character that
      // fits is still better than the whole rest.
      if (end == 0) {
        std::size_t one = start + 1;
        if (one < n && IsHighSurrogate(Text[start]) && IsLowSurrogate(Text[one])) ++one;
        if (tryPiece(one, bytes)) {
          end = one;
          piece = std::move(bytes);
        }
      }
      // When not even one character fits, the rest goes out as one overlong word; this keeps start
      // moving, so the loop ends.
      if (end == 0) {
        end = n;
        piece = X->FromUnicode(std::u16string_view(Text).substr(start));
      }
    }
    if (!result.empty()) result += Separator;
    result += Prefix() + EncodeString(piece, CalcLen(piece)) + Suffix();
    start = end;
  }
  return result;
}

// The frame isn't counted in the limit of 72: a full "=?utf-8?B?" word is 84 characters long.
std::string TMimeHeaderEncoder::Prefix() { return "=?" + X->Charset + "?" + EncodeChar() + "?"; }

int TMimeQPHeaderEncoder::CalcLen(std::string_view S) {
  int len = 0;
  for (char c : S) len += QNeedsEscape(static_cast<unsigned char>(c)) && c != ' ' ? 3 : 1;
  return len;
}

std::string TMimeQPHeaderEncoder::EncodeString(std::string_view S, int CLength) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(static_cast<std::size_t>(CLength > 0 ? CLength : 0));
  for (char ch : S) {
    // Without the unsigned cast a byte such as 0xE9 could be negative, and c >> 4 would index
    // before kHex.
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '_';
    } else if (QNeedsEscape(c)) {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Padding isn't counted: 53 bytes give 71 but are written as 72. The limit still holds, since 54
// bytes give exactly 72 and 55 give 73.
int TMimeBase64HeaderEncoder::CalcLen(std::string_view S) { return Base64Estimate(S.size()); }

std::string TMimeBase64HeaderEncoder::EncodeString(std::string_view S, int) { return Base64Coder().EncodeStr(S); }

std::unique_ptr<TMimeNoneHeaderEncoder> CreateHeaderEncoder(THeaderEncodingMode Mode, TAbstractXLAT *X,
                                                            std::string_view Separator,
                                                            std::string TranslatedText, std::u16string Text) {
  std::string sep(Separator);
  switch (Mode) {
    case hemQuotedPrintable:
      return std::make_unique<TMimeQPHeaderEncoder>(X, sep, std::move(TranslatedText), std::move(Text));
    case hemBase64:
      return std::make_unique<TMimeBase64HeaderEncoder>(X, sep, std::move(TranslatedText), std::move(Text));
    case hemConversionOnly:
      return std::make_unique<TMimeHeaderEncoder>(X, sep, std::move(TranslatedText), std::move(Text));
    case hemNone:
      return std::make_unique<TMimeNoneHeaderEncoder>(X, sep, std::move(TranslatedText), std::move(Text));
    default: {
      auto q = std::make_unique<TMimeQPHeaderEncoder>(X, sep, std::move(TranslatedText), std::move(Text));
      // The 3 extra bytes favour Q, and so does a tie. Six KOI8-R letters give 12 against 18 and
      // go to base64; one accented Latin-1 letter gives 5 against 3 and stays in Q.
      if (Base64Estimate(q->TranslatedText.size() + 3) < q->CalcLen(q->TranslatedText))
        return std::make_unique<TMimeBase64HeaderEncoder>(X, sep, std::move(q->TranslatedText),
                                                          std::move(q->Text));
      return q;
    }
  }
}

std::string TAbstractXLAT::EncodeHeader(std::u16string_view H, THeaderEncodingMode Encoding,
                                        std::string_view Separator) {
  // Codes 32 to 127 count as plain, so a tab forces encoding, and an empty text comes back empty
  // in each mode.
  bool plain = true;
  for (char16_t c : H)
    if (c < 32 || c > 127) {
      plain = false;
      break;
    }
  if (plain) return NarrowLowBytes(H);
  bool encodable = false;
  try {
    encodable = CanEncode(H, static_cast<int>(H.size()));
  } catch (const EIConvError &) {
    encodable = false;  // no tables for this charset: UTF-8 below
  }
  if (!encodable) {
    TAbstractXLAT *utf8 = GetXlatByName("utf-8");
    // Without this test the UTF-8 converter would call itself endlessly on text it can't encode.
    if (utf8 != this) return utf8->EncodeHeader(H, Encoding, Separator);
  }
  return CreateHeaderEncoder(Encoding, this, Separator, FromUnicode(H), std::u16string(H))->Encode();
}
