#pragma once
// The body of a message as a body editor hands it to composition: the text
// alternatives (plain text first, then HTML), already in their charset, and
// the pictures the HTML refers to. Each part can analyse its bytes and write
// itself as a MIME part: a text part as header and body lines, a picture as
// a base64 part. The editor window and the editor drivers share these records.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"
#include "foundation/streams.h"

class TAbstractXLAT;
class TUser;
class TEditContent;

// Values of a part, by identifier.
enum : std::int32_t {
  ecpFileName = 1,      // UTF-16: a picture's file name
  ecpContentType = 2,   // UTF-16: "text/plain", "text/html"; empty is "text/plain"
  ecpEncoding = 3,      // integer: name hash of the wanted transfer encoding
  ecpContentID = 4,     // UTF-16: a picture's Content-ID in angle brackets
  ecpIs8Bit = 5,        // Boolean results of Analyse
  ecpLongLine = 6,
  ecpTrailingBlank = 7,
  ecpFromLine = 8,
  ecpCharset = 9,       // 8-bit: the charset the text bytes are in
};

// The account value that asks every text part to state its charset.
constexpr std::int32_t kAlwaysStateCharset = 33238;

class TEditContentPart : public TDataContainer {
public:
  explicit TEditContentPart(bool AIsTranslatedByCharset = false);
  // A part holding the whole of Source from its start (empty for nullptr).
  static std::unique_ptr<TEditContentPart> CreateFromStream(TStream *Source, bool AIsTranslatedByCharset);
  ~TEditContentPart() override;
  const char *ClassName() const override { return "TEditContentPart"; }

  // Declared for nested content; no editor fills it.
  std::unique_ptr<TEditContent> SubParts;
  // The part's bytes: text in the part's charset, or a picture's file bytes.
  TMemoryStream fDataStream;
  // The text held characters outside 7-bit ASCII and went through a charset table.
  bool IsTranslatedByCharset = false;
  // The bytes are in their final charset already.
  bool DontXLAT = false;
  // The drivers' name of IsTranslatedByCharset.
  bool IsEncoded() const { return IsTranslatedByCharset; }

  // Translated, or any byte outside LF, FF, CR, ESC and 32..127 (a tab counts as outside).
  bool Is8Bit();
  // The content type is empty or "text/plain".
  virtual bool IsPlain();
  // Runs the text analysis (line limit 76 for signing or encrypting, else
  // 1000), stores values 5 to 8 and answers whether any of them is set.
  bool Analyse(bool ForSignOrCrypt);
  // Writes a whole picture part (header and base64 body, CR LF lines) to Target.
  void SaveMimePart(TStream &Target, bool IsInline, TAbstractXLAT *Table = nullptr);
  // Appends a text part (header lines, an empty line, body lines) to Lines.
  void AddToStrings(TAnsiStringList &Lines, bool ForceB8, bool ForSignOrCrypt, TUser *Account,
                    TAbstractXLAT *Table = nullptr);

  // The same, with the account's settings given directly (8-bit encoding and
  // the always-state-charset switch).
  void AddToStringsWith(TAnsiStringList &Lines, bool ForceB8, bool ForSignOrCrypt, int EightBitEncode,
                        bool AlwaysCharset, TAbstractXLAT *Table);
};

class TEditContent : public TDataContainer {
public:
  ~TEditContent() override;
  const char *ClassName() const override { return "TEditContent"; }
  std::vector<std::unique_ptr<TEditContentPart>> Text;
  std::vector<std::unique_ptr<TEditContentPart>> AddOns;
  // The first non-empty charset (value 9) of the text parts, or empty.
  std::string FindCharset();
};
