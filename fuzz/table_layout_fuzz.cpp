// Random tables: the input is read as a small program that writes a
// document of nested tables, rows, cells with spans and sizes, captions,
// images and stray content between cells (its first byte chooses the chunk
// size the document is fed in). The document is built and laid out with a
// fixed-width measurer; every table must hold only cells once it closed,
// each in the grid with spans of 1 to 100 and sizes that are not negative,
// and laying the document out again at another width and back must give the
// same dump. The same bytes also drive the grid alone: rows of spans added
// beyond the size caps, the caps hold and every cell's span stays inside the
// grid and is marked there.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/layout/layout_dump.h"
#include "render/layout/table_grid.h"
#include "tests/support/recording_canvas.h"

namespace {

struct TReader {
  const std::uint8_t *Data;
  std::size_t Size, Pos = 0;
  bool More() const { return Pos < Size; }
  unsigned Next() { return Pos < Size ? Data[Pos++] : 0u; }
};

// A span value as mail writes them: usual ones, 0, huge and not a number.
std::string SpanValue(unsigned B) {
  switch (B % 8) {
    case 0: return "0";
    case 1: return "500";
    case 2: return "x";
    case 3: return "-3";
    default: return std::to_string(1 + B % 5);
  }
}

std::string MakeDocument(TReader &R) {
  std::string Html;
  std::vector<std::string> Open;
  int Tables = 0;
  for (int Steps = 0; R.More() && Steps < 250; ++Steps) {
    const unsigned Op = R.Next();
    switch (Op % 10) {
      case 0:
        if (Tables >= 6) break;
        {
          const unsigned A = R.Next();
          Html += "<table";
          if (A & 1) Html += " border=" + std::to_string(A % 4);
          if (A & 2) Html += " cellspacing=" + std::to_string((A >> 2) % 5);
          if (A & 4) Html += " cellpadding=" + std::to_string((A >> 3) % 6);
          if (A & 8) Html += (A & 16) ? " width=\"100%\"" : " width=" + std::to_string(20 + A * 3);
          if (A & 32) Html += (A & 64) ? " align=left" : " align=right";
          if (A & 128) Html += " style=\"border-collapse:collapse;table-layout:fixed\"";
          Html += ">";
          Open.push_back("table");
          ++Tables;
        }
        break;
      case 1: Html += "<tr>"; Open.push_back("tr"); break;
      case 2: {
        const unsigned A = R.Next(), B = R.Next();
        Html += (A & 1) ? "<th" : "<td";
        if (A & 2) Html += " colspan=" + SpanValue(B);
        if (A & 4) Html += " rowspan=" + SpanValue(B >> 3);
        if (A & 8) Html += " width=" + std::to_string(B);
        if (A & 16) Html += (A & 32) ? " valign=bottom" : " valign=top";
        if (A & 64) Html += " height=" + std::to_string(B / 2);
        Html += ">";
        Open.push_back((A & 1) ? "th" : "td");
        break;
      }
      case 3: Html += std::string(1 + R.Next() % 12, 'w') + " "; break;
      case 4:
        if (!Open.empty()) {
          if (Open.back() == "table") --Tables;
          Html += "</" + Open.back() + ">";
          Open.pop_back();
        }
        break;
      case 5: {
        const unsigned A = R.Next();
        Html += "<img src=" + std::to_string(1 + A % 300) + "x" + std::to_string(1 + (A * 7) % 200) + ".png alt=i>";
        break;
      }
      case 6: Html += "<caption>cap</caption>"; break;
      case 7: Html += (R.Next() & 1) ? "x" : "<div>stray</div>"; break;
      case 8: Html += "<br>"; break;
      default: Html += "<tbody>"; Open.push_back("tbody"); break;
    }
  }
  return Html;
}

class TSizes : public render::TImageSizeSource {
public:
  bool PictureSize(const std::u16string &Src, int &W, int &H) override {
    int A = 0, B = 0;
    std::size_t i = 0;
    while (i < Src.size() && Src[i] >= u'0' && Src[i] <= u'9') A = A * 10 + (Src[i++] - u'0');
    if (i >= Src.size() || Src[i++] != u'x') return false;
    while (i < Src.size() && Src[i] >= u'0' && Src[i] <= u'9') B = B * 10 + (Src[i++] - u'0');
    W = A;
    H = B;
    return A > 0 && B > 0;
  }
};

void CheckTables(const render::TFormatBox &Body) {
  std::vector<const render::TFormatBox *> Pending{&Body};
  while (!Pending.empty()) {
    const render::TFormatBox *B = Pending.back();
    Pending.pop_back();
    if (B->VisWidth < 0 || B->VisHeight < 0 || B->ContentHeight < 0) __builtin_trap();
    const bool Table = B->FormatType() == render::fotFormatTable;
    for (const auto &O : B->Objs) {
      if (O->Parent != B) __builtin_trap();
      if (Table && O->FormatType() != render::fotFormatCell) __builtin_trap();
      if (O->FormatType() == render::fotFormatCell && Table) {
        const auto &C = static_cast<const render::TFormatCell &>(*O);
        if (C.InGrid && (C.ColSpan < 1 || C.ColSpan > 100 || C.RowSpan < 1 || C.RowSpan > 100 || C.CellLine < 0 ||
                         C.CellRow < 0))
          __builtin_trap();
      }
      if (O->IsBox()) Pending.push_back(static_cast<const render::TFormatBox *>(O.get()));
    }
  }
}

// The grid alone, with rows long and many enough to reach the caps.
void CheckGrid(TReader &R) {
  render::TTableGrid G;
  bool Long = false, Wider = false;
  for (int Rows = 0; R.More() && Rows < 60; ++Rows) {
    const unsigned N = R.Next();
    std::vector<std::pair<int, int>> Spans;
    if ((N & 0xC0) == 0xC0 && !Long) {
      // Once: rows of one cell beyond the row cap.
      Long = true;
      for (int k = 0; k < render::TTableGrid::kMaxRows + 20; ++k) G.AddRow({{1, 1}});
      continue;
    }
    // Once: a row of more cells than the column cap.
    const bool Wide = (N & 0xC0) == 0x80 && !Wider;
    Wider = Wider || Wide;
    const int Count = Wide ? 1200 : static_cast<int>(N % 9);
    for (int i = 0; i < Count; ++i) {
      const unsigned S = R.Next();
      Spans.push_back({static_cast<int>(S % 16) - 2 + (S & 0x80 ? 300 : 0), static_cast<int>(S >> 4) - 2});
    }
    G.AddRow(Spans);
  }
  G.RemoveEmpty();
  if (G.RowsCount() > render::TTableGrid::kMaxRows || G.ColsCount() > render::TTableGrid::kMaxCols) __builtin_trap();
  for (std::size_t i = 0; i < G.Cells.size(); ++i) {
    const render::TGridCell &C = G.Cells[i];
    if (C.ColSpan < 1 || C.ColSpan > 100 || C.RowSpan < 1 || C.RowSpan > 100) __builtin_trap();
    if (C.Row < 0 || C.Row + C.RowSpan > G.RowsCount()) __builtin_trap();
    if (G.At(C.Row, C.Col) != static_cast<int>(i) + 1) __builtin_trap();
    for (int c = 1; c < C.ColSpan; ++c)
      if (G.At(C.Row, C.Col + c) >= 0 && G.At(C.Row, C.Col + c) != render::gmNone) __builtin_trap();
  }
  // The columns' measures: every cell's minimum fits in its columns' minimums,
  // and no column prefers less than its minimum or its specified width.
  std::vector<render::TCellWidths> Cells;
  for (std::size_t i = 0; i < G.Cells.size(); ++i) {
    const int Mi = 1 + static_cast<int>(i * 37 % 200);
    Cells.push_back({Mi, Mi + static_cast<int>(i * 11 % 300), i % 3 == 0 ? static_cast<int>(i * 13 % 400) : -1});
  }
  const render::TColumnWidths W = render::MeasureColumnWidths(G, Cells);
  const int N = G.ColsCount();
  if (static_cast<int>(W.Min.size()) != N || W.Pref.size() != W.Min.size() || W.Spec.size() != W.Min.size())
    __builtin_trap();
  for (std::size_t k = 0; k < W.Min.size(); ++k)
    if (W.Min[k] < 0 || W.Pref[k] < W.Min[k] || W.Pref[k] < W.Spec[k]) __builtin_trap();
  for (std::size_t i = 0; i < G.Cells.size(); ++i) {
    const render::TGridCell &C = G.Cells[i];
    long long Sum = 0;
    for (int c = C.Col; c < std::min(N, C.Col + C.ColSpan); ++c) Sum += W.Min[static_cast<std::size_t>(c)];
    if (Sum < Cells[i].MinWidth) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 2) return 0;
  const std::size_t Cut = 1 + Data[0] % 48;
  TReader R{Data + 1, Size - 1};
  const std::string Html = MakeDocument(R);
  TFixedTextMeasurer M;
  TSizes Sizes;
  render::TDTDparsing P;
  render::TCssDriver D(&P, nullptr, &M);
  D.Layout.WindowWidth = 400;
  D.Layout.Images = &Sizes;
  for (std::size_t i = 0; i < Html.size(); i += Cut) {
    const std::string_view Part = std::string_view(Html).substr(i, Cut);
    P.AddDate(Part.data(), static_cast<int>(Part.size()));
    D.TakeReports();
  }
  P.EndLoadCloseTags();
  D.TakeReports();
  D.CloseBody();
  if (D.Body()) {
    CheckTables(*D.Body());
    const std::string Dump = render::DumpLayout(*D.Body());
    D.Layout.WindowWidth = 150;
    D.ReFormatAllObjs();
    D.Layout.WindowWidth = 400;
    D.ReFormatAllObjs();
    if (render::DumpLayout(*D.Body()) != Dump) __builtin_trap();
  }
  TReader G{Data + 1, Size - 1};
  CheckGrid(G);
  return 0;
}
