/*
 * Sits between a line store and an editor window: edits go to the store, the store calls back to
 * have lines measured, and a notificator, when there is one, hears what changed. Styles come from
 * a provider and are measured on a canvas shared by the processors, which gives each line its
 * height and base line. The tops of the lines are summed up from these heights and brought up to
 * date on request, guided by the flags the store keeps. Lines and character positions count from
 * 0.
 */
#include "texteditor/text_processor.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/charsets.h"
#include "foundation/startup_mgr.h"
#include "texteditor/char_classes.h"

namespace {

// What the measuring canvas told of the processors' font: kept for the
// whole program, as the canvas is.
int gMeasureFontHeight = 12;
// Both values are starting guesses that hold until GetMeasureDC first finds a canvas.
int gMeasureSpaceWidth = 8;

}  // namespace

int MeasureFontHeight() { return gMeasureFontHeight; }

namespace {

bool IsBlank(char16_t C) { return C == u' ' || C == u'\u00A0'; }
bool IsLinkStyle(int ID) {
  return ID == wsiLink || ID == wsiQuoteEvenLink || ID == wsiQuoteOddLink || ID == wsiSignatureLink || ID == 18;
}

// The text split at CR or CR LF (a lone LF is an ordinary character).
std::vector<std::u16string> SplitAtCR(const std::u16string &Text) {
  // There is always one part more than there are line ends: an empty text gives one empty part,
  // and a CR at the end gives an empty last part.
  std::vector<std::u16string> parts(1);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'\r') {
      if (i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      parts.emplace_back();
    } else {
      parts.back() += Text[i];
    }
  }
  return parts;
}

}  // namespace

// ---- TTextProcessorBase

TTextProcessorBase::TTextProcessorBase(TTextProcessorEditor *Editor) : fEdit(Editor) {}

// The registered callback captures this object, so it has to be withdrawn before the object goes.
TTextProcessorBase::~TTextProcessorBase() {
  if (fStyleProvider) fStyleProvider->Unregister(fStyleProvID);
}

// Returns null when there is no measuring canvas, which callers must expect. The processor's font
// is set on the canvas only when it changed, so a caller that measures sets the font it needs
// itself.
TCanvas *TTextProcessorBase::GetMeasureDC() {
  TCanvas *canvas = TextStyleServices().MeasuringCanvas();
  if (!canvas) return nullptr;
  // The font's metrics are read when the processor's font changed since the last call.
  if (!fMeasuredFont || !(*fMeasuredFont == ProcessorFont())) {
    canvas->SetFont(ProcessorFont());
    const TTextMetrics m = canvas->Measurer().Metrics(canvas->Font());
    gMeasureFontHeight = m.Height;
    gMeasureSpaceWidth = canvas->Measurer().RunWidth(canvas->Font(), u" ", 1);
    fAveCharWidth = m.AveCharWidth;
    fMeasuredFont = ProcessorFont();
  }
  return canvas;
}

void TTextProcessorBase::CreateLines() { SetLines(std::make_unique<TWTextStrings>()); }

void TTextProcessorBase::SetLines(std::unique_ptr<TWTextStrings> Lines) {
  // A null argument gives a fresh store, so fText is never null afterwards. The callbacks belong
  // to the store object and are set again for each new one.
  fText = Lines ? std::move(Lines) : std::make_unique<TWTextStrings>();
  fText->fOnCalcStyles = [this](TWTextStrings &, int Line, const char16_t *S, int Len, TWTextStyleArray &Runs) {
    CalcStyles(Line, S, Len, Runs);
  };
  fText->fOnRefreshNeeded = [this] {
    if (TEditTextNotificator *n = Notify()) n->LineChanged(0);
    if (fEdit && fEdit->HasWindow()) fEdit->Invalidate();
  };
  fText->fOnGotSpelling = [this](TWTextStrings &, int Line) {
    if (fEdit && fEdit->HasWindow()) fEdit->InvalidateLine(Line);
  };
  fLines.clear();
}

void TTextProcessorBase::AttachStyleProvider() {
  fStyleProvider = &SharedEditStyleProvider();
  fStyleProvID = fStyleProvider->Register([this](TObject *) {
    ResetStyles();
    if (fEdit && fEdit->HasWindow()) fEdit->Invalidate();
  });
}

