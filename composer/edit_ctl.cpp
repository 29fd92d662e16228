/*
 * Chooses a charset for message text, turns a plain-text body into a content part, and supplies
 * the shared behaviour of the body editor adapters. Detection looks at headers and body together,
 * so the adapter caches the header text and puts it in front of the body before asking. Building a
 * part either copies ASCII straight through or converts with one table, and raises an exception
 * carrying a recommended charset when that table cannot cover the text. The adapter reaches the
 * window solely through its host pointer ME.
 */
#include "composer/edit_ctl.h"

#include "foundation/data_container.h"
#include "msgformat/best_charset.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"

namespace {

// Works on UTF-16 units, so both halves of a surrogate pair count as non-ASCII too.
bool HasNonAscii(std::u16string_view S) {
  for (char16_t c : S)
    if (c > 127) return true;
  return false;
}

bool IsKana(char16_t c) {
  return (c >= 0x3041 && c <= 0x3094) || (c >= 0x309B && c <= 0x309E) || (c >= 0x30A1 && c <= 0x30FE);
}

// Covers ideographs that fit in one UTF-16 unit. Those stored as surrogate pairs do not match and
// leave the language choice unaffected.
bool IsCjkIdeograph(char16_t c) { return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFAFF); }

// The name when that converter exists and can write all of S.
bool CanWriteAll(const char *Name, std::u16string_view S) {
  // The lookup can answer with the default table instead of a matching one, so that table is
  // treated as "no such converter" here.
  TAbstractXLAT *x = GetXlatByName(Name);
  return x && x != XlatTables().DefaultXlat() && x->CanEncode(S, static_cast<int>(S.size()));
}

}  // namespace

std::string AutoDetectCharset(std::u16string_view HeadersAndText, int InterfaceLanguage, int UserPrimaryLanguage) {
  std::int64_t codePage = 0;
  std::string name;
  bool decided = false;
  // A decided result ends the matter; the East Asian rules below are a fallback for undecided
  // text.
  DetectTextCharset(HeadersAndText, codePage, name, decided);
  if (decided) return name;
  bool japanese = false, chinese = false;
  // Kana settles on Japanese by itself, while ideographs need one of the language numbers. With
  // both numbers 0, text made of ideographs alone sets neither flag and ends as utf-8.
  for (char16_t c : HeadersAndText) {
    if (IsKana(c)) {
      japanese = true;
    } else if (IsCjkIdeograph(c)) {
      if (InterfaceLanguage == 39 || UserPrimaryLanguage == 17)
        japanese = true;
      else if (InterfaceLanguage == 18 || InterfaceLanguage == 29 || UserPrimaryLanguage == 4)
        chinese = true;
    }
  }
  if (japanese && CanWriteAll("iso-2022-jp", HeadersAndText)) return "iso-2022-jp";
  // Japanese excludes Chinese: if kana was seen but iso-2022-jp cannot write the text, the result
  // is utf-8 and iso-2022-cn is not tried.
  if (!japanese && chinese && CanWriteAll("iso-2022-cn", HeadersAndText)) return "iso-2022-cn";
  return "utf-8";
}

// Copies the text without its marks while counting lines and columns from 0, so the position
// refers to the cleaned text. Columns are UTF-16 units.
bool TakeCaretMarks(std::u16string &Text, int &Line, int &Column) {
  Line = Column = 0;
  bool found = false;
  std::u16string out;
  out.reserve(Text.size());
  int line = 0, column = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == 1) {
      found = true;
      // Each later mark overwrites the position, which is how the last one wins.
      Line = line;
      Column = column;
      continue;
    }
    out.push_back(c);
    if (c == u'\r' || c == u'\n') {
      // CR LF and LF CR end one line.
      if (i + 1 < Text.size() && (Text[i + 1] == u'\r' || Text[i + 1] == u'\n') && Text[i + 1] != c)
        out.push_back(Text[++i]);
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  Text = std::move(out);
  return found;
}

std::unique_ptr<TEditContentPart> MakePlainTextPart(const std::u16string &Headers, const std::u16string &Text,
                                                    TAbstractXLAT *Chosen,
                                                    const std::function<std::string()> &Detect) {
  // Headers take part in the ASCII test and the encodability test because one charset has to serve
  // both, but only Text is written to the part.
  const std::u16string all = Headers + Text;
  std::string bytes;
  TAbstractXLAT *table = nullptr;
  const bool translated = HasNonAscii(all);
  if (!translated) {
    bytes.reserve(Text.size());
    for (char16_t c : Text) bytes.push_back(static_cast<char>(c));
  } else {
    table = Chosen;
    if (!table) {
      // Detect runs only when it is needed: not for ASCII, and not when a chosen table can encode
      // everything.
      table = GetXlatByName(Detect());
      if (table == XlatTables().DefaultXlat()) table = nullptr;
    }
    // Checked before converting, so text the table cannot represent raises the exception instead
    // of reaching FromUnicode. A missing table is reported as "Auto".
    if (!table || !table->CanEncode(all, static_cast<int>(all.size()))) {
      const std::string recommended = Detect();
      const std::u16string current = table ? table->DisplayName() : std::u16string(u"Auto");
      throw ECannotEncodeEx(u"The message characters that cannot be encoded using currently selected \"" + current +
                                u"\" character set. Please use \"" + Utf8ToUtf16(recommended) + u"\".",
                            recommended);
    }
    bytes = table->FromUnicode(Text);
  }
  auto part = std::make_unique<TEditContentPart>(translated);
  part->fDataStream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // ASCII bodies never get a table, so their charset stays unset even if the user chose one.
  if (table) part->SetAStr(ecpCharset, table->Charset);
  return part;
}

