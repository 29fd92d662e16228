/*
 * Feeds styled source lines to the text editor and supplies their styles, font and link prefix.
 * AssignLines keeps each line's runs under the same index as its text, and CalculateLineStyles
 * later turns them into style entries. The provider resolves the style numbers with SrcStyleLook
 * from its own copy of the settings, so later changes to the program-wide record do not reach it.
 */
#include "viewer/source/src_view_strings.h"

void TSrcViewStrings::AssignLines(const std::vector<TSrcViewLine> &Lines) {
  Clear();
  fRuns.clear();
  fRuns.reserve(Lines.size());
  // The runs are complete before the first text is added, so a style request made during Add finds
  // its line.
  for (const TSrcViewLine &L : Lines) fRuns.push_back(L.Runs);
  for (const TSrcViewLine &L : Lines) Add(L.Text);
}

void TSrcViewStrings::CalculateLineStyles(int LineIndex, const std::u16string &S, TWTextStyleArray &Styles) {
  if (LineIndex < 0 || static_cast<std::size_t>(LineIndex) >= fRuns.size()) {
    TWTextStrings::CalculateLineStyles(LineIndex, S, Styles);
    return;
  }
  const int Len = static_cast<int>(S.size());
  // At is the end of what is styled so far, and gaps become ssText. In a text of 10 units, a run
  // at 4 of length 3 gives plain text 0 to 4, the run 4 to 7 and plain text 7 to 10.
  int At = 0;
  for (const TSrcStyleRun &R : fRuns[static_cast<std::size_t>(LineIndex)]) {
    int Start = std::max(R.Start, At);
    int End = std::min(R.Start + R.Length, Len);
    if (Start > At) Styles.push_back({ssText, At, Start - At, -1, 0, 0});
    if (End > Start) Styles.push_back({R.Style, Start, End - Start, -1, 0, 0});
    At = std::max(At, End);
  }
  if (At < Len) Styles.push_back({ssText, At, Len - At, -1, 0, 0});
}

// One identifier link decides the prefix for the whole line.
std::u16string TSrcViewStrings::GetDefaultURLPrefix(int Index) const {
  if (Index >= 0 && static_cast<std::size_t>(Index) < fRuns.size())
    for (const TSrcStyleRun &R : fRuns[static_cast<std::size_t>(Index)])
      if (R.Style == ssMsgIDLink) return u"mid:";
  return u"mailto:";
}

// 0x123456 becomes 0x563412; the middle byte stays.
TColor SrcColorToCanvas(TSrcColor C) { return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF); }

TCanvasFont &TSrcViewStyleProvider::GetFont() {
  if (!fHaveFont) {
    fFont.Name = fSettings.FontName;
    fFont.Size = fSettings.FontSize;
    fFont.Color = SrcColorToCanvas(fSettings.Colors[sciPlainText]);
    fHaveFont = true;
  }
  return fFont;
}

TStdStyleRec TSrcViewStyleProvider::GetStyle(int ID) {
  TSrcStyleLook L = SrcStyleLook(ID);
  TStdStyleRec R;
  R.FontName = fSettings.FontName;
  R.FontSize = fSettings.FontSize;
  R.Color = SrcColorToCanvas(fSettings.Colors[static_cast<std::size_t>(L.ColorIndex)]);
  R.Style = (L.Bold ? cfsBold : 0u) | (L.Underline ? cfsUnderline : 0u);
  R.BkColor = SrcColorToCanvas(fSettings.Colors[sciBackground]);
  return R;
}

TColor TSrcViewStyleProvider::ForceBkColor() { return SrcColorToCanvas(fSettings.Colors[sciBackground]); }