void TTextProcessorBase::SetStyleProvider(TStdStyleProvider *Provider) {
  if (!Provider || Provider == fStyleProvider) return;
  // fStyleProvID belongs to the old provider, so it is given back before the new registration
  // overwrites it.
  if (fStyleProvider) fStyleProvider->Unregister(fStyleProvID);
  fStyleProvider = Provider;
  fStyleProvID = fStyleProvider->Register([this](TObject *) { ResetStyles(); });
  ReloadStyles();
}

void TTextProcessorBase::LoadStyles() {
  if (fStyles.size() <= 11) fStyles.resize(12);
  for (auto &s : fStyles) s.reset();
  for (int id = 0; id < 12; ++id) fStyles[id] = fStyleProvider->CreateStyle(*this, id);
}

// Creates a style the first time its ID is asked for; asking for 20 in a table of 12 grows it to
// 24 entries. A negative ID counts as 0, and an ID the provider has no style for falls back to
// style 0. Style 0 has no further fallback, so the provider must be able to create it.
TStdTextStyle &TTextProcessorBase::StyleByID(int ID) {
  if (ID < 0) ID = 0;
  if (ID >= static_cast<int>(fStyles.size())) fStyles.resize(ID + 4);
  if (!fStyles[ID]) fStyles[ID] = fStyleProvider->CreateStyle(*this, ID);
  if (!fStyles[ID] && ID != 0) return StyleByID(0);
  return *fStyles[ID];
}

// The style that holds behind the last character of a line. Links and quote prefixes give way to
// the plain style of their area, so a line that ends in a link does not pass the link style on.
TStdTextStyle &TTextProcessorBase::LineEndStyle(int Line) {
  if (Line < 0 || Line >= fText->Count()) return StyleByID(fText->GetAfterEndStyleID());
  const TWTextStyleArray &runs = fText->GetTextStyle(Line);
  if (runs.empty()) return StyleByID(0);
  switch (const int id = runs.back().ID) {
    case wsiQuotePrefixEven:
    case wsiQuoteEvenLink:
      return StyleByID(wsiQuoteEven);
    case wsiQuotePrefixOdd:
    case wsiQuoteOddLink:
      return StyleByID(wsiQuoteOdd);
    case wsiLink:
      return StyleByID(wsiNormal);
    case wsiSignatureLink:
      return StyleByID(wsiSignature);
    default:
      return StyleByID(id);
  }
}

const TCanvasFont &TTextProcessorBase::GetFont() { return fStyleProvider->GetFont(); }

TCanvasFont &TTextProcessorBase::ProcessorFont() { return fStyleProvider->GetFont(); }

// The font lives in the provider, so processors that share a provider share the change.
void TTextProcessorBase::SetFont(const TCanvasFont &Font) {
  fStyleProvider->GetFont() = Font;
  if (TCanvas *canvas = TextStyleServices().MeasuringCanvas()) canvas->SetFont(Font);
}

void TTextProcessorBase::ResetStyles() {
  for (auto &s : fStyles)
    if (s) s->Reset();
}

// ResetStyles keeps the style objects; this one replaces them, so a reference from StyleByID must
// not be held across the call. The editor's background changes only when the provider forces a
// colour.
void TTextProcessorBase::ReloadStyles() {
  const TColor forced = fStyleProvider->ForceBkColor();
  LoadStyles();
  fText->ResetStyles();
  if (fEdit && forced != clNone) fEdit->SetBkColor(forced);
  if (fEdit && fEdit->HasWindow()) fEdit->Invalidate();
}

std::unique_ptr<TRegExpUnicodeHelper> TTextProcessorBase::GetRegExpHelper() {
  auto helper = std::make_unique<TRegExpUnicodeHelper>();
  for (int i = 0; i < fText->Count(); ++i) helper->AddLine(fText->Get(i), i, true);
  return helper;
}

// Answers the store's request to measure a line. Without a canvas a run is as wide as its length
// times the average character width, so 5 characters at 8 give 40, while height and base line
// still come from the style.
void TTextProcessorBase::CalcStyles(int Line, const char16_t *S, int, TWTextStyleArray &Runs) {
  TCanvas *canvas = GetMeasureDC();
  for (auto &r : Runs) {
    TStdTextStyle &style = StyleByID(r.ID);
    if (canvas) {
      style.PrepareCanvasFont(*canvas);
      TTextSize size;
      style.MeasureText(*canvas, size, S + r.Start, r.Len, true);
      r.Width = size.cx;
    } else {
      r.Width = r.Len * fAveCharWidth;
    }
    r.Height = static_cast<std::int16_t>(style.Height());
    r.BaseLine = static_cast<std::int16_t>(style.BaseLine());
  }
  int base = 0;
  fText->SetLineHeight(Line, RunsHeight(Line, Runs, base));
  fText->SetLineBase(Line, base);
}

