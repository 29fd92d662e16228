/*
 * Turns message text into HTML for the CSS viewer, from 8-bit lines, UTF-16 text or text/enriched
 * bytes. The two plain forms share one converter, a template over a small form type, which goes
 * through the lines once and keeps a state that decides which block is open. WriteHtmlStyleHead
 * has to run before it, since the classes the converter writes get their fonts and colours there.
 * The enriched converter works byte by byte, collects text until a tag is due, and puts its fonts
 * into style attributes instead.
 */
#include "render/view/plain_text_html.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/pref_viewer_pages.h"
#include "foundation/canvas.h"
#include "foundation/charsets.h"
#include "foundation/links.h"
#include "foundation/text_utils.h"
#include "templates/quoting.h"

namespace render {

namespace {

void Put(TStream &Stream, const std::string &S) { Stream.WriteString(S); }

// "#rrggbb" of a colour, system colours resolved first.
std::string ColourText(std::uint32_t Colour) {
  const TColor C = ColorToRGB(Colour);
  static const char kHex[] = "0123456789abcdef";
  std::string Out = "#";
  // Red is the low byte of a TColor, so the shifts 0, 8, 16 give the order rrggbb: a value of
  // 0x0000FF comes out as #ff0000.
  for (int Shift : {0, 8, 16}) {
    const unsigned B = (C >> Shift) & 0xFF;
    Out += kHex[B >> 4];
    Out += kHex[B & 15];
  }
  return Out;
}

// The declarations of a font style that close a rule.
std::string StyleText(std::uint32_t Style) {
  // The text ends with the closing brace, so the caller must have left its rule open and can add
  // no more declarations to it.
  std::string Out = "font-style: ";
  Out += (Style & fsItalic) ? "italic;" : "normal;";
  Out += "font-weight: ";
  Out += (Style & fsBold) ? "bold;" : "normal;";
  Out += "text-decoration: ";
  Out += (Style & fsUnderline) ? "underline }\r\n" : "none }\r\n";
  return Out;
}

std::string FontName(const TFontDesc &F) { return UnicodeToCodePage(F.Name, CP_ACP); }

// `{font-family:"NAME"; font-size: SIZEpt; color: COLOUR` of a rule.
std::string FontRule(const TFontDesc &Face, const TFontDesc &Size, const TFontDesc &Colour) {
  // The rule is left open; the caller ends it with a brace of its own or with StyleText.
  return "{font-family:\"" + FontName(Face) + "\"; font-size: " + std::to_string(Size.Size) +
         "pt; color: " + ColourText(Colour.Color);
}

// ---- The two forms of the converter: 8-bit lines and UTF-16 text.

struct TAnsiForm {
  using Str = std::string;
  using View = std::string_view;
  static constexpr bool Wide = false;
  // Goes through unsigned char because a signed char above 127 would widen to a huge number, and
  // the test for 0xA0 in IsSignature would never match.
  static unsigned Code(char C) { return static_cast<unsigned char>(C); }
  // The text the link detector reads.
  static std::string LinkText(View Line) { return LowerCaseAsciiA(Line); }
  static std::u16string ToWide(View Run) { return CodePageToUnicode(Run, CP_ACP); }
  static Str ExpandTabs(View Line) { return ExpandTabsA(Line, 8); }
  static Str QuotePrefix(View Line) { return GetQuotePrefixA(Line); }
  static std::string PrefixKey(const Str &Prefix) { return Prefix; }
};

struct TWideForm {
  using Str = std::u16string;
  using View = std::u16string_view;
  static constexpr bool Wide = true;
  static unsigned Code(char16_t C) { return C; }
  // WriteLinked uses positions in this text as positions in the line, so in both forms it must
  // have one byte for each character of the line.
  static std::string LinkText(View Line) { return NarrowToAsciiA(Line, ' '); }
  static std::u16string ToWide(View Run) { return std::u16string(Run); }
  static Str ExpandTabs(View Line) { return ExpandTabsW(Line, 8); }
  static Str QuotePrefix(View Line) { return GetQuotePrefix(Line); }
  static std::string PrefixKey(const Str &Prefix) { return UnicodeToCodePage(Prefix, CP_ACP); }
};

// A run of text with the five escapes; blanks alternate plain and "&nbsp;"
// inside the run and are "&nbsp;" at both of its ends. The UTF-16 form
// writes every character above 127 as a decimal reference.
template <class F> void EscapeRun(std::string &Out, typename F::View Run) {
  bool PrevPlainBlank = false;
  for (std::size_t i = 0; i < Run.size(); ++i) {
    const unsigned C = F::Code(Run[i]);
    if (C == ' ') {
      // A single blank between words stays plain, so lines can wrap there. Of three in a row
      // inside a run the middle one becomes &nbsp;, which keeps the width, since HTML folds
      // adjacent plain blanks into one.
      const bool Nbsp = i == 0 || i + 1 == Run.size() || PrevPlainBlank;
      Out += Nbsp ? "&nbsp;" : " ";
      PrevPlainBlank = !Nbsp;
      continue;
    }
    PrevPlainBlank = false;
    switch (C) {
      case '"': Out += "&quot;"; break;
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      default:
        if (F::Wide && C > 127)
          Out += "&#" + std::to_string(C) + ";";
        else
          Out += static_cast<char>(C);
    }
  }
}

template <class F> class TPlainConverter {
public:
  using Str = typename F::Str;
  using View = typename F::View;

  TPlainConverter(TStream &Stream, bool WithHeaders, bool AllHeaders)
      : fStream(Stream), fAllHeaders(AllHeaders), fState(WithHeaders || AllHeaders ? sHeader : sNormal) {}

  void Run(const std::vector<Str> &Lines) {
    if (fState == sHeader) Put(fStream, "<PRE class=\"RFCheader\">");
    const int Sig = SignatureLine(Lines);
    for (std::size_t i = 0; i < Lines.size(); ++i) {
      if (static_cast<int>(i) == Sig) {
        CloseBlock();
        Put(fStream, "<ADDRESS class=Addr>");
        fState = sSignature;
      }
      Line(F::ExpandTabs(Lines[i]), i == 0);
    }
    CloseBlock();
    if (fState == sSignature) Put(fStream, "</ADDRESS>");
    Put(fStream, "</BODY></HTML>");
  }

private:
  enum TState { sHeader, sNormal, sQuote, sSignature };

  static bool IsSignature(View L) {
    // The length is checked first, so short lines are not indexed past their end. Two hyphens need
    // a blank after them (0xA0 counts as one); a bare "--" is not a separator.
    if (L.size() == 3 && L[0] == '-' && L[1] == '-' && (F::Code(L[2]) == ' ' || F::Code(L[2]) == 0xA0)) return true;
    return L.size() == 4 && L[0] == '-' && L[1] == ' ' && L[2] == '-' && L[3] == '-';
  }
  // Only the last separator line of the text counts.
  static int SignatureLine(const std::vector<Str> &Lines) {
    for (int i = static_cast<int>(Lines.size()) - 1; i >= 0; --i)
      if (IsSignature(Lines[i])) return i;
    return -1;
  }

  // Closes the header block, the paragraph or the quotation (not the signature).
  void CloseBlock() {
    if (fState == sHeader)
      Put(fStream, "</PRE>");
    else if (fState == sNormal && fParagraphs > 0)
      Put(fStream, "</P>");
    else if (fState == sQuote)
      Put(fStream, "</QUOTES>");
  }

  void Line(const Str &L, bool First) {
    if (L.empty()) {
      fMid = false;
      if (fState == sQuote && !fPrefix.empty()) {
        // The paragraph opened here needs no counting: OpenQuote has left fParagraphs at 1, so
        // CloseBlock or the next quotation will write its end tag.
        Put(fStream, "</QUOTES><P class=norm><BR>");
        fPrefix.clear();
        fPrefixKey.clear();
        fState = sNormal;
      } else {
        if (!F::Wide && First) {
          Put(fStream, "<P class=norm>");
          ++fParagraphs;
        }
        Put(fStream, "<BR>");
      }
      // The first blank line ends the headers and what follows is body. With fAllHeaders set the
      // header state goes on past it, until a signature or the end of the text.
      if (fState == sHeader && !fAllHeaders) {
        Put(fStream, "</PRE>\r\n");
        fState = sNormal;
      }
      return;
    }
    switch (fState) {
      case sHeader: HeaderLine(L); break;
      case sNormal: {
        fMid = false;
        const Str P = F::QuotePrefix(L);
        if (P.empty()) {
          // One paragraph holds consecutive lines, parted by the breaks that WriteLinked adds.
          if (fParagraphs == 0) Put(fStream, "<P class=norm>");
          WriteLinked(L, false);
          ++fParagraphs;
        } else {
          if (fParagraphs > 0) Put(fStream, "</P>");
          fState = sQuote;
          OpenQuote(P, L);
        }
        break;
      }
      case sQuote: {
        fMid = false;
        const Str P = F::QuotePrefix(L);
        if (P.empty()) {
          Put(fStream, "</QUOTES><P class=norm>");
          WriteLinked(L, false);
          fParagraphs = 1;
          fState = sNormal;
        } else if (F::PrefixKey(P) != fPrefixKey) {
          // A change of prefix closes the box and opens a new one beside it instead of nesting:
          // ">" followed by ">>" gives an Odd box, then an Even one.
          Put(fStream, "</QUOTES>");
          OpenQuote(P, L);
        } else {
          // The box already carries the prefix, so it is cut off. substr throws when the start
          // lies past the end, hence the limit to the line's own length.
          WriteLinked(View(L).substr(std::min(P.size(), L.size())), false);
          ++fParagraphs;
        }
        break;
      }
      case sSignature: WriteLinked(L, false); break;
    }
  }

  void HeaderLine(const Str &L) {
    View Rest(L);
    // Line has dealt with empty lines, so L[0] exists. A line that starts with a blank continues
    // the field above: it has no name to set in bold and keeps fMid, so identifiers on the second
    // line of a long References field are still treated as such.
    if (F::Code(L[0]) != ' ') {
      const std::size_t Colon = L.find(static_cast<typename Str::value_type>(':'));
      if (Colon != Str::npos) {
        if constexpr (!F::Wide) {
          const std::string Name = UpperCaseAsciiA(TrimA(std::string_view(L).substr(0, Colon)));
          fMid = Name == "REFERENCES" || Name == "MESSAGE-ID" || Name == "IN-REPLY-TO";
        }
        std::string Out = "<B>";
        // The colon stays with the bold name: "Subject: hi" puts "Subject:" in bold and leaves "
        // hi" to WriteLinked, where the leading blank becomes &nbsp;.
        EscapeRun<F>(Out, Rest.substr(0, Colon + 1));
        Out += "</B>";
        Put(fStream, Out);
        Rest = Rest.substr(Colon + 1);
      }
    }
    WriteLinked(Rest, true);
  }

  // Opens a QUOTES box for the prefix, Odd or Even by its number of ">",
  // and writes the line without its prefix.
  void OpenQuote(const Str &Prefix, const Str &L) {
    fPrefix = Prefix;
    fPrefixKey = F::PrefixKey(Prefix);
    std::string Out = "<QUOTES PREFIX=\"";
    EscapeRun<F>(Out, Prefix);
    // Just the first unbroken row of ">" counts: "ab>> " is level 2 and Even, "> > " is level 1
    // and Odd. A prefix without any ">" is taken as level 1.
    std::size_t i = 0;
    while (i < Prefix.size() && Prefix[i] != '>') ++i;
    int Level = 0;
    while (i < Prefix.size() && Prefix[i] == '>') ++i, ++Level;
    if (Level == 0) Level = 1;
    Out += Level % 2 ? "\" class=Odd><SPAN class=QOdd>" : "\" class=Even><SPAN class=QEven>";
    Put(fStream, Out);
    WriteLinked(View(L).substr(std::min(Prefix.size(), L.size())), false);
    fParagraphs = 1;
  }

  // One line with its links; header lines end with CR LF, others with "<BR>".
  void WriteLinked(View L, bool Header) {
    std::string Out;
    const std::string Text = F::LinkText(L);
    std::vector<std::uint8_t> Marks(Text.size() + 1, 1);
    if (!MarkEmailAddresses(Text.c_str(), Marks.data())) {
      EscapeRun<F>(Out, L);
    } else {
      std::size_t i = 0;
      while (i < L.size()) {
        const bool Link = Marks[i] == kLinkMark;
        // Takes the longest stretch with equal marks, link or not. Runs are cut from L, not from
        // Text, so links keep their case and their non-ASCII characters. Each stretch is escaped
        // by itself, so a blank next to a link becomes &nbsp;.
        std::size_t j = i;
        while (j < L.size() && (Marks[j] == kLinkMark) == Link) ++j;
        const View Run = L.substr(i, j - i);
        if (Link) {
          Out += "<A class=HR HREF=\"" + Href(Run) + "\">";
          EscapeRun<F>(Out, Run);
          Out += "</A>";
        } else {
          EscapeRun<F>(Out, Run);
        }
        i = j;
      }
    }
    Out += Header ? "\r\n" : "<BR>\r\n";
    Put(fStream, Out);
  }

  // The link completed with its scheme ("mid:" for message identifiers),
  // in the ANSI code page with '"' and '&' escaped.
  std::string Href(View Run) {
    std::u16string U = F::ToWide(Run);
    AddUrlScheme(U, fMid);
    return HtmlEscapeA(UnicodeToCodePage(U, CP_ACP));
  }

  TStream &fStream;
  bool fAllHeaders;
  TState fState;
  Str fPrefix;
  std::string fPrefixKey;
  // Above 0 while a paragraph or a quotation box is open; the code tests only for zero or not.
  int fParagraphs = 0;
  bool fMid = false;
};

// ---- Enriched text

// Reads text/enriched one byte at a time and writes HTML.
class TEnrichedConverter {
public:
  TEnrichedConverter(TMemoryStream &Target, const TMsgViewerSettings &Settings)
      : fTarget(Target), fSettings(Settings) {}