void TEditCtl::Activated() {
  // Each row ties one feature to the window properties that depend on it. A property belongs in
  // one row only, or a later row would override an earlier one.
  static const struct {
    TSupportFeature Feature;
    std::initializer_list<const char16_t *> Props;
  } kTable[] = {
      {sfSupportedBlockTypes, {u"msbBlockType"}},
      {sfPasteFormatted, {u"PasteFormat"}},
      {sfRedo, {u"Redo"}},
      {sfFont, {u"TextStyle", u"FontNameN", u"FontSizeS", u"Bold", u"Italic", u"Underline", u"TextColor", u"BkColor"}},
      {sfHTMLObjects,
       {u"TextImage", u"AddLink", u"AddHrLine", u"DocBkg", u"ListNumbers", u"ListBullets", u"InsertTable", u"DelCol",
        u"DelRow", u"InsertColL", u"InsertColR", u"InsertRowD", u"InsertRowU", u"MergeCell", u"meHtmlTableProp",
        u"PasteNoFormat"}},
      {sfHTMLAlign, {u"HtmlAlign"}},
      {sfWrap, {u"TextAlign", u"AutoWrap", u"WrapJustify"}},
      {sfFormat, {u"AutoFormat"}},
  };
  for (const auto &row : kTable) {
    // Properties are switched off as well as on, so whatever the previously active adapter enabled
    // does not linger.
    const bool on = SupportFeature(row.Feature);
    for (const char16_t *p : row.Props) ME->EnableProperty(p, on);
  }
  ME->EnableProperty(u"InsSmile", ME->HaveEmoticons());
}

void TEditCtl::SetTemplate(TDataContainer &Template) {
  // Value 271: the template's expanded text.
  SetTextW(Template.GetWStr(271), SupportsHTML());
}

void TEditCtl::ProcessCommand(TEditorCtlCommand Cmd) {
  // Other commands are ignored here; an adapter that overrides this must call the base to keep
  // date and time insertion.
  if (Cmd == ecmInsertDate || Cmd == ecmInsertTime) InsertTextW(ME->NowText(Cmd == ecmInsertDate));
}

void TEditCtl::ReplaceSpellWordWith(const std::u16string &Word) {
  // The deletion comes first, so the new word goes in where the old one stood.
  DeleteCurrentWord(false);
  InsertTextW(Word);
}

std::u16string TEditCtl::HeadersText() {
  // The appended CR LF keeps the cached text non-empty even for blank headers, so empty reliably
  // means "not built". Header edits stay unseen until ResetHeadersText is called.
  if (fHeadersText.empty()) fHeadersText = ME->HeaderGridText() + u"\r\n";
  return fHeadersText;
}

std::string TEditCtl::AutoDetectCharsetOfStringInContextofHeaders(std::u16string_view Text) {
  std::u16string all = HeadersText();
  all += Text;
  return AutoDetectCharset(all, ME->InterfaceLanguage(), ME->UserPrimaryLanguage());
}

std::u16string SpellLanguagesWithAny(const std::u16string &List) {
  return List.empty() ? std::u16string(u"_ANY_") : List + u",_ANY_";
}

// The index order must match EditorKindDefaultText, since the same kind number selects from both
// tables.
const char16_t *EditorKindTextName(int Kind) {
  static const char16_t *const kNames[] = {u"PlainTextDizezAd", u"PlaintextWindows", u"HTMLPlaintext", u"HTMLonly"};
  return Kind >= 0 && Kind <= 3 ? kNames[Kind] : u"Generic";
}

const char16_t *EditorKindDefaultText(int Kind) {
  static const char16_t *const kTexts[] = {u"Plain &Text (DizezAd)", u"Plain text (&Windows)", u"HTML/&Plain text",
                                           u"&HTML only"};
  return Kind >= 0 && Kind <= 3 ? kTexts[Kind] : u"Generic";
}

std::u16string TEditCtl::PlainBodyText() {
  std::unique_ptr<TMemoryStream> body = GetBodyW(false);
  std::u16string text;
  if (!body) return text;
  const std::string &b = body->DataString();
  text.reserve(b.size() / 2);
  // Joins byte pairs with the low byte first: E9 00 becomes U+00E9. The casts to unsigned char
  // prevent sign extension, which would turn that into FFE9. An odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < b.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8));
  return text;
}