// Puts all runs on one base line: the greatest base and the greatest part above it are found
// separately and added, so a line can be taller than its tallest run. Height 16 with base 3 and
// height 14 with base 5 give a base of 5 and a height of 13 + 5 = 18. A line without runs is
// measured by its end style.
int TTextProcessorBase::RunsHeight(int Line, const TWTextStyleArray &Runs, int &Base) {
  int ascent = 0;
  Base = 0;
  for (const auto &r : Runs) {
    TStdTextStyle &style = StyleByID(r.ID);
    Base = std::max(Base, style.BaseLine());
    ascent = std::max(ascent, style.Height() - style.BaseLine());
  }
  if (Runs.empty()) {
    TStdTextStyle &style = LineEndStyle(Line);
    Base = style.BaseLine();
    ascent = style.Height() - Base;
  }
  return Base + ascent;
}

// fLines holds the top of each view line and, at index count, the total height; -1 marks an entry
// without a top. Heights of 16, 16 and 20 give the tops 0, 16 and 32 and a total of 52.
void TTextProcessorBase::RecalcLineTops() {
  const int count = ViewLineCount();
  // The store does not flag every change of heights (deleting lines, a line
  // analysed again): the tops also follow a change of the line count.
  const bool sameLines = static_cast<int>(fLines.size()) >= count + 1 && fLines[count] >= 0 && fLastTopsCount == count;
  if (!fText->HeightsModified() && sameLines) return;
  if (sameLines && fText->HeightChangeLast() < count) {
    // Only some lines changed their heights: the tops from the first of
    // them on, until a top after the last of them comes out as it was.
    const int first = std::max(fText->HeightChangeFirst(), 0), last = fText->HeightChangeLast();
    int top = fLines[first];
    int i = first;
    for (; i < count; ++i) {
      if (i > last && fLines[i] == top) break;
      fLines[i] = top;
      top += GetLineHeight(i);
    }
    if (i == count) fLines[count] = fTotalLinesHeight = top;
    fText->SetHeightsModified(false);
    return;
  }
  fLines.assign(std::max<std::size_t>(128, 2 * static_cast<std::size_t>(count) + 1), -1);
  int top = 0;
  for (int i = 0; i < count; ++i) {
    fLines[i] = top;
    top += GetLineHeight(i);
  }
  fLines[count] = top;
  fTotalLinesHeight = top;
  fLastTopsCount = count;
  fText->SetHeightsModified(false);
}

void TTextProcessorBase::LineTopsRemoved(int Line, int Count) {
  const int before = ViewLineCount() + Count;
  if (fText->HeightsModified() || fLastTopsCount != before || static_cast<int>(fLines.size()) < before + 1 ||
      fLines[before] < 0 || Count <= 0)
    return;  // the next recalculation measures everything
  const int removed = fLines[Line + Count] - fLines[Line];
  fLines.erase(fLines.begin() + Line, fLines.begin() + Line + Count);
  fLines.resize(fLines.size() + static_cast<std::size_t>(Count), -1);
  for (int i = Line; i <= before - Count; ++i) fLines[i] -= removed;
  fTotalLinesHeight -= removed;
  fLastTopsCount = before - Count;
}

// ---- TStdTextProcessor: construction

TStdTextProcessor::TStdTextProcessor(TTextProcessorEditor *Editor) : TTextProcessorBase(Editor) {
  // LoadStyles creates the styles through the provider, so the provider has to be attached before
  // it runs.
  AttachStyleProvider();
  CreateLines();
  fStyles.resize(12);
  LoadStyles();
}

void TStdTextProcessor::SetEditor(TTextProcessorEditor *Editor) {
  fEdit = Editor;
  ResetStyles();
  fText->fMaxWidthChanged = [this] { MaxWidthChanged(); };
  // The store takes lines not measured yet as length times average width, so it is given the width
  // of style 0.
  fText->SetAveCharWidth(StyleByID(0).AveCharWidth());
}

void TStdTextProcessor::MaxWidthChanged() {
  if (fEdit) fEdit->TextWidthChanged();
}

int TStdTextProcessor::GetMeasureSpaceWidth() {
  // Called for its side effect of refreshing the space width; without a canvas the last known
  // value stands.
  GetMeasureDC();
  return gMeasureSpaceWidth;
}