  // At most one of the three flags is set at a time: after "<", inside a command, or after a CR.
  // They live in the object, so a tag or a CR LF pair may be split between two blocks of input.
  void Feed(char C) {
    if (fInCommand) {
      if (C == '>') {
        fInCommand = false;
        Command();
      } else if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '-' || C == '/') {
        fCommand += C;
      }
      return;
    }
    if (fAfterLess) {
      fAfterLess = false;
      if (C == '<') {
        Text('<');
        return;
      }
      fInCommand = true;
      fCommand.clear();
      // The byte that showed this to be a command is also its first character, so it is fed again;
      // fInCommand is now set, so the call goes one level deep.
      Feed(C);
      return;
    }
    if (fAfterCR) {
      fAfterCR = false;
      if (C == '\n') {
        LineBreak();
        return;
      }
      // A CR without its LF is dropped.
    }
    if (C == '\r') {
      fAfterCR = true;
    } else if (C == '<') {
      fAfterLess = true;
    } else {
      Text(C);
    }
  }

  void Finish() {
    // Input may stop in the middle: a last "<" is text after all, and a command without its ">" is
    // carried out. Without the Flush, text after the last tag would be lost.
    if (fAfterLess) Text('<');
    if (fInCommand) Command();
    Flush();
  }

private:
  void Text(char C) {
    fBreaks = 0;
    if (fParam == 0) fPending += C;
  }

