/*
 * Turns an RTF document into an HTML page in one pass over its bytes. Run splits the input into
 * braces, control words and text; the state of the current group decides whether text goes to the
 * body, a font or colour table, a picture, or nowhere. Body bytes gather in fBytes until
 * FlushBytes converts them with their code page and Emit writes them into a span of the current
 * format. Because Emit uses the format in force at that moment, pending bytes have to be flushed
 * before the format or the group changes.
 */
#include "viewer/parts/rtf_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "foundation/charsets.h"
#include "platform/utf.h"

namespace {

// Where the text of a group goes.
enum class TDest { Text, Skip, FontTable, ColorTable, Picture };

// Emit compares it as a whole to decide whether the open span still fits. Font -1 stands for the
// document's default font, colour 0 for no colour.
struct TCharFormat {
  bool Bold = false, Italic = false, Underline = false;
  int Font = -1, Color = 0;
  bool operator==(const TCharFormat &) const = default;
};

// What an opening brace saves and the closing one restores. An inner group starts with a copy of
// the outer state, so everything nested in a skipped destination is skipped as well.
struct TGroupState {
  TCharFormat Fmt;
  int Uc = 1;
  TDest Dest = TDest::Text;
};

struct TFont {
  std::string Name;
  int CodePage = 0;  // 0: the document's
};

// Destinations whose text is not part of the document.
bool IsSkippedDestination(std::string_view W) {
  static const char *const kSkip[] = {
      "stylesheet", "info",       "header",     "headerl",   "headerr",   "headerf",     "footer",
      "footerl",    "footerr",    "footerf",    "footnote",  "fldinst",   "objdata",     "nonshppict",
      "themedata",  "colorschememapping", "datastore", "latentstyles", "listtable", "listoverridetable",
      "rsidtbl",    "generator",  "xmlnstbl",   "filetbl",   "revtbl",    "pgdsctbl",    "userprops",
      "template",   "annotation", "atnid",      "atnauthor", "xe",        "tc",          "txe",
      "falt",       "panose",     "pntext",     "pntxta",    "pntxtb",    "objclass",    "objname",
      "bkmkstart",  "bkmkend",    "comment",    "company",   "operator",  "title",       "subject",
      "author",     "keywords",   "doccomm",    "mmathPr",   "shpinst",   "sp",          "sn",
      "sv",         "fontemb",    "fontfile",   "blipuid",   "picprop",   "private"};
  for (const char *S : kSkip)
    if (W == S) return true;
  return false;
}

// The Windows code page of a font's character set number; 0 for the document's.
int CharsetCodePage(int Charset) {
  switch (Charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 850;
    default: return 0;
  }
}

// Gathers plain characters and converts them in one call; a sign with a meaning in HTML first
// flushes what came before it, which keeps the order.
void AppendEscaped(std::string &Out, std::u16string_view Text) {
  std::u16string Plain;
  auto Flush = [&] {
    Out += Utf16ToUtf8(Plain);
    Plain.clear();
  };
  for (char16_t c : Text) {
    switch (c) {
      case u'<': Flush(); Out += "&lt;"; break;
      case u'>': Flush(); Out += "&gt;"; break;
      case u'&': Flush(); Out += "&amp;"; break;
      case u'"': Flush(); Out += "&quot;"; break;
      default: Plain += c;
    }
  }
  Flush();
}

std::string Base64(const std::string &Data) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  Out.reserve((Data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < Data.size(); i += 3) {
    const std::uint32_t V = (static_cast<std::uint8_t>(Data[i]) << 16) | (static_cast<std::uint8_t>(Data[i + 1]) << 8) |
                            static_cast<std::uint8_t>(Data[i + 2]);
    for (int s : {18, 12, 6, 0}) Out += kAlphabet[(V >> s) & 63];
  }
  // One leftover byte gives two characters and two equals signs, two bytes give three and one: a
  // lone M (0x4D) splits into 19 and 16, so TQ==.
  if (i < Data.size()) {
    std::uint32_t V = static_cast<std::uint8_t>(Data[i]) << 16;
    if (i + 1 < Data.size()) V |= static_cast<std::uint8_t>(Data[i + 1]) << 8;
    Out += kAlphabet[(V >> 18) & 63];
    Out += kAlphabet[(V >> 12) & 63];
    Out += i + 1 < Data.size() ? kAlphabet[(V >> 6) & 63] : '=';
    Out += '=';
  }
  return Out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Font names are cut to this length: every run of text repeats its font's name.
constexpr std::size_t kMaxFontName = 64;

// One object serves one Run, since position, fonts and group stack are not reset. It keeps a
// reference to the source, which must outlive it.
class TRtfReader {
public:
  explicit TRtfReader(const std::string &Src) : fSrc(Src) {}

  bool Run(std::string &Html, std::string &Error) {
    if (!LooksLikeRtf(fSrc)) return Fail(Error, "not an RTF document");
    fBody.clear();
    while (fPos < fSrc.size()) {
      const char c = fSrc[fPos++];
      if (c == '{') {
        FlushBytes();
        fSkip = 0;
        if (static_cast<int>(fStack.size()) >= kMaxRtfGroupDepth) return Fail(Error, "groups nested too deeply");
        fStack.push_back(fState);
        fGroupStarted = true;
      } else if (c == '}') {
        // The pending bytes have to go out while the group's own format is still in fState; after
        // EndGroup they would take the outer one.
        FlushBytes();
        fSkip = 0;
        if (fStack.empty()) break;  // the document's own group closed: the rest is not read
        EndGroup();
      } else if (c == '\\') {
        fKeepGroupStart = false;
        if (!ControlWord(Error)) return false;
        // A destination word counts only straight after the opening brace. Text or a control word
        // ends that position, except a \* that asks to keep it; line breaks leave it alone.
        fGroupStarted = fKeepGroupStart;
      } else if (c == '\r' || c == '\n') {
        continue;
      } else {
        fGroupStarted = false;
        TextByte(c);
      }
    }
    // The data may end with groups still open: gathered text is written all the same, but a
    // picture whose group never closed is left out, as EndGroup did not run for it.
    FlushBytes();
    CloseSpan();
    Html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>" + fBody +
           "</body></html>";
    return true;
  }

private:
  bool Fail(std::string &Error, const char *Why) {
    Error = Why;
    return false;
  }

  void EndGroup() {
    // The inner state is still needed after the pop. Leaving the font table finishes an entry that
    // had no semicolon, and leaving a picture writes it into the outer group. Comparing with the
    // outer destination keeps groups nested inside the table or picture from setting this off.
    const TGroupState Inner = fState;
    fState = fStack.back();
    fStack.pop_back();
    if (Inner.Dest == TDest::FontTable && fState.Dest != TDest::FontTable) EndFontEntry();
    if (Inner.Dest == TDest::Picture && fState.Dest != TDest::Picture) EndPicture();
  }

  // Reads a control word or symbol after its backslash.
  bool ControlWord(std::string &Error) {
    if (fPos >= fSrc.size()) return true;
    const char c = fSrc[fPos];
    if (!IsLetter(c)) {
      ++fPos;
      return ControlSymbol(c);
    }
    std::string Word;
    while (fPos < fSrc.size() && IsLetter(fSrc[fPos]) && Word.size() < 32) Word += fSrc[fPos++];
    while (fPos < fSrc.size() && IsLetter(fSrc[fPos])) ++fPos;  // an overlong word is cut
    bool HasParam = false, Negative = false;
    std::int64_t Param = 0;
    // A minus belongs to the number only when a digit follows; otherwise it is left to be read as
    // text.
    if (fPos < fSrc.size() && fSrc[fPos] == '-' && fPos + 1 < fSrc.size() && IsDigit(fSrc[fPos + 1])) {
      Negative = true;
      ++fPos;
    }
    while (fPos < fSrc.size() && IsDigit(fSrc[fPos])) {
      HasParam = true;
      // Bounded: a longer number stays above every length the data can hold.
      if (Param < (std::int64_t{1} << 40)) Param = Param * 10 + (fSrc[fPos] - '0');
      ++fPos;
    }
    if (Negative) Param = -Param;
    // One blank after the word is its delimiter and not text; a second one is text.
    if (fPos < fSrc.size() && fSrc[fPos] == ' ') ++fPos;
    // \bin is handled ahead of Apply, even in skipped destinations, because its raw bytes may hold
    // braces and backslashes that must not be parsed.
    return Word == "bin" ? Binary(HasParam ? Param : 0, Error) : Apply(Word, HasParam, Param);
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool ControlSymbol(char c) {
    switch (c) {
      case '\'': {
        int Hi = fPos < fSrc.size() ? HexValue(fSrc[fPos]) : -1;
        int Lo = fPos + 1 < fSrc.size() ? HexValue(fSrc[fPos + 1]) : -1;
        // Without two hex digits only the backslash and the quote are used up; what follows is
        // read on as ordinary input.
        if (Hi < 0 || Lo < 0) return true;
        fPos += 2;
        TextByte(static_cast<char>(Hi * 16 + Lo), true);
        return true;
      }
      case '*':
        if (fGroupStarted) {
          // An ignorable destination: skipped unless it is a picture holder we read.
          std::size_t P = fPos;
          // Looks ahead without moving fPos, so the word is read again in the normal way. After
          // shppict the destination stays as it is, and the \pict group inside can be read.
          if (P < fSrc.size() && fSrc[P] == '\\') ++P;
          std::string Word;
          while (P < fSrc.size() && IsLetter(fSrc[P])) Word += fSrc[P++];
          if (Word != "shppict") fState.Dest = TDest::Skip;
          fKeepGroupStart = true;
        }
        return true;
      case '~': return Char(u'\u00A0');
      case '_': return Char(u'\u2011');
      case '-': return SkipOne();
      case '\\': case '{': case '}': TextByte(c); return true;
      case '\r': case '\n': return Break("<br>\n");
      case '\t': return Char(u'\t');
      default: return SkipOne();
    }
  }

  // A control word that stands for no character still uses up one character of a \u replacement.
  bool SkipOne() {
    if (fSkip > 0) --fSkip;
    return true;
  }

  bool Binary(std::int64_t Length, std::string &Error) {
    // The length is compared with what is left before it is added to fPos, so the position cannot
    // run past the end.
    if (Length < 0 || Length > static_cast<std::int64_t>(fSrc.size() - fPos)) return Fail(Error, "\\bin length beyond the data");
    if (fState.Dest == TDest::Picture && fPict.size() + static_cast<std::size_t>(Length) <= kMaxRtfPictureBytes)
      fPict.append(fSrc, fPos, static_cast<std::size_t>(Length));
    fPos += static_cast<std::size_t>(Length);
    return true;
  }

  bool Apply(const std::string &W, bool HasParam, std::int64_t P) {
    // Clamped first, since Param can be far larger than an int holds.
    const int N = static_cast<int>(P < -100000000 ? -100000000 : P > 100000000 ? 100000000 : P);
    // A switch such as \b turns on without a number or with a nonzero one; \b0 turns it off.
    const bool On = !HasParam || N != 0;
    // Destinations.
    if (fGroupStarted || fState.Dest == TDest::Skip) {
      if (fState.Dest == TDest::Skip) return true;
      if (W == "fonttbl") return SetDest(TDest::FontTable);
      if (W == "colortbl") return SetDest(TDest::ColorTable);
      if (W == "pict") {
        fPict.clear();
        fPictHex = -1;
        fPictKind = 0;
        fPictW = fPictH = 0;
        return SetDest(TDest::Picture);
      }
      if (IsSkippedDestination(W)) return SetDest(TDest::Skip);
    }
    // Red goes into the lowest byte and blue into the third: \red255\green128\blue0 gives
    // 0x0080FF, which OpenSpan writes as #ff8000.
    if (fState.Dest == TDest::ColorTable) {
      if (W == "red") fColor = (fColor & 0xFFFF00) | (N & 0xFF), fColorSet = true;
      else if (W == "green") fColor = (fColor & 0xFF00FF) | ((N & 0xFF) << 8), fColorSet = true;
      else if (W == "blue") fColor = (fColor & 0x00FFFF) | ((N & 0xFF) << 16), fColorSet = true;
      return true;
    }
    if (fState.Dest == TDest::FontTable) {
      if (W == "f") {
        // A new number also closes the entry before it when that one had no semicolon.
        EndFontEntry();
        fFontNum = N;
      } else if (W == "fcharset") {
        fFontCp = CharsetCodePage(N);
      } else if (W == "cpg") {
        fFontCp = N;
      }
      return true;
    }
    if (fState.Dest == TDest::Picture) {
      if (W == "pngblip") fPictKind = 1;
      else if (W == "jpegblip") fPictKind = 2;
      else if (W == "picwgoal") fPictW = N;
      else if (W == "pichgoal") fPictH = N;
      return true;
    }
    if (W == "ansicpg") {
      FlushBytes();
      if (N > 0) fDocCp = N;
      return true;
    }
    if (W == "u") {
      FlushBytes();
      // Writers give the number as signed 16 bits: -3913 stands for 61623.
      Char(static_cast<char16_t>(N < 0 ? N + 65536 : N));
      fSkip = fState.Uc;
      return true;
    }
    if (fSkip > 0) {
      --fSkip;
      return true;
    }
    if (W == "uc") fState.Uc = N < 0 ? 0 : N > 10 ? 10 : N;
    else if (W == "b") SetFmt([&](TCharFormat &F) { F.Bold = On; });
    else if (W == "i") SetFmt([&](TCharFormat &F) { F.Italic = On; });
    else if (W == "ul") SetFmt([&](TCharFormat &F) { F.Underline = On; });
    else if (W == "ulnone") SetFmt([&](TCharFormat &F) { F.Underline = false; });
    else if (W == "f") SetFmt([&](TCharFormat &F) { F.Font = N; });
    else if (W == "cf") SetFmt([&](TCharFormat &F) { F.Color = N; });
    else if (W == "plain") SetFmt([&](TCharFormat &F) { F = TCharFormat{}; });
    else if (W == "deff") fDefFont = N;
    else if (W == "par" || W == "row") Break("<br>\n");
    else if (W == "line" || W == "sect" || W == "page") Break("<br>");
    else if (W == "tab" || W == "cell") Char(u'\t');
    else if (W == "emdash") Char(u'\u2014');
    else if (W == "endash") Char(u'\u2013');
    else if (W == "bullet") Char(u'\u2022');
    else if (W == "lquote") Char(u'\u2018');
    else if (W == "rquote") Char(u'\u2019');
    else if (W == "ldblquote") Char(u'\u201C');
    else if (W == "rdblquote") Char(u'\u201D');
    return true;
  }

  bool SetDest(TDest D) {
    FlushBytes();
    fState.Dest = D;
    if (D == TDest::FontTable) fFontNum = -1, fFontName.clear(), fFontCp = 0;
    if (D == TDest::ColorTable) fColor = 0, fColorSet = false;
    return true;
  }

  template <class F> void SetFmt(F Change) {
    // The gathered bytes belong to the old format, so they are written before Change runs.
    FlushBytes();
    Change(fState.Fmt);
  }

  // A byte of text: an escaped (\'hh) or raw byte in the current code page.
  void TextByte(char c, bool Escaped = false) {
    if (fSkip > 0) {
      --fSkip;
      return;
    }
    (void)Escaped;
    switch (fState.Dest) {
      case TDest::Skip: return;
      case TDest::FontTable:
        if (c == ';') EndFontEntry();
        else if (fFontName.size() < kMaxFontName) fFontName += c;
        return;
      case TDest::ColorTable:
        if (c == ';') {
          // An entry without components is stored as -1, so the numbers of later colours still
          // match: an empty entry followed by \red255 gives -1 and 255, and \cf1 is red.
          fColors.push_back(fColorSet ? static_cast<int>(fColor) : -1);
          fColor = 0;
          fColorSet = false;
        }
        return;
      case TDest::Picture:
        // Two hex digits make a byte, with the first waiting in fPictHex; blanks and other
        // characters are passed over. Growth stops one byte above the limit, which is how
        // EndPicture recognises a picture that is too large and drops it.
        if (const int H = HexValue(c); H >= 0 && fPict.size() < kMaxRtfPictureBytes + 1) {
          if (fPictHex < 0) {
            fPictHex = H;
          } else {
            fPict += static_cast<char>(fPictHex * 16 + H);
            fPictHex = -1;
          }
        }
        return;
      case TDest::Text:
        break;
    }
    const int Cp = CurrentCodePage();
    // Bytes are gathered instead of converted singly because a character may take two of them in
    // code pages such as 932. One conversion uses one code page, so a change of page starts a new
    // run.
    if (!fBytes.empty() && Cp != fBytesCp) FlushBytes();
    fBytesCp = Cp;
    fBytes += c;
  }

  int CurrentCodePage() {
    // The font's own code page wins; a font that is not in the table or has page 0 falls back to
    // the document's.
    const int F = fState.Fmt.Font >= 0 ? fState.Fmt.Font : fDefFont;
    if (auto It = fFonts.find(F); It != fFonts.end() && It->second.CodePage > 0) return It->second.CodePage;
    return fDocCp;
  }

  void FlushBytes() {
    if (fBytes.empty()) return;
    std::u16string W = CodePageToUnicode(fBytes, fBytesCp);
    fBytes.clear();
    Emit(W);
  }

  bool Char(char16_t c) {
    if (fState.Dest != TDest::Text) return true;
    // Bytes gathered so far stand before this character in the document, so they are written
    // first.
    FlushBytes();
    Emit(std::u16string(1, c));
    return true;
  }

  bool Break(const char *Html) {
    if (fState.Dest != TDest::Text) return true;
    FlushBytes();
    // The break stands outside any span; the next Emit opens a new one with the format then in
    // force.
    CloseSpan();
    fBody += Html;
    return true;
  }

  void Emit(const std::u16string &W) {
    if (W.empty()) return;
    if (!fSpanOpen || !(fSpanFmt == fState.Fmt)) OpenSpan();
    AppendEscaped(fBody, W);
  }

  void OpenSpan() {
    CloseSpan();
    const TCharFormat &F = fState.Fmt;
    std::string Style;
    if (F.Bold) Style += "font-weight:bold;";
    if (F.Italic) Style += "font-style:italic;";
    if (F.Underline) Style += "text-decoration:underline;";
    // The number comes from the document, so it is checked against the table. Colour 0, a number
    // past the end and an entry of -1 write no colour.
    if (F.Color > 0 && F.Color < static_cast<int>(fColors.size()) && fColors[F.Color] >= 0) {
      const int C = fColors[F.Color];
      char B[16];
      std::snprintf(B, sizeof B, "#%02x%02x%02x", C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
      Style += std::string("color:") + B + ";";
    }
    const int FontNum = F.Font >= 0 ? F.Font : fDefFont;
    if (auto It = fFonts.find(FontNum); It != fFonts.end() && !It->second.Name.empty())
      Style += "font-family:'" + It->second.Name + "';";
    fBody += Style.empty() ? "<span>" : "<span style=\"" + Style + "\">";
    fSpanOpen = true;
    fSpanFmt = F;
  }

  void CloseSpan() {
    if (!fSpanOpen) return;
    fBody += "</span>";
    fSpanOpen = false;
  }

  void EndFontEntry() {
    if (fFontNum >= 0) {
      TFont &F = fFonts[fFontNum];
      // Only letters, digits, blanks and a few signs: the name goes into a style attribute.
      std::string Name;
      for (char c : fFontName)
        if (IsLetter(c) || IsDigit(c) || c == ' ' || c == '-' || c == '_') Name += c;
      while (!Name.empty() && Name.back() == ' ') Name.pop_back();
      while (!Name.empty() && Name.front() == ' ') Name.erase(0, 1);
      F.Name = Name;
      F.CodePage = fFontCp;
    }
    // With the number back at -1 a further call stores nothing, so an entry ended by its semicolon
    // is not overwritten when the table's group closes.
    fFontNum = -1;
    fFontName.clear();
    fFontCp = 0;
  }

  void EndPicture() {
    // Kind 0 means that neither a PNG nor a JPEG word was seen; such a picture is not written.
    if (fPictKind == 0 || fPict.empty() || fPict.size() > kMaxRtfPictureBytes) return;
    if (fState.Dest != TDest::Text) return;
    CloseSpan();
    fBody += std::string("<img src=\"data:image/") + (fPictKind == 1 ? "png" : "jpeg") + ";base64," + Base64(fPict) + "\"";
    // The goal sizes are in twips: 15 to a pixel.
    if (fPictW > 0 && fPictH > 0)
      fBody += " width=\"" + std::to_string(fPictW / 15) + "\" height=\"" + std::to_string(fPictH / 15) + "\"";
    fBody += ">";
    fPict.clear();
  }

  const std::string &fSrc;
  std::size_t fPos = 0;
  std::vector<TGroupState> fStack;
  TGroupState fState;
  bool fGroupStarted = false;
  // A \* keeps the next control word in the place of the group's destination.
  bool fKeepGroupStart = false;
  int fSkip = 0;
  int fDocCp = 1252;
  int fDefFont = -1;
  std::string fBody;
  bool fSpanOpen = false;
  TCharFormat fSpanFmt;
  std::string fBytes;
  // The code page of the bytes in fBytes, kept with them because the current font's page may
  // differ by the time they are converted.
  int fBytesCp = 1252;
  std::map<int, TFont> fFonts;
  int fFontNum = -1, fFontCp = 0;
  std::string fFontName;
  // Indexed by the \cf number; -1 marks an entry without components.
  std::vector<int> fColors;
  std::uint32_t fColor = 0;
  bool fColorSet = false;
  std::string fPict;
  // fPictHex is -1 while no half byte waits. fPictKind is 1 for PNG and 2 for JPEG, and the two
  // sizes are in twips.
  int fPictHex = -1, fPictKind = 0, fPictW = 0, fPictH = 0;
};

}  // namespace

bool LooksLikeRtf(const std::string &Data) {
  std::size_t i = 0;
  while (i < Data.size() && (Data[i] == ' ' || Data[i] == '\t' || Data[i] == '\r' || Data[i] == '\n')) ++i;
  // Comparing from the very end of the data is allowed, so empty or blank input simply gives
  // false. Anything but white space in front, such as a byte order mark, gives false too.
  return Data.compare(i, 5, "{\\rtf") == 0;
}

bool RtfToHtml(const std::string &Rtf, std::string &Html, std::string *Error) {
  // Html is emptied before the source is read, so the two must not be the same string. After a
  // failure it is empty again and the reason goes to Error when one is given; success leaves Error
  // untouched.
  Html.clear();
  std::string Why;
  TRtfReader R(Rtf);
  if (R.Run(Html, Why)) return true;
  Html.clear();
  if (Error) *Error = Why;
  return false;
}