// ---- Reading

std::u16string TStdTextProcessor::GetLine(int Line) { return fText->Get(Line); }

std::u16string TStdTextProcessor::GetText() {
  std::u16string out;
  for (int i = 0; i < fText->Count(); ++i) out += fText->Get(i) + u"\r\n";
  // Each line got a CR LF, the last one too, so the final pair is cut off.
  if (out.size() >= 2) out.resize(out.size() - 2);
  return out;
}

std::u16string TStdTextProcessor::GetTextChunk(int Line, int CharPos, int Count) {
  std::u16string out;
  if (Line < 0) return out;
  int pos = std::max(CharPos, 0);
  for (int l = Line; l < fText->Count() && static_cast<int>(out.size()) < Count; ++l, pos = 0) {
    const std::u16string s = fText->Get(l);
    if (pos < static_cast<int>(s.size()))
      out += s.substr(pos, static_cast<std::size_t>(Count) - out.size());
    if (static_cast<int>(out.size()) < Count) out += u'\r';
  }
  return out;
}

int TStdTextProcessor::GetCharCount(int StartLine, int StartChar, int EndLine, int EndChar, int LineEndLen) {
  const int count = fText->Count();
  if (count == 0) return 0;
  const int last = count - 1;
  if (EndLine < 0) EndLine = last;
  if (EndChar < 0) EndChar = fText->GetLineLength(std::min(EndLine, last));
  auto clip = [&](int &L, int &C) {
    if (L > last) {
      L = last;
      C = fText->GetLineLength(last);
    }
    L = std::max(L, 0);
    C = std::clamp(C, 0, fText->GetLineLength(L));
  };
  clip(StartLine, StartChar);
  clip(EndLine, EndChar);
  if (EndLine < StartLine || (EndLine == StartLine && EndChar < StartChar)) {
    std::swap(StartLine, EndLine);
    std::swap(StartChar, EndChar);
  }
  if (StartLine == EndLine) return EndChar - StartChar;
  int n = fText->GetLineLength(StartLine) - StartChar + LineEndLen;
  for (int l = StartLine + 1; l < EndLine; ++l) n += fText->GetLineLength(l) + LineEndLen;
  return n + EndChar;
}

void TStdTextProcessor::TextPosToLinePos(int Offset, int &Line, int &CharPos, int LineEndLen) {
  const int count = fText->Count();
  Line = 0;
  CharPos = 0;
  for (int l = 0; l < count; ++l) {
    const int span = GetLineSpan(l, LineEndLen);
    if (Offset < span || l == count - 1) {
      Line = l;
      // An offset inside the line's span but behind its characters lands at the line's end, and so
      // does one past the whole text, as the last line takes whatever is left.
      CharPos = std::clamp(Offset, 0, fText->GetLineLength(l));
      return;
    }
    Offset -= span;
  }
}

void TStdTextProcessor::WriteRange(int StartLine, int StartPos, int EndLine, int EndPos,
                                   const std::function<void(std::u16string_view, bool)> &Write) {
  // Write gets the range line by line, with a flag that tells whether a line end follows; the last
  // piece has none. The pieces are views of short-lived strings, so Write must use them before it
  // returns.
  const int last = fText->Count() - 1;
  if (StartLine > last) return;
  if (StartLine < 0) {
    StartLine = 0;
    StartPos = 0;
  }
  if (EndLine < 0 || EndLine > last) {
    EndLine = last;
    EndPos = -1;
  }
  if (EndLine < StartLine) return;
  const std::u16string first = fText->Get(StartLine);
  const int firstLen = static_cast<int>(first.size());
  if (StartLine == EndLine) {
    const int from = std::max(StartPos, 0);
    if (from >= firstLen) return;
    // Within one line an EndPos of 0 means up to the line's end, whereas in a range over several
    // lines it takes nothing from the last one.
    const int to = EndPos <= 0 ? firstLen : std::min(EndPos, firstLen);
    if (to > from) Write(std::u16string_view(first).substr(from, to - from), false);
    return;
  }
  Write(std::u16string_view(first).substr(std::clamp(StartPos, 0, firstLen)), true);
  for (int l = StartLine + 1; l < EndLine; ++l) Write(fText->Get(l), true);
  const std::u16string tail = fText->Get(EndLine);
  const int tailLen = static_cast<int>(tail.size());
  const int to = EndPos < 0 || EndPos >= tailLen ? tailLen : EndPos;
  if (to > 0) Write(std::u16string_view(tail).substr(0, to), false);
}