  void LineBreak() {
    if (fParam > 0) return;
    // The first break becomes a blank and each further one in a row a BR, so three CR LF pairs
    // give a blank and two BR. Text or a command starts the count again.
    if (fBreaks++ == 0) {
      fPending += ' ';
    } else {
      Write("<BR>\r\n");
    }
  }

  void Command() {
    fBreaks = 0;
    const bool Closing = !fCommand.empty() && fCommand[0] == '/';
    const std::string Name = UpperCaseAsciiA(Closing ? fCommand.substr(1) : fCommand);
    if (Name == "PARAM" || Name == "PARAMETER") {
      // Parameters may nest, so their depth is counted, and a closing command too many is ignored.
      // While the depth is above 0, text, breaks and other commands are dropped.
      if (!Closing)
        ++fParam;
      else if (fParam > 0)
        --fParam;
      return;
    }
    if (fParam > 0) return;
    const char *Open = nullptr, *Close = nullptr;
    if (Name == "BOLD") Open = "<B>", Close = "</B>";
    else if (Name == "ITALIC") Open = "<I>", Close = "</I>";
    else if (Name == "UNDERLINE") Open = "<U>", Close = "</U>";
    else if (Name == "BIGGER") Open = "<FONT SIZE=+2>", Close = "</FONT>";
    else if (Name == "SMALLER") Open = "<FONT SIZE=-2>", Close = "</FONT>";
    if (Open) Write(Closing ? Close : Open);
  }

