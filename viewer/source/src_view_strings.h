#pragma once
// The source window's editor side: a line store that keeps the style runs
// the line styling gave each line, and the style provider that draws those
// style indexes in the source viewer's font and colours.

#include <vector>

#include "texteditor/text_lines.h"
#include "texteditor/text_styles.h"
#include "viewer/source/src_view_lines.h"
#include "viewer/source/src_view_settings.h"

class TSrcViewStrings : public TWTextStrings {
public:
  // The lines with their runs.
  void AssignLines(const std::vector<TSrcViewLine> &Lines);
  void CalculateLineStyles(int LineIndex, const std::u16string &S, TWTextStyleArray &Styles) override;
  // Message-identifier lines complete their links with "mid:".
  std::u16string GetDefaultURLPrefix(int Index) const override;

private:
  std::vector<std::vector<TSrcStyleRun>> fRuns;
};

class TSrcViewStyleProvider : public TStdStyleProvider {
public:
  explicit TSrcViewStyleProvider(const TSrcViewSettings &Settings) : fSettings(Settings) {}
  TCanvasFont &GetFont() override;
  TStdStyleRec GetStyle(int ID) override;
  TColor ForceBkColor() override;

private:
  TSrcViewSettings fSettings;
  TCanvasFont fFont;
  bool fHaveFont = false;
};

// A colour of the settings (0x00RRGGBB) as the canvas takes it (0x00BBGGRR).
TColor SrcColorToCanvas(TSrcColor C);