void TStdTextProcessor::SaveToStream(TStream &Stream, int StartLine, int StartPos, int EndLine, int EndPos) {
  WriteRange(StartLine, StartPos, EndLine, EndPos, [&](std::u16string_view Piece, bool LineEnd) {
    std::string bytes;
    auto put = [&](char16_t c) {
      // Each UTF-16 unit goes out low byte first whatever the machine's own order, so "A" gives 41
      // 00 in hex. No byte order mark is written.
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    };
    for (char16_t c : Piece) put(c);
    if (LineEnd) {
      put(u'\r');
      put(u'\n');
    }
    Stream.WriteString(bytes);
  });
}

void TStdTextProcessor::SaveToTextStream(TStream &Stream, int StartLine, int StartPos, int EndLine, int EndPos,
                                         int CodePage) {
  WriteRange(StartLine, StartPos, EndLine, EndPos, [&](std::u16string_view Piece, bool LineEnd) {
    std::string bytes = UnicodeToCodePage(Piece, CodePage);
    // A NUL at the end of the converted bytes would otherwise stand in the stream before the line
    // end.
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    if (LineEnd) bytes += "\r\n";
    Stream.WriteString(bytes);
  });
}

// ---- Changing

void TStdTextProcessor::EnsureLines(int Line) {
  while (fText->Count() <= Line) fText->Add(u"");
}

void TStdTextProcessor::SetLine(int Line, const std::u16string &S) {
  if (Line < 0) return;
  EnsureLines(Line);
  fText->Put(Line, S);
  if (TEditTextNotificator *n = Notify()) n->LineChanged(Line);
}

void TStdTextProcessor::SetLineLength(int Line, int Length) {
  if (Line < 0 || Line >= fText->Count()) return;
  std::u16string s = fText->Get(Line);
  // A negative length takes characters off the end, so -2 turns "abcde" into "abc". A longer
  // length pads with blanks, which the store may drop again when it trims trailing blanks.
  if (Length < 0) Length = std::max(static_cast<int>(s.size()) + Length, 0);
  s.resize(Length, u' ');
  fText->Put(Line, s);
  if (TEditTextNotificator *n = Notify()) n->LineChanged(Line);
}

void TStdTextProcessor::SetText(const std::u16string &Text) {
  if (TEditTextNotificator *n = Notify()) n->TextCleared();
  // Keeps the spell checkers waiting until the new text is stored and its width known; the lock
  // must be matched by the UnlockSpelling at the end.
  fText->LockSpelling(0);
  fText->SetTextStr(Text);
  fText->RecheckMaxWidth();
  if (TEditTextNotificator *n = Notify()) n->LineCountChanged(fText->Count());
  fText->RecheckAll();
  fText->UnlockSpelling();
}

void TStdTextProcessor::ClearText() {
  fText->Clear();
  // An editable text keeps at least one line, even when it is empty.
  fText->Add(u"");
}

void TStdTextProcessor::InsertLine(int Line, const std::u16string &S) {
  fText->LockSpaceCheck(-1);
  if (Line < 0) return;
  // Line equal to the count is a plain append for Insert; only a line further on needs SetLine to
  // fill the gap.
  if (Line > fText->Count()) {
    SetLine(Line, S);
    return;
  }
  fText->Insert(Line, S);
  if (TEditTextNotificator *n = Notify()) {
    n->LinesInserted(Line, 1);
    n->LineCountChanged(fText->Count());
  }
}

void TStdTextProcessor::DeleteLine(int Line, int Count) {
  if (Line < 0 || Line >= fText->Count()) return;
  fText->LockSpaceCheck(-1);
  const int n = Count < 0 || Line + Count > fText->Count() ? fText->Count() - Line : Count;
  for (int i = 0; i < n; ++i) fText->Delete(Line);
  LineTopsRemoved(Line, n);
  if (TEditTextNotificator *note = Notify()) {
    note->LinesDeleted(Line, Count);
    note->LineCountChanged(fText->Count());
  }
}