  void Write(const char *Tag) {
    // Pending text comes before the tag in the source, so it has to go out first.
    Flush();
    fTarget.WriteString(Tag);
  }

  // The pending text, escaped; text that begins with a quote prefix in the
  // quote font of its level.
  void Flush() {
    if (fPending.empty()) return;
    const std::string Prefix = GetQuotePrefixA(fPending);
    std::string Out;
    if (!Prefix.empty()) {
      // Here all ">" of the prefix count, so "> > " is 2 and takes Fonts[8]. These are the same
      // fonts as QOdd and QEven have in the style head.
      int Count = 0;
      for (char c : Prefix) Count += c == '>';
      const TFontDesc &Q = fSettings.Fonts[Count % 2 ? 2 : 8];
      Out += "<SPAN style=\"font-family: " + FontName(Q) + "; font-size: " + std::to_string(Q.Size) +
             "pt; color: " + ColourText(Q.Color) + "; ";
      Out += (Q.Style & fsItalic) ? "font-style: italic;" : "font-style: normal;";
      Out += (Q.Style & fsBold) ? "font-weight: bold;" : "font-weight: normal;";
      Out += (Q.Style & fsUnderline) ? "text-decoration: underline; " : "text-decoration: none; ";
      Out += "\">" + HtmlEscapeAllA(fPending) + "</SPAN>";
    } else {
      Out = HtmlEscapeAllA(fPending);
    }
    fPending.clear();
    fTarget.WriteString(Out);
  }

