#pragma once
// Header word encoding: a UTF-16 header text becomes the 8-bit form that goes
// on the wire, unchanged when it is plain ASCII, otherwise converted into a
// charset and wrapped in RFC 2047 encoded words of at most 72 encoded
// characters each, joined by a separator that the caller gives.
// TAbstractXLAT::EncodeHeader is the entry; the encoder classes do the work.

#include <memory>
#include <string>
#include <string_view>

#include "msgformat/charset_converters.h"

enum THeaderEncodingMode : int {
  hemAuto,             // the shorter of base64 and Q
  hemQuotedPrintable,  // Q words
  hemBase64,           // B words
  hemConversionOnly,   // words that carry the converted bytes as they are
  hemNone,             // the converted bytes without words
};

// A transfer-encoding code, of attachments and of header values.
enum TEncodeType : int { etNone, etBase64, et7Bit, et8Bit, etQuoted, etUUcode };

// The longest encoded text of one word.
constexpr int kMaxEncodedWordText = 72;

// Writes the converted bytes as they are, in pieces joined by the separator.
class TMimeNoneHeaderEncoder : public TObject {
public:
  TMimeNoneHeaderEncoder(TAbstractXLAT *AX, std::string ASeparator, std::string ATranslatedText,
                         std::u16string AText);

  virtual char EncodeChar() { return 'Q'; }
  virtual std::string Prefix() { return std::string(); }
  virtual std::string Suffix() { return std::string(); }
  // The length S will have once encoded.
  virtual int CalcLen(std::string_view S) { return static_cast<int>(S.size()); }
  virtual std::string EncodeString(std::string_view S, int CLength);

  // The whole text as one word when it fits, else as words of whole
  // characters, each converted on its own.
  std::string Encode();

  TAbstractXLAT *X;
  std::u16string Text;
  std::string TranslatedText;
  std::string Separator;
};

// Encoded words that carry the bytes unchanged: "=?charset?Q?" ... "?=".
class TMimeHeaderEncoder : public TMimeNoneHeaderEncoder {
public:
  using TMimeNoneHeaderEncoder::TMimeNoneHeaderEncoder;
  std::string Prefix() override;
  std::string Suffix() override { return "?="; }
};

// Q words: "_" for a blank, "=XX" for specials, controls and 8-bit bytes.
class TMimeQPHeaderEncoder : public TMimeHeaderEncoder {
public:
  using TMimeHeaderEncoder::TMimeHeaderEncoder;
  int CalcLen(std::string_view S) override;
  std::string EncodeString(std::string_view S, int CLength) override;
};

// B words: base64 of the bytes.
class TMimeBase64HeaderEncoder : public TMimeHeaderEncoder {
public:
  using TMimeHeaderEncoder::TMimeHeaderEncoder;
  char EncodeChar() override { return 'B'; }
  int CalcLen(std::string_view S) override;
  std::string EncodeString(std::string_view S, int CLength) override;
};

// The encoder of a mode; hemAuto (and any unknown value) picks base64 when
// its estimate for the text is shorter than the Q length, else Q.
std::unique_ptr<TMimeNoneHeaderEncoder> CreateHeaderEncoder(THeaderEncodingMode Mode, TAbstractXLAT *X,
                                                            std::string_view Separator,
                                                            std::string TranslatedText, std::u16string Text);
