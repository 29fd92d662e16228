#include "viewer/source/src_view_lines.h"

#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/links.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "viewer/source/src_view_settings.h"

namespace {

struct TKindStyles {
  bool Field;  // a header line: name and value styles
  int Name;    // the name style of a field line
  int Text;    // the value style, or the style of the whole line
  int Link;    // -1: no links
};

TKindStyles StylesOf(TXRFCRecordType Kind) {
  switch (Kind) {
    case rftHeader: return {true, ssHeaderName, ssHeaderValue, ssLink};
    case rftRefHeader: return {true, ssHeaderName, ssHeaderValue, ssMsgIDLink};
    case rftPartHeader: return {true, ssPartHeaderName, ssPartHeaderValue, ssLink};
    case rftPreamble: return {false, 0, ssPreamble, ssLink};
    case rftPostAmble: return {false, 0, ssPostamble, ssLink};
    case rftEvenBoundary: return {false, 0, ssEvenBoundary, -1};
    case rftOddBoundary: return {false, 0, ssOddBoundary, -1};
    default: return {false, 0, ssText, ssLink};
  }
}

// Appends the bytes [From, To) of Line as one run of Style.
void AddRun(TSrcViewLine &Out, const std::string &Line, std::size_t From, std::size_t To, int Style) {
  if (To <= From) return;
  std::u16string W = CodePageToUnicode(std::string_view(Line).substr(From, To - From), CP_ACP);
  TSrcStyleRun R;
  R.Style = Style;
  R.Start = static_cast<int>(Out.Text.size());
  R.Length = static_cast<int>(W.size());
  Out.Text += W;
  if (R.Length > 0) Out.Runs.push_back(R);
}

// The bytes from From on, cut into runs of unmarked text and of links.
void AddLinkedRuns(TSrcViewLine &Out, const std::string &Line, std::size_t From, int TextStyle, int LinkStyle) {
  if (From >= Line.size()) return;
  if (LinkStyle < 0) {
    AddRun(Out, Line, From, Line.size(), TextStyle);
    return;
  }
  std::string Part = Line.substr(From);
  std::vector<std::uint8_t> Marks(Part.size() + 1, 1);
  if (!MarkEmailAddresses(Part.c_str(), Marks.data())) {
    AddRun(Out, Line, From, Line.size(), TextStyle);
    return;
  }
  std::size_t I = 0;
  while (I < Part.size()) {
    bool IsLink = Marks[I] == kLinkMark;
    std::size_t J = I;
    while (J < Part.size() && (Marks[J] == kLinkMark) == IsLink) ++J;
    AddRun(Out, Line, From + I, From + J, IsLink ? LinkStyle : TextStyle);
    I = J;
  }
}

}  // namespace

TSrcViewLine StyleSrcLine(std::string_view Raw, TXRFCRecordType Kind) {
  TSrcViewLine Out;
  std::string Line = ExpandTabsA(Raw, 8);
  // A zero byte would end the link detector's text early; it shows as a blank.
  for (char &C : Line)
    if (C == '\0') C = ' ';
  if (Line.empty()) return Out;
  TKindStyles K = StylesOf(Kind);
  if (K.Field) {
    if (Line[0] != ' ' && Line[0] != '\t') {
      std::size_t Colon = Line.find(':');
      if (Colon == std::string::npos) {
        AddRun(Out, Line, 0, Line.size(), K.Name);
        return Out;
      }
      AddRun(Out, Line, 0, Colon + 1, K.Name);
      AddLinkedRuns(Out, Line, Colon + 1, K.Text, K.Link);
      return Out;
    }
    AddLinkedRuns(Out, Line, 0, K.Text, K.Link);
    return Out;
  }
  AddLinkedRuns(Out, Line, 0, K.Text, K.Link);
  return Out;
}

std::vector<TSrcViewLine> AssignRFCLines(const std::vector<TXRFCRecord> &Lines) {
  std::vector<TSrcViewLine> Out;
  Out.reserve(Lines.size());
  for (const TXRFCRecord &R : Lines) Out.push_back(StyleSrcLine(R.Text, R.RType));
  return Out;
}

std::vector<TSrcViewLine> LoadSrcViewFile(const std::u16string &FileName, std::int64_t &Size, bool Wrapped) {
  std::unique_ptr<TStream> S = OpenXRFCFile(FileName, Wrapped);
  if (!S) throw Exception(u"cannot open " + FileName);
  Size = S->GetSize();
  TXRFCParser P;
  if (!P.Parse(*S)) throw Exception(u"cannot parse " + FileName);
  return AssignRFCLines(P.Lines);
}