  TMemoryStream &fTarget;
  const TMsgViewerSettings &fSettings;
  std::string fPending, fCommand;
  bool fInCommand = false, fAfterLess = false, fAfterCR = false;
  int fBreaks = 0;
  int fParam = 0;
};

}  // namespace

void WriteHtmlStyleHead(TStream &Stream, const TMsgViewerSettings &Settings, const std::string &Charset) {
  const TFontDesc *F = Settings.Fonts;
  std::string Out = "<HTML><HEAD>";
  if (!Charset.empty()) Out += "<META charset=\"" + HtmlEscapeAllA(Charset) + "\">";
  Out += "<STYLE type=\"text/css\">";
  Out += "P {margin: 0; font-family:\"" + FontName(F[0]) + "\"; font-size: " + std::to_string(F[0].Size) +
         "pt; color: " + ColourText(F[0].Color) + "}\r\n";
  if (F[0].Style != 0) Out += "P.norm {" + StyleText(F[0].Style);
  Out += "PRE.RFCheader " + FontRule(F[5], F[5], F[5]) + "}\r\n";
  Out += "ADDRESS " + FontRule(F[7], F[7], F[7]) + "; " + StyleText(F[7].Style);
  Out += "A {color: " + ColourText(F[4].Color) + "; link: " + ColourText(F[4].Color) + "; " + StyleText(F[4].Style);
  // The box takes its size from the font of the quoted text, Fonts[2], and its face and colour
  // from Fonts[3]; the Even rule does the same with 8 and 9.
  Out += "QUOTES.Odd " + FontRule(F[3], F[2], F[3]) + "; " + StyleText(F[3].Style);
  Out += "QUOTES.Even " + FontRule(F[9], F[8], F[9]) + "; " + StyleText(F[9].Style);
  Out += ".QOdd " + FontRule(F[2], F[2], F[2]) + "; " + StyleText(F[2].Style);
  Out += ".QEven " + FontRule(F[8], F[8], F[8]) + "; " + StyleText(F[8].Style);
  Out += "PRE {font-family:\"" + FontName(F[6]) + "\"; font-size: " + std::to_string(F[6].Size) + "pt; " +
         StyleText(F[6].Style);
  Out += "BODY {background-color: " + ColourText(F[1].Color) + "}\r\n";
  Out += "</STYLE></HEAD><BODY>";
  Put(Stream, Out);
}

