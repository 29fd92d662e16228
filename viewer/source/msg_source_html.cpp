/*
 * Rebuilds the raw text of a message as coloured HTML. WriteMsgSourceHtml reads the whole stream
 * into one string and parses those same bytes, so the part positions the parser reports index
 * straight into that string. TWriter then walks the part tree and slices header blocks, boundaries
 * and text out of it by offset, appending to Out in document order. Multipart and Body call each
 * other for nested parts and pass on the depth that picks the boundary colour. Text taken from the
 * message reaches the output through Escape.
 */
#include "viewer/source/msg_source_html.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/links.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "msgformat/header_names.h"
#include "msgformat/message_parser.h"
#include "msgformat/part_items.h"
#include "msgformat/rfc_message.h"
#include "render/view/viewer_css.h"

namespace {

std::string ColorText(const TSrcViewSettings &S, int Index) {
  TSrcColor C = S.Colors[static_cast<std::size_t>(Index)];
  char B[8];
  // The masks keep each channel at two digits, so "#rrggbb" and its terminator fill the 8 bytes
  // exactly; 0x000080 gives "#000080".
  std::snprintf(B, sizeof B, "#%2.2x%2.2x%2.2x", (C >> 16) & 0xFF, (C >> 8) & 0xFF, C & 0xFF);
  return B;
}

// The five characters escaped; of a run of blanks every second one is "&nbsp;".
std::string Escape(std::string_view T) {
  std::string R;
  R.reserve(T.size());
  // Flips on each blank and resets on any other character: three blanks become " &nbsp; ", which
  // keeps the width while still leaving places to wrap.
  bool LastBlank = false;
  for (char C : T) {
    if (C == ' ') {
      R += LastBlank ? "&nbsp;" : " ";
      LastBlank = !LastBlank;
      continue;
    }
    LastBlank = false;
    switch (C) {
      case '&': R += "&amp;"; break;
      case '<': R += "&lt;"; break;
      case '>': R += "&gt;"; break;
      case '"': R += "&quot;"; break;
      case '\'': R += "&#39;"; break;
      default: R += C;
    }
  }
  return R;
}

// Holds only references to the source and the settings, so both must outlive it. Document is meant
// to run once per writer, as Out is never cleared.
class TWriter {
public:
  TWriter(const std::string &Src, const TSrcViewSettings &S) : fSrc(Src), fS(S) {}

  std::string Out;

  void Document(TRFCMessage &M) {
    Out += "<HTML><HEAD><STYLE type=\"text/css\">\r\n";
    Rule("*.RFCHeader", 1);
    Rule("*.RFCHeaderText", 2);
    Rule("*.MIMERFCHeader", 4);
    Rule("*.MIMERFCHeaderText", 5);
    Rule("*.URLText", 9);
    Rule("*.MsgIDURLText", 10);
    Out += "BODY { background-color: " + ColorText(fS, 0) + " }\r\n";
    Out += "</STYLE><BODY>\r\n";
    TRFCMessagePart *Root = M.Structure();
    if (Root) {
      std::int64_t Start = Root->GetPos();
      HeaderBlock(Start, Start + Root->fHeaderSize, false);
      if (Root->IsMultipart())
        Multipart(*Root, 1);
      else
        TextBlock(3, Start + Root->fHeaderSize, Clamp(Start + Root->fSize));
    }
    Out += "\r\n</BODY></HTML>";
  }

private:
  const std::string &fSrc;
  const TSrcViewSettings &fS;

  // Part offsets come from the parser; limiting them to the source keeps substr in Lines from
  // being given a start past the end.
  std::int64_t Clamp(std::int64_t P) const {
    if (P < 0) return 0;
    return std::min<std::int64_t>(P, static_cast<std::int64_t>(fSrc.size()));
  }

  void Rule(const char *Sel, int Index) { Out += std::string(Sel) + " { color: " + ColorText(fS, Index) + " }\r\n"; }