// A text with line ends goes in from the back: the last part first, then the line is split in
// front of it, then come the middle lines and finally the first part. "X", CR, "Y", CR, "Z" at
// position 1 of "ab" makes "aZb", then "a" and "Zb", then puts "Y" between them and turns "a" into
// "aX".
void TStdTextProcessor::InsertText(int Line, int CharPos, const std::u16string &Text) {
  if (Text.empty() || Line < 0) return;
  CharPos = std::max(CharPos, 0);
  EnsureLines(Line);
  TEditTextNotificator *n = Notify();
  if (Text.find(u'\r') == std::u16string::npos) {
    fText->LockSpaceCheck(Line);
    fText->InsertStr(Line, Text, CharPos);
    if (n) n->TextInserted(Line, CharPos, static_cast<int>(Text.size()));
    return;
  }
  const std::vector<std::u16string> parts = SplitAtCR(Text);
  const std::u16string &first = parts.front(), &lastPart = parts.back();
  if (!lastPart.empty()) {
    fText->InsertStr(Line, lastPart, CharPos);
    if (n) n->TextInserted(Line, CharPos, static_cast<int>(lastPart.size()));
  }
  fText->LockSpaceCheck(-1);
  SplitLines(Line, CharPos);
  const int middles = static_cast<int>(parts.size()) - 2;
  for (int i = 0; i < middles; ++i) fText->Insert(Line + 1 + i, parts[1 + i]);
  if (middles > 0 && n) {
    n->LinesInserted(Line + 1, middles);
    n->LineCountChanged(fText->Count());
  }
  if (!first.empty()) {
    std::u16string s = fText->Get(Line);
    // After the split the line can be shorter than CharPos, because the position lay past its end
    // or the store trimmed trailing blanks, so the blanks are put back.
    if (static_cast<int>(s.size()) < CharPos) s.resize(CharPos, u' ');
    s.insert(CharPos, first);
    // Marks this as the caret's line, so that the store keeps blanks at its end.
    fText->LockSpaceCheck(Line);
    SetLine(Line, s);
    if (n) n->TextInserted(Line, CharPos, static_cast<int>(Text.size()));
  }
}

void TStdTextProcessor::DeleteText(int Line, int CharPos, int Count) {
  if (Line < 0 || Line >= fText->Count() || Count <= 0) return;
  CharPos = std::max(CharPos, 0);
  TEditTextNotificator *n = Notify();
  std::u16string s = fText->Get(Line);
  if (CharPos + Count <= static_cast<int>(s.size())) {
    fText->DeleteStr(Line, CharPos, Count);
    if (n) {
      n->TextDeleted(Line, CharPos, Count);
      n->LineChanged(Line);
    }
    fText->LockSpaceCheck(-1);
    return;
  }
  // Blanks fill the line up to a position past its end, so that text joined on begins at CharPos.
  if (static_cast<int>(s.size()) < CharPos) s.resize(CharPos, u' ');
  const int k = std::min(Count, static_cast<int>(s.size()) - CharPos);
  s.erase(CharPos, k);
  int left = Count - k;
  int reached = Line, cut = 0;
  while (left > 0 && reached + 1 < fText->Count()) {
    --left;  // the line end
    ++reached;
    const int len = fText->GetLineLength(reached);
    // Only a line shorter than the remaining count is passed over. One of exactly that length is
    // emptied and joined, and its own line end stays.
    if (len < left && reached + 1 < fText->Count()) {
      left -= len;
      continue;
    }
    cut = std::min(left, len);
    left = 0;
  }
  if (k > 0 && n) n->TextDeleted(Line, CharPos, k);
  if (reached == Line) {
    SetLine(Line, s);
  } else {
    if (n) n->TextDeleted(reached, 0, cut);
    const int between = reached - Line - 1;
    for (int i = 0; i < between; ++i) fText->Delete(Line + 1);
    if (between > 0 && n) n->LinesDeleted(Line + 1, between);
    // With the lines between gone, the last line touched now stands at Line + 1.
    const std::u16string rest = fText->Get(Line + 1).substr(cut);
    fText->Put(Line, s + rest);
    fText->Delete(Line + 1);
    if (n) n->LinesJoined(Line, static_cast<int>(s.size()), static_cast<int>(rest.size()));
  }
  fText->LockSpaceCheck(-1);
}

void TStdTextProcessor::ReplaceText(int Line, int CharPos, int Count, const std::u16string &Text) {
  DeleteText(Line, CharPos, Count);
  InsertText(Line, CharPos, Text);
}