void PlainTextToHtml(TStream &Stream, const TAnsiStringList *Lines, bool WithHeaders,
                     const TMsgViewerSettings &Settings, const std::string &Charset, bool AllHeaders) {
  // Without lines not even the head is written, and the stream stays as it was.
  if (!Lines) return;
  WriteHtmlStyleHead(Stream, Settings, Charset);
  std::vector<std::string> L;
  L.reserve(Lines->Count());
  for (int i = 0; i < Lines->Count(); ++i) L.push_back(Lines->Strings(i));
  TPlainConverter<TAnsiForm>(Stream, WithHeaders, AllHeaders).Run(L);
}

// Visible text comes out as plain ASCII, since EscapeRun writes UTF-16 units above 127 as decimal
// references: U+00E9 becomes &#233;.
void PlainTextToHtmlW(TStream &Stream, const std::u16string &Text, const TMsgViewerSettings &Settings,
                      bool WithHeaders, bool AllHeaders) {
  WriteHtmlStyleHead(Stream, Settings, std::string());
  TPlainConverter<TWideForm>(Stream, WithHeaders, AllHeaders).Run(SplitLinesW(Text));
}

void LoadPlainTextAsHtml(TViewerCss &Viewer, const TAnsiStringList *Lines, bool WithHeaders,
                         const TMsgViewerSettings &Settings, const std::string &Charset, bool AllHeaders,
                         TPreprocessor *Preprocessor, TObject *Context) {
  auto Stream = std::make_unique<TMemoryStream>();
  PlainTextToHtml(*Stream, Lines, WithHeaders, Settings, Charset, AllHeaders);
  // Writing has left the position at the end, so it goes back to the start before the viewer takes
  // over the stream; Stream is null after the move.
  Stream->SetPosition(0);
  Viewer.LoadFromStreamEx(std::move(Stream), Preprocessor, Context);
}

void EnrichedTextToHtml(TStream &Source, TMemoryStream &Target) {
  EnrichedTextToHtml(Source, Target, GlobalViewerSettings());
}

void EnrichedTextToHtml(TStream &Source, TMemoryStream &Target, const TMsgViewerSettings &Settings) {
  // An empty source leaves the target untouched, without even the opening tags.
  if (Source.GetSize() <= 0) return;
  Source.SetPosition(0);
  const TFontDesc &F0 = Settings.Fonts[0];
  Target.WriteString("<HTML><BODY style=\" font-family: " + FontName(F0) + "; font-size: " +
                     std::to_string(F0.Size) + "pt; color: " + ColourText(F0.Color) +
                     "; background-color: " + ColourText(Settings.Fonts[1].Color) + " \">\r\n");
  TEnrichedConverter C(Target, Settings);
  char Block[2048];
  for (;;) {
    const std::int64_t N = Source.Read(Block, sizeof(Block));
    if (N <= 0) break;
    for (std::int64_t i = 0; i < N; ++i) C.Feed(Block[i]);
  }
  C.Finish();
}

}  // namespace render