  // The lines of [From, To) without their line ends.
  std::vector<std::string_view> Lines(std::int64_t From, std::int64_t To) const {
    std::vector<std::string_view> L;
    From = Clamp(From);
    To = Clamp(To);
    std::string_view V(fSrc);
    while (From < To) {
      std::size_t E = V.find('\n', static_cast<std::size_t>(From));
      // A line break at or beyond To belongs to the next range, so the last line is cut at To. A
      // break just before To adds no empty line: "a\r\n" gives the one line "a".
      std::size_t End = (E == std::string_view::npos || static_cast<std::int64_t>(E) >= To) ? static_cast<std::size_t>(To) : E;
      std::string_view Line = V.substr(static_cast<std::size_t>(From), End - static_cast<std::size_t>(From));
      if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
      L.push_back(Line);
      From = static_cast<std::int64_t>(End) + 1;
    }
    return L;
  }

  void Linked(std::string_view Text, bool MsgId) {
    std::string Lower(Text);
    for (char &C : Lower) {
      if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
      // The marker takes a C string, so a NUL byte would end the scan early. Replacing it by a
      // blank keeps the length, and the marks still line up with Text.
      if (C == '\0') C = ' ';
    }
    std::vector<std::uint8_t> Marks(Lower.size() + 1, 1);
    if (!MarkEmailAddresses(Lower.c_str(), Marks.data())) {
      Out += Escape(Text);
      return;
    }
    std::size_t I = 0;
    while (I < Text.size()) {
      bool IsLink = Marks[I] == kLinkMark;
      std::size_t J = I;
      while (J < Text.size() && (Marks[J] == kLinkMark) == IsLink) ++J;
      std::string_view Piece = Text.substr(I, J - I);
      if (IsLink) {
        // The scheme is added to the address only; the visible text stays as it stands in the
        // source.
        std::u16string Href = CodePageToUnicode(Piece, CP_ACP);
        AddUrlScheme(Href, MsgId);
        Out += "<A class=HR class=";
        if (MsgId) Out += "MsgID";
        Out += "URLText HREF=\"" + Escape(UnicodeToCodePage(Href, CP_ACP)) + "\">" + Escape(Piece) + "</A>";
      } else {
        Out += Escape(Piece);
      }
      I = J;
    }
  }

  void HeaderBlock(std::int64_t From, std::int64_t To, bool Mime) {
    Out += Mime ? "<DIV class=\"MIMERFCHeaderText\">" : "<DIV class=\"RFCHeaderText\">";
    // Kept from line to line on purpose: a folded References header continues on lines that start
    // with a blank, and their identifiers must still be linked as message identifiers. The next
    // header name sets it anew.
    bool MsgId = false;
    for (std::string_view Raw : Lines(From, To)) {
      std::string Line = ExpandTabsA(Raw, 8);
      std::size_t Colon = Line.find(':');
      if (!Line.empty() && Line[0] != ' ' && Line[0] != '\t' && Colon != std::string::npos) {
        std::uint32_t H = HeaderNameHash(std::string_view(Line).substr(0, Colon));
        MsgId = H == HeaderNameHash("REFERENCES") || H == HeaderNameHash("MESSAGE-ID") ||
                H == HeaderNameHash("IN-REPLY-TO");
        Out += Mime ? "<B class=\"MIMERFCHeader\">" : "<B class=\"RFCHeader\">";
        Out += Escape(std::string_view(Line).substr(0, Colon + 1)) + "</B>";
        Linked(std::string_view(Line).substr(Colon + 1), MsgId);
      } else {
        Linked(Line, MsgId);
      }
      Out += "<BR>\r\n";
    }
    Out += "</DIV>\r\n";
  }

  // Index picks both the colour and the class name. The colour is written inline because Document
  // emits no rule for these classes.
  void TextBlock(int Index, std::int64_t From, std::int64_t To) {
    Out += "<DIV style=\"color: " + ColorText(fS, Index) + " \" class=\"" + SrcColorClassName(Index) + "\">";
    for (std::string_view Line : Lines(From, To)) {
      Linked(Line, false);
      Out += "<BR>\r\n";
    }
    Out += "</DIV>\r\n";
  }

  // Writes only what follows the part's own header, which Multipart has already written.
  void Body(TRFCMessagePart &P, int Depth) {
    std::int64_t Start = P.GetPos();
    if (P.IsMultipart()) {
      Multipart(P, Depth);
      return;
    }
    TRFCMessage *M = P.Embedded();
    // The embedded message's positions are used directly on fSrc, which works only while its text
    // stands there unencoded. An encoded one falls through and is shown as the raw text it is.
    if (M && M->Structure() && !P.HoldsEncodedMessage()) {
      TRFCMessagePart *R = M->Structure();
      std::int64_t RS = R->GetPos();
      HeaderBlock(RS, RS + R->fHeaderSize, true);
      if (R->IsMultipart())
        Multipart(*R, Depth + 1);
      else
        TextBlock(3, RS + R->fHeaderSize, RS + R->fSize);
      return;
    }
    TextBlock(3, Start + P.fHeaderSize, Start + P.fSize);
  }

