#pragma once
// The grid input's table: named data columns of text cells that the user
// fills in, with fixed columns for row numbers and the add-row and
// delete-row signs. The cells live here; a grid window (the control the
// factory makes for the grid) shows them and reports the user's acts.

#include <functional>
#include <string>
#include <vector>

namespace render {

enum TShowGType { sgtOneCol, sgtFirstNum, sgtSecondNum };
enum TEmptyRow { erAll, erFirst, erNoemty };
// Sender, value, column name, row.
using TOnCellChange =
    std::function<void(void *Sender, const std::u16string &Value, const std::u16string &ColName, int Row)>;

class THtmlGrid {
public:
  // Makes the table: row 0 the fixed header, Rows numbered data rows and
  // min(Cols, widths) data columns of the widths.
  void CreateControl(int Cols, int Rows, const std::vector<int> &Widths);
  int ColsCount() const { return static_cast<int>(fheaders.size()); }
  int RowsCount() const { return RowCount() - 1; }
  // The whole table, fixed row and columns included.
  int RowCount() const { return static_cast<int>(Cells.size()); }
  int ColCount() const { return FixedCols() + ColsCount(); }
  int FixedCols() const { return ShowGtype == sgtOneCol ? 1 : 2; }
  int SignCol() const { return ShowGtype == sgtFirstNum ? 1 : 0; }
  int NumCol() const { return ShowGtype == sgtFirstNum ? 0 : ShowGtype == sgtSecondNum ? 1 : 0; }
  int FirstDataCol() const { return FixedCols(); }
  int ColWidth(int Col) const { return Col < static_cast<int>(ColWidths.size()) ? ColWidths[Col] : 0; }
  const std::u16string &Cell(int Col, int Row) const { return Cells[Row][Col]; }
  // Puts Text into a data cell (table coordinates); nothing outside the data cells.
  void SetCell(int Col, int Row, const std::u16string &Text);
  int CurCol() const { return Col; }
  int CurRow() const { return Row; }

  // Sets the total row count (header included), numbering the new rows.
  void SetRowCount(int Count);
  void SetHeaders(const std::vector<std::u16string> &Captions, const std::vector<std::u16string> &Names);
  const std::vector<std::u16string> &Headers() const { return fheaders; }
  // Fills the data cells row by row until the list ends.
  void SetValues(const std::vector<std::u16string> &Values);
  std::vector<std::u16string> GetValues(TEmptyRow Mode) const;
  // Whether each data cell of data row Row (from 0) is blank after trimming.
  bool EmptyRow(int Row) const;
  // While more than two data rows exist and the last is empty, it goes.
  void DeleteFreeLastLines();
  void SetCurrCell(const std::u16string &Text);
  // The current row's cell of the column named Name (without regard to case).
  bool SetField(const std::u16string &Name, const std::u16string &Value);

  // ---- What the grid window reports.
  void Enter() { oldCol = -1; }
  // The user moved to a cell: the edited one is reported first.
  void SelectCell(int ACol, int ARow);
  void EditText(int ACol, int ARow, const std::u16string &Text);
  void Exit() { ReportEdit(); }
  // A double click on a cell: adds or deletes a row in the sign column.
  void DblClick(int ACol, int ARow);

  TShowGType ShowGtype = sgtSecondNum;
  int WidthN = 20, WidthS = 14, WidthB = 24, RHeight = 18;
  std::function<void(THtmlGrid *)> OnDblClick, OnAddRow;
  TOnCellChange OnDelRow, OnCellChange;
  // The window shows the table anew.
  std::function<void()> OnRefresh;

private:
  void NumberRows(int From);
  void ReportEdit();
  std::vector<std::u16string> fheaders;
  std::vector<std::vector<std::u16string>> Cells;  // [row][col]
  std::vector<int> ColWidths;
  int Col = 0, Row = 1;
  int oldCol = -1, oldRow = -1;
};

}  // namespace render
