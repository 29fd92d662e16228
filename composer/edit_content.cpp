/*
 * Turns the parts of an edited message into MIME text. A text part's bytes are analysed first, and
 * the findings together with the caller's wishes decide the transfer encoding before header and
 * body lines are appended to a list; a picture goes straight to a stream as base64. The methods
 * share one data stream and its position, so those that read through it rewind before reading and
 * leave it at the start for the next.
 */
#include "composer/edit_content.h"

#include "foundation/content_types.h"
#include "platform/utf.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachments.h"
#include "msgformat/charset_converters.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mime_coders.h"

namespace {

// Strips blanks and control characters at both ends; a text of nothing else becomes empty. The
// cast to unsigned keeps bytes from 128 up from comparing as negative and being cut off.
std::string Trimmed(const std::string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

// Changes ASCII letters only, so the bytes of UTF-8 sequences pass through untouched and no locale
// matters.
std::string Upper(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

TEditContentPart::TEditContentPart(bool AIsTranslatedByCharset) : IsTranslatedByCharset(AIsTranslatedByCharset) {}

// Defined here, where TEditContent is a complete type, because destroying SubParts needs its full
// definition.
TEditContentPart::~TEditContentPart() = default;

std::unique_ptr<TEditContentPart> TEditContentPart::CreateFromStream(TStream *Source, bool AIsTranslatedByCharset) {
  auto part = std::make_unique<TEditContentPart>(AIsTranslatedByCharset);
  if (Source) part->fDataStream.CopyFrom(*Source, 0);
  part->fDataStream.SetPosition(0);
  return part;
}

// Looks at the bytes themselves, not at the stored ecpIs8Bit, so it needs no earlier Analyse. An
// empty part that was not translated answers false.
bool TEditContentPart::Is8Bit() {
  if (IsTranslatedByCharset) return true;
  for (char ch : fDataStream.DataString()) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 10 || b == 12 || b == 13 || b == 27 || (b >= 32 && b <= 127)) continue;
    return true;
  }
  return false;
}

bool TEditContentPart::IsPlain() {
  // Case and outer blanks do not matter, but a type with parameters, such as "text/plain;
  // format=flowed", does not count as plain.
  const std::string type = Upper(Trimmed(Utf16ToUtf8(GetWStr(ecpContentType))));
  return type.empty() || type == "TEXT/PLAIN";
}

bool TEditContentPart::Analyse(bool ForSignOrCrypt) {
  fDataStream.SetPosition(0);
  const std::uint32_t flags = AnalyzeTextStream(fDataStream, ForSignOrCrypt ? 76 : 1000);
  fDataStream.SetPosition(0);
  // A translated text counts as 8-bit even if its bytes are all 7-bit, as with ISO-2022-JP.
  const bool eight = (flags & atsEightBit) || IsTranslatedByCharset;
  SetBool(ecpIs8Bit, eight);
  SetBool(ecpLongLine, flags & atsLongLine);
  SetBool(ecpTrailingBlank, flags & atsTrailingBlank);
  SetBool(ecpFromLine, flags & atsFromLine);
  return eight || (flags & (atsLongLine | atsTrailingBlank | atsFromLine));
}

// Without an account the text is written with no 8-bit encoding preference and no demand to state
// the charset.
void TEditContentPart::AddToStrings(TAnsiStringList &Lines, bool ForceB8, bool ForSignOrCrypt, TUser *Account,
                                    TAbstractXLAT *Table) {
  int eight = u8eNone;
  bool always = false;
  if (Account) {
    TAccountSettings S(*Account);
    eight = S.Get_8BitEncode();
    always = Account->GetBool(kAlwaysStateCharset);
  }
  AddToStringsWith(Lines, ForceB8, ForSignOrCrypt, eight, always, Table);
}

void TEditContentPart::AddToStringsWith(TAnsiStringList &Lines, bool ForceB8, bool ForSignOrCrypt,
                                        int EightBitEncode, bool AlwaysCharset, TAbstractXLAT *Table) {
  fDataStream.SetPosition(0);
  const std::uint32_t flags = AnalyzeTextStream(fDataStream, ForSignOrCrypt ? 76 : 1000);
  fDataStream.SetPosition(0);
  // These findings force an encoding whatever the setting says. When signing or encrypting, 8-bit
  // bytes and trailing blanks count too, since a mail server that altered them on the way would
  // break the signature.
  const bool mustEncode = (flags & (atsLongLine | atsFromLine)) ||
                          (ForSignOrCrypt && (flags & (atsEightBit | atsTrailingBlank))) ||
                          !(flags & atsPlainText);
  const bool is8 = mustEncode || (flags & atsEightBit);

  std::string encoding = "7bit";
  std::string body = fDataStream.DataString();
  if (is8 || ForceB8) {
    // With u8eNone a forced encoding ends up as quoted-printable, as only u8eBase64 selects
    // base64. A byte of 0xE9 in an otherwise harmless text thus goes out as 8bit under u8eNone,
    // but as quoted-printable when signing.
    if (EightBitEncode != u8eNone || mustEncode) {
      TMemoryStream out;
      if (EightBitEncode == u8eBase64) {
        encoding = "base64";
        Base64Coder().EncodeStream(fDataStream, out, true);
      } else {
        encoding = "quoted-printable";
        EncodeQuotedPrintableStream(fDataStream, out, false);
      }
      body = out.DataString();
    } else {
      // ForceB8 alone leads here with pure ASCII bytes too, and these keep the label 7bit.
      encoding = (flags & atsEightBit) ? "8bit" : "7bit";
    }
  }
  fDataStream.SetPosition(0);

  std::string type = Utf16ToUtf8(GetWStr(ecpContentType));
  if (type.empty()) type = "text/plain";
  std::string header = "Content-Type: " + type;
  if (ForceB8 || AlwaysCharset) {
    // Without a table there is no name to state, and the parameter is left out.
    if (Table) {
      std::string name = Table->Charset;
      // An unquoted parameter value would end at the blank.
      if (name.find(' ') != std::string::npos) name = "\"" + name + "\"";
      header += "; charset=" + name;
    }
  } else {
    header += "; charset=us-ascii";
  }
  Lines.Add(header);
  Lines.Add("Content-Transfer-Encoding: " + encoding);
  Lines.Add("");
  TAnsiStringList bodyLines;
  bodyLines.SetText(body);
  for (int i = 0; i < bodyLines.GetCount(); ++i) Lines.Add(bodyLines.Get(i));
}

void TEditContentPart::SaveMimePart(TStream &Target, bool IsInline, TAbstractXLAT *Table) {
  const std::u16string fileName = GetWStr(ecpFileName);
  std::string head;
  if (fileName.empty()) {
    head = "Content-Type: application/octet-stream\r\n";
  } else {
    // The name's bytes and the charset label passed on below must agree: both come from Table, or
    // both are UTF-8.
    std::string bytes = Table ? Table->FromUnicode(fileName) : Utf16ToUtf8(fileName);
    std::string value;
    EncodeParamValue(bytes, Table ? std::string_view(Table->Charset) : std::string_view("utf-8"), false, false,
                     false, value);
    // The type follows from the file name; ecpContentType is not consulted. The blank before
    // "name" makes that line a continuation of the header.
    head = "Content-Type: " + Utf16ToUtf8(GetFileContentType(fileName)) + ";\r\n name=" + value + "\r\n";
  }
  if (IsInline) head += "Content-Disposition: inline\r\n";
  head += "Content-Transfer-Encoding: base64\r\n";
  const std::u16string cid = GetWStr(ecpContentID);
  // The value already carries its angle brackets and is written as it stands.
  if (!cid.empty()) head += "Content-ID: " + Utf16ToUtf8(cid) + "\r\n";
  head += "\r\n";
  Target.WriteString(head);
  fDataStream.SetPosition(0);
  Base64Coder().EncodeStream(fDataStream, Target, true);
  fDataStream.SetPosition(0);
}

TEditContent::~TEditContent() {
  // Releases the texts before the pictures; left to member destruction, the order would be the
  // reverse.
  Text.clear();
  AddOns.clear();
}

std::string TEditContent::FindCharset() {
  // Text parts are asked in their order, so a plain text's charset wins over that of the HTML
  // after it. Pictures are not asked.
  for (auto &part : Text) {
    const std::string cs = part->GetAStr(ecpCharset);
    if (!cs.empty()) return cs;
  }
  return {};
}