void TStdTextProcessor::SplitLines(int Line, int CharPos) {
  if (Line < 0 || Line >= fText->Count()) return;
  const std::u16string s = fText->Get(Line);
  // A position that is negative or past the end splits at the line's end and gives an empty new
  // line.
  const int at = CharPos < 0 ? static_cast<int>(s.size()) : std::min(CharPos, static_cast<int>(s.size()));
  const std::u16string moved = s.substr(at);
  fText->Put(Line, s.substr(0, at));
  fText->Insert(Line + 1, moved);
  if (TEditTextNotificator *n = Notify()) n->LineSplit(Line, CharPos, static_cast<int>(moved.size()));
}

void TStdTextProcessor::JoinLines(int Line) {
  if (Line < 0 || Line + 1 >= fText->Count()) return;
  const std::u16string a = fText->Get(Line), b = fText->Get(Line + 1);
  fText->Put(Line, a + b);
  fText->Delete(Line + 1);
  if (TEditTextNotificator *n = Notify()) {
    n->LinesJoined(Line, static_cast<int>(a.size()), static_cast<int>(b.size()));
    n->LineCountChanged(fText->Count());
  }
}

// Order[i] is the old line, relative to StartLine, that moves to place i: {2, 0, 1} turns a, b, c
// into c, a, b. The old texts are copied first, since a later Put may need a line already
// overwritten. An entry out of range leaves its place unchanged.
void TStdTextProcessor::SortLines(int StartLine, const std::vector<int> &Order) {
  if (StartLine < 0 || StartLine >= fText->Count()) return;
  const int n = std::min(static_cast<int>(Order.size()), fText->Count() - StartLine);
  std::vector<std::u16string> old;
  for (int i = 0; i < n; ++i) old.push_back(fText->Get(StartLine + i));
  for (int i = 0; i < n; ++i)
    if (Order[i] >= 0 && Order[i] < n) fText->Put(StartLine + i, old[Order[i]]);
  if (fEdit && fEdit->HasWindow())
    for (int i = 0; i < n; ++i) fEdit->InvalidateLine(StartLine + i);
}

// ---- Words, links and spelling

bool TStdTextProcessor::FindWord(int StartLine, int StartChar, bool Backwards, bool StopAtWordEnd, int &FoundLine,
                                 int &FoundChar) {
  if (StartLine < 0 || StartLine >= GetLineCount()) return false;
  const std::u16string s = GetLine(StartLine);
  const int len = static_cast<int>(s.size());
  const int p = std::clamp(StartChar, 0, len);
  if (Backwards) {
    int end = 0;
    // The word helpers count from 1, hence p + 1 going in and start - 1 coming out; end already
    // serves as the position behind the word.
    const int start = texteditor::PrevWordStart(s, p + 1, &end);
    if (start > 0 && start - 1 < p) {
      FoundLine = StartLine;
      FoundChar = StopAtWordEnd ? end : start - 1;
      return true;
    }
    // With no word before the position, the search stops at the end of the previous line and not
    // at a word in it.
    if (StartLine == 0) return false;
    FoundLine = StartLine - 1;
    FoundChar = GetLineLength(FoundLine);
    return true;
  }
  // From inside the line the search stays in it and stops at its end when no word follows; only
  // from the end does it go on to the next line.
  if (p < len) {
    int end = 0;
    const int next = texteditor::NextWordStart(s, p + 1, &end);
    FoundLine = StartLine;
    FoundChar = next - 1 < len ? (StopAtWordEnd ? end : next - 1) : len;
    return true;
  }
  if (StartLine + 1 >= GetLineCount()) return false;
  const std::u16string t = GetLine(StartLine + 1);
  const int tlen = static_cast<int>(t.size());
  FoundLine = StartLine + 1;
  if (t.empty()) {
    FoundChar = 0;
  } else if (!texteditor::IsWordSeparator(t[0])) {
    FoundChar = StopAtWordEnd ? texteditor::NextWordBreak(t, 1) : 0;
  } else {
    int end = 0;
    const int next = texteditor::NextWordStart(t, 1, &end);
    FoundChar = next - 1 < tlen ? (StopAtWordEnd ? end : next - 1) : tlen;
  }
  return true;
}

// A position just behind a word still belongs to it, as end >= p allows. Failing that, a character
// at the position that is no separator starts the word. Without either, Len is 0 and CharPos is
// left alone.
void TStdTextProcessor::GetWordAt(int Line, int &CharPos, int &Len) {
  const std::u16string s = GetLine(Line);
  const int len = static_cast<int>(s.size());
  const int p = std::clamp(CharPos, 0, len);
  int end = 0;
  const int start = texteditor::PrevWordStart(s, p + 1, &end);
  if (start > 0 && end >= p) {
    CharPos = start - 1;
    Len = end - (start - 1);
    return;
  }
  if (p < len && !texteditor::IsWordSeparator(s[p])) {
    CharPos = p;
    Len = texteditor::NextWordBreak(s, p + 1) - p;
    return;
  }
  Len = 0;
}

