/*
 * Keeps a table of texts in Cells, where data column i stands at FirstDataCol() + i and data row
 * r, counted from 0, at row r + 1. CreateControl reads ShowGtype to lay out the fixed columns, so
 * the kind is set before it runs; the setters then fill cells by position or by name. An edit from
 * the window is stored at once but stays pending in oldCol and oldRow until SelectCell or Exit
 * passes it to OnCellChange through ReportEdit.
 */
#include "render/layout/html_grid.h"

#include <algorithm>

#include "foundation/text_utils.h"

namespace render {

namespace {

// An empty text is blank too, since all_of holds for an empty range; 0xA0 is the no-break space.
bool Blank(const std::u16string &S) {
  return std::all_of(S.begin(), S.end(), [](char16_t C) { return C <= u' ' || C == 0xA0; });
}

std::u16string Num(int N) {
  const std::string S = std::to_string(N);
  return std::u16string(S.begin(), S.end());
}

}  // namespace

void THtmlGrid::CreateControl(int Cols, int Rows, const std::vector<int> &Widths) {
  // The shorter of the two counts wins: Cols 3 with two widths makes two data columns.
  const int Data = std::min(Cols, static_cast<int>(Widths.size()));
  // ColsCount() is the size of fheaders, so this has to run before ColCount() sizes the header row
  // below.
  fheaders.assign(static_cast<std::size_t>(std::max(0, Data)), u"");
  ColWidths.clear();
  if (ShowGtype == sgtOneCol) {
    ColWidths.push_back(WidthB);
  } else if (ShowGtype == sgtFirstNum) {
    ColWidths = {WidthN, WidthS};
  } else {
    ColWidths = {WidthS, WidthN};
  }
  for (int i = 0; i < Data; ++i) ColWidths.push_back(Widths[i]);
  // With only the header row in place, SetRowCount sees each data row as new and numbers them from
  // 1.
  Cells.assign(1, std::vector<std::u16string>(static_cast<std::size_t>(ColCount())));
  switch (ShowGtype) {
    case sgtOneCol: Cells[0][0] = u" N    +"; break;
    case sgtFirstNum: Cells[0][0] = u" N ", Cells[0][1] = u" + "; break;
    case sgtSecondNum: Cells[0][0] = u" + ", Cells[0][1] = u" N "; break;
  }
  SetRowCount(std::max(0, Rows) + 1);
  Col = FirstDataCol();
  Row = 1;
}

void THtmlGrid::NumberRows(int From) {
  // Starts at 1 at the lowest, so the signs in the header row are not overwritten.
  for (int r = std::max(1, From); r < RowCount(); ++r) {
    auto &Line = Cells[r];
    switch (ShowGtype) {
      case sgtOneCol: Line[0] = Num(r) + u"   -"; break;
      case sgtFirstNum: Line[0] = Num(r), Line[1] = u" - "; break;
      case sgtSecondNum: Line[0] = u" - ", Line[1] = Num(r); break;
    }
  }
}

void THtmlGrid::SetRowCount(int Count) {
  Count = std::max(1, Count);
  const int Old = RowCount();
  Cells.resize(static_cast<std::size_t>(Count), std::vector<std::u16string>(static_cast<std::size_t>(ColCount())));
  // Only added rows are numbered: growing from 4 rows to 6 writes the numbers 4 and 5.
  if (Count > Old) NumberRows(Old);
  // With Count 1 the current row becomes 0, the header, and SetCurrCell and SetField then change
  // nothing.
  if (Row >= Count) Row = Count - 1;
  if (OnRefresh) OnRefresh();
}

void THtmlGrid::SetHeaders(const std::vector<std::u16string> &Captions, const std::vector<std::u16string> &Names) {
  // A column without a name ends up with an empty one, while a column without a caption keeps its
  // header text.
  fheaders.assign(static_cast<std::size_t>(ColsCount()), u"");
  for (int i = 0; i < ColsCount(); ++i) {
    if (i < static_cast<int>(Names.size())) fheaders[i] = Names[i];
    if (i < static_cast<int>(Captions.size())) Cells[0][FirstDataCol() + i] = Captions[i];
  }
  if (OnRefresh) OnRefresh();
}

// Adds no rows: texts beyond the last cell are dropped, and cells beyond the end of the list keep
// what they had.
void THtmlGrid::SetValues(const std::vector<std::u16string> &Values) {
  std::size_t k = 0;
  for (int r = 1; r < RowCount() && k < Values.size(); ++r)
    for (int c = FirstDataCol(); c < ColCount() && k < Values.size(); ++c) Cells[r][c] = Values[k++];
  if (OnRefresh) OnRefresh();
}

bool THtmlGrid::EmptyRow(int R) const {
  // A row outside the table counts as empty.
  if (R < 0 || R + 1 >= RowCount()) return true;
  for (int c = FirstDataCol(); c < ColCount(); ++c)
    if (!Blank(Cells[R + 1][c])) return false;
  return true;
}

std::vector<std::u16string> THtmlGrid::GetValues(TEmptyRow Mode) const {
  std::vector<std::u16string> Out;
  for (int r = 0; r < RowsCount(); ++r) {
    if (Mode == erNoemty && EmptyRow(r)) continue;
    if (Mode == erFirst && r > 0 && EmptyRow(r)) continue;
    for (int c = FirstDataCol(); c < ColCount(); ++c) Out.push_back(Cells[r + 1][c]);
  }
  return Out;
}

void THtmlGrid::DeleteFreeLastLines() {
  // N includes the header, so the last data row is N - 2 for EmptyRow: with N = 7 that is data row
  // 5. Counting first and resizing once gives a single refresh.
  int N = RowCount();
  while (N - 1 > 2 && EmptyRow(N - 2)) --N;
  if (N != RowCount()) SetRowCount(N);
}

void THtmlGrid::SetCurrCell(const std::u16string &Text) {
  if (Row <= 0 || Row >= RowCount() || Col < FirstDataCol() || Col >= ColCount()) return;
  Cells[Row][Col] = Text;
  if (OnRefresh) OnRefresh();
}

void THtmlGrid::SetCell(int ACol, int ARow, const std::u16string &Text) {
  if (ARow <= 0 || ARow >= RowCount() || ACol < FirstDataCol() || ACol >= ColCount()) return;
  Cells[ARow][ACol] = Text;
  if (OnRefresh) OnRefresh();
}

bool THtmlGrid::SetField(const std::u16string &Name, const std::u16string &Value) {
  for (int i = 0; i < ColsCount(); ++i)
    if (UpperCaseW(fheaders[i]) == UpperCaseW(Name)) {
      if (Row <= 0 || Row >= RowCount()) return false;
      Cells[Row][FirstDataCol() + i] = Value;
      if (OnRefresh) OnRefresh();
      return true;
    }
  return false;
}

void THtmlGrid::ReportEdit() {
  if (oldCol < FirstDataCol() || oldCol >= ColCount() || oldRow <= 0 || oldRow >= RowCount()) {
    oldCol = -1;
    return;
  }
  const int C = oldCol, R = oldRow;
  // Cleared before the callback, so a handler that calls SelectCell does not report the same edit
  // again.
  oldCol = -1;
  if (OnCellChange) OnCellChange(this, Cells[R][C], fheaders[C - FirstDataCol()], R);
}

void THtmlGrid::SelectCell(int ACol, int ARow) {
  if (ACol != oldCol || ARow != oldRow) ReportEdit();
  Col = ACol;
  Row = ARow;
}

void THtmlGrid::EditText(int ACol, int ARow, const std::u16string &Text) {
  if (ARow <= 0 || ARow >= RowCount() || ACol < FirstDataCol() || ACol >= ColCount()) return;
  Cells[ARow][ACol] = Text;
  // One cell at most is pending, so the window calls SelectCell before it edits another, or the
  // earlier edit goes unreported.
  oldCol = ACol;
  oldRow = ARow;
}

void THtmlGrid::DblClick(int ACol, int ARow) {
  if (ACol == SignCol() && ARow == 0) {
    SetRowCount(RowCount() + 1);
    if (OnAddRow) OnAddRow(this);
  } else if (ACol == SignCol() && ARow > 0 && ARow < RowCount()) {
    // The data cells below move up; the numbers stay as they are.
    for (int r = ARow; r + 1 < RowCount(); ++r)
      for (int c = FirstDataCol(); c < ColCount(); ++c) Cells[r][c] = Cells[r + 1][c];
    // The texts have moved up by now, so dropping the last row leaves the numbers without a gap.
    Cells.pop_back();
    if (Row >= RowCount()) Row = RowCount() - 1;
    if (OnRefresh) OnRefresh();
    if (OnDelRow) OnDelRow(this, u"", u"", ARow);
  } else if (OnDblClick) {
    OnDblClick(this);
  }
}

}  // namespace render