  void Multipart(TRFCMessagePart &P, int Depth) {
    int Par = Depth % 2;
    // Odd depths take colour 7 and class RFCBoundary1, even depths colour 8 and RFCBoundary0.
    std::string Prefix = "<FONT COLOR=" + ColorText(fS, 8 - Par) + " Class=RFCBoundary" + std::to_string(Par) + ">--";
    const std::string End = "</FONT><BR>\r\n";
    std::string B = P.GetItem(part_item::Boundary);
    std::int64_t Start = P.GetPos();
    std::int64_t HdrEnd = Start + P.fHeaderSize;
    std::int64_t PEnd = Clamp(Start + P.fSize);
    std::int64_t BLen = static_cast<std::int64_t>(B.size());
    int N = P.ChildCount();
    // Without children there is no first or last part to measure from, so everything after the
    // header becomes one comment block.
    if (N == 0) {
      TextBlock(6, HdrEnd, PEnd);
      return;
    }
    // The gap before the first child holds the preamble, "--", the boundary and a line break, so
    // Pre is the preamble length plus 4. Values 4 to 6 mean nothing or a lone line break and write
    // no block. With a preamble of 24 bytes Pre is 28 and 24 bytes are written.
    std::int64_t Pre = P.Child(0)->GetPos() - HdrEnd - BLen;
    if ((Pre < 4 || Pre > 6) && Pre - 4 > 0) TextBlock(6, HdrEnd, HdrEnd + Pre - 4);
    for (int I = 0; I < N; ++I) {
      TRFCMessagePart &C = *P.Child(I);
      Out += Prefix + Escape(B) + End;
      std::int64_t CS = C.GetPos();
      HeaderBlock(CS, CS + C.fHeaderSize, true);
      Body(C, Depth + 1);
    }
    TRFCMessagePart &Last = *P.Child(N - 1);
    std::int64_t LastEnd = Last.GetPos() + Last.fSize;
    // "--", the boundary and "--" need BLen + 4 bytes; with less left after the last child, no
    // closing boundary is written.
    if (PEnd - LastEnd >= BLen + 4) {
      Out += Prefix + Escape(B) + "--" + End;
      // Counted from the line break before the closing boundary: 2 + BLen here and 6 more cover
      // "\r\n--B--\r\n", 9 bytes for a boundary of one character. Rest is thus the epilogue length
      // plus 6, and up to 8 there is at most a line break to show.
      std::int64_t AfterText = LastEnd + 2 + BLen;
      std::int64_t Rest = PEnd - AfterText;
      if ((Rest < 6 || Rest > 8) && AfterText + 6 < PEnd) TextBlock(6, AfterText + 6, PEnd);
    }
  }
};

}  // namespace

bool WriteMsgSourceHtml(TStream &Source, const TSrcViewSettings &Settings, std::string &Html) {
  Source.SetPosition(0);
  std::string Src;
  {
    char Buf[65536];
    std::int64_t N;
    while ((N = Source.Read(Buf, sizeof Buf)) > 0) Src.append(Buf, static_cast<std::size_t>(N));
  }
  // Declared before Msg, so the stream is destroyed after the message parsed from it.
  TMemoryStream M(Src);
  std::unique_ptr<TRFCMessage> Msg = ParseRFCMessageFromStream(&M);
  if (!Msg || !Msg->Structure()) return false;
  TWriter W(Src, Settings);
  W.Document(*Msg);
  // Assigned only once the document is complete, which keeps Html unchanged on the failure path.
  Html = std::move(W.Out);
  return true;
}

void RenderMsgSourceHtml(render::TViewerCss &Viewer, TStream &Source, const TSrcViewSettings &Settings) {
  std::string Html;
  if (!WriteMsgSourceHtml(Source, Settings, Html)) return;
  Viewer.LoadFromStream(std::make_unique<TMemoryStream>(std::move(Html)));
}