std::u16string TStdTextProcessor::GetURL(int Line, int CharPos) {
  const std::u16string s = GetLine(Line);
  const int len = static_cast<int>(s.size());
  std::string marks;
  // marks runs parallel to the line, with 1 for ordinary characters, so a link is an unbroken
  // stretch of other values. The character at the position is tried before the one in front of it,
  // so a position just behind a link finds it too.
  if (CharPos <= 0 || CharPos > len || !texteditor::FindLinks(s, marks, 0)) return {};
  int at;
  if (CharPos < len && marks[CharPos] != '\x01')
    at = CharPos;
  else if (marks[CharPos - 1] != '\x01')
    at = CharPos - 1;
  else
    return {};
  int from = at, to = at + 1;
  while (from > 0 && marks[from - 1] != '\x01') --from;
  while (to < len && marks[to] != '\x01') ++to;
  std::u16string link = s.substr(from, to - from);
  // A link without a colon is taken to have no scheme and gets the line's default prefix.
  if (link.find(u':') == std::u16string::npos) link = GetDefaultURLPrefix(Line) + link;
  return link;
}

// The character before the position decides: in "ab cd" position 2 gives "ab", but position 3
// gives nothing although "cd" starts there. Only position 0 looks at the character after it. On an
// empty result Len is 0 and Start is not written.
std::u16string TStdTextProcessor::GetNoSpaceChunk(int Line, int CharPos, int &Start, int &Len) {
  const std::u16string s = GetLine(Line);
  const int len = static_cast<int>(s.size());
  Len = 0;
  if (s.empty() || CharPos < 0 || CharPos > len || (CharPos > 0 && IsBlank(s[CharPos - 1])) ||
      (CharPos == 0 && IsBlank(s[0])))
    return {};
  int from = CharPos;
  while (from > 0 && !IsBlank(s[from - 1])) --from;
  int to = std::max(CharPos - 1, 0);
  while (to < len && !IsBlank(s[to])) ++to;
  Start = from;
  Len = to - from;
  return s.substr(from, Len);
}

// A misspelled word covers Start up to, but not including, Start + Len: for {3, 4} the positions 3
// to 6 are invalid and 7 is valid.
bool TStdTextProcessor::IsSpellingValid(int Line, int CharPos) {
  for (const auto &w : fText->GetSpelling(Line))
    if (w.Start <= CharPos && CharPos < w.Start + w.Len) return false;
  return true;
}

// Removes only the mark that covers the position; the same word elsewhere in the line keeps its
// own.
void TStdTextProcessor::IgnoreWord(int Line, int CharPos) {
  TWMESpellWords words = fText->GetSpelling(Line);
  std::erase_if(words, [&](const TWMESpellWord &w) { return w.Start <= CharPos && CharPos < w.Start + w.Len; });
  fText->SetSpelling(Line, words);
  if (fEdit && fEdit->HasWindow()) fEdit->Invalidate();
}

// Returns 1 on a link and 0 elsewhere. The first run whose end reaches CharPos decides, so a
// border belongs to the run on its left: with runs of 4, 19 and 4 characters and the link in the
// middle, 4 gives 0 while 5 to 23 give 1.
int TStdTextProcessor::GetAreaID(int Line, int CharPos, int, int) {
  if (Line < 0 || Line >= fText->Count()) return 0;
  for (const auto &r : fText->GetTextStyle(Line))
    if (r.Start + r.Len >= CharPos) return IsLinkStyle(r.ID) ? 1 : 0;
  return 0;
}

// Run at shutdown through the registration below. The measuring values return to the ones they
// start with.
void FinalizeWDizezAd() {
  SharedEditStyleProvider().FinalizeOwnerUnit();
  SharedViewStyleProvider().FinalizeOwnerUnit();
  gMeasureFontHeight = 12;
  gMeasureSpaceWidth = 8;
}

namespace {
TStartupRegistration gFinalizeWDizezAd(FinalizeWDizezAd, slmShutdown, 19982, u"FinalizeWDizezAd");
}  // namespace
