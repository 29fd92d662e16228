#pragma once
// The windows of the named lists: the lists window ("Lists") with its
// statuses and full save, the list data window ("List data") with text-file
// import and export and a search, the list picker (a pop-up with a
// type-to-filter box that hands back the chosen row) and the test window.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "templates/forms/named_lists.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;

// The rows of one list in an editable grid. Column 0 numbers the rows; a
// number with a leading "-" marks the row deleted. The last row is always
// an empty one for new input.
class TfmListData : public QDialog {
  Q_OBJECT
public:
  explicit TfmListData(QWidget *Owner = nullptr);
  void SetList(const TListData &ald);
  void SetStructure(const std::u16string &Name, const std::vector<std::u16string> &FieldNames,
                    const std::vector<std::int32_t> &EditWidths, const std::vector<std::int32_t> &VisualWidths);
  void SetData(const TListColumns *aData);
  // The rows not marked deleted, one column per field.
  std::unique_ptr<TListColumns> GetData() const;
  std::vector<std::int32_t> GetEditWidths() const;

  // "&Add", "Del" (toggles the mark of Row), "&Up" and "Do&wn".
  void AddRow();
  void ToggleDeleted(int Row);
  void MoveRow(int Row, int Delta);
  // "Load from file" (Add false) and "Add from file" (Add true) of tab-separated lines.
  bool LoadFromFile(const std::u16string &Path, bool Add);
  // "Save to file": the rows not marked deleted, values joined by TAB, UTF-8, CR LF.
  bool SaveToFile(const std::u16string &Path) const;
  // The next (Forward) or previous row with a cell holding Text; false (and a beep) when none.
  bool Find(const std::u16string &Text, bool Forward);

  QTableWidget *sg_Data;
  QLineEdit *ed_find;

private:
  void Renumber(int Row);
  void EnsureEmptyLastRow();
  void FillRowFromLine(int Row, const std::u16string &Line);
  std::u16string Cell(int Col, int Row) const;
  void SetCell(int Col, int Row, const std::u16string &Text);

  std::u16string fListName;
  std::vector<std::u16string> fFieldNames;
  std::vector<std::int32_t> fEditWidths, fVisualWidths;
  bool fFilling = false;
};

// "List structure": the fields of one list with their two widths.
class TCfListStuct : public QDialog {
  Q_OBJECT
public:
  explicit TCfListStuct(QWidget *Owner = nullptr);
  void SetData(const std::vector<std::u16string> &afn, const std::vector<std::int32_t> &afEW,
               const std::vector<std::int32_t> &afVW);
  // Widths that are not numbers read as 0.
  void GetData(std::vector<std::u16string> &afn, std::vector<std::int32_t> &afEW, std::vector<std::int32_t> &afVW) const;
  // "&Add", "&Del" and "&Up"/"Do&wn" (Delta -1/+1) on grid row Row (from 1).
  void AddRow();
  void DeleteRow(int Row);
  void MoveRow(int Row, int Delta);

  QTableWidget *sg_ListSruct;
};

// What a picked row gives: the grid row and the result text.
using TListStrSelected = std::function<void(int Row, const std::u16string &Data)>;

// The list picker: the rows of a list with a filter; a double click (or
// Choose) hands the row's result text to the callback and closes it.
class TfmCfList : public QWidget {
  Q_OBJECT
public:
  explicit TfmCfList(QWidget *Owner = nullptr);
  void SetStructure(const std::vector<std::u16string> &aFieldNames, const std::vector<std::int32_t> &aVisualWidths);
  void SetData(const TListColumns &aData);
  // Width: 12 plus each column's width and 1.
  void CalckSizes();
  // Shows the rows with a value holding the text (all rows when none does).
  void SetFilter(const std::u16string &Text);
  // The shown rows' indexes in the list's data.
  const std::vector<int> &ShownRows() const { return fShown; }
  // The result text of grid row Row (from 1): the named fields, else all
  // values, each followed by U+00A0.
  std::u16string ResultText(int Row) const;
  // The user's choice of grid row Row: the callback, then the picker closes.
  void Choose(int Row);

  std::u16string ResultNames;
  TListStrSelected FListStrSelected;
  QTableWidget *sg_Data;
  QLineEdit *ed_filter;

protected:
  void keyPressEvent(QKeyEvent *E) override;

private:
  std::vector<std::u16string> fFieldNames;
  TListColumns fData;
  std::vector<int> fShown;
};

// Shows a picker near the pointer; it frees itself when it closes. Answers
// the picker (for tests) or nullptr.
TfmCfList *ShowListPicker(QWidget *Owner, const TListColumns &Data, const std::vector<std::u16string> &FieldNames,
                          const std::u16string &ResultNames, TListStrSelected Callback,
                          const std::vector<std::int32_t> &VisualWidths);

// "Test list": an edit box that opens the picker on double click and takes
// the key field's value of the chosen row.
class TfmListTest : public QDialog {
  Q_OBJECT
public:
  explicit TfmListTest(QWidget *Owner = nullptr);
  void SetStructure(const std::vector<std::u16string> &aFieldNames, const std::vector<std::int32_t> &aEditWidths,
                    const std::vector<std::int32_t> &aVisualWidths, std::int32_t akey);
  void SetData(const TListColumns *aData) { fData = aData; }
  // Opens the picker for the edit box (what a double click does).
  TfmCfList *OpenPicker();

  QLineEdit *ed_edit;

private:
  std::vector<std::u16string> fFieldNames;
  std::vector<std::int32_t> fEditWidths, fVisualWidths;
  const TListColumns *fData = nullptr;
  std::int32_t fKey = 0;
};

// "Lists": every stored list with its status; "Save" rewrites the store.
class Tfm_CfLists : public QDialog {
  Q_OBJECT
public:
  explicit Tfm_CfLists(QWidget *Owner = nullptr);
  int ListCount() const { return static_cast<int>(fListList.size()); }
  TListData &List(int Idx) { return *fListList[static_cast<std::size_t>(Idx)]; }
  // The status text of grid row Row (from 1).
  std::u16string StatusText(int Row) const;
  void SelectRow(int Row);
  void NewList();
  void DeleteCurrent();
  // Replaces the current list's fields by those of the structure dialog.
  void SetStructure(const std::vector<std::u16string> &Names, const std::vector<std::int32_t> &EditWidths,
                    const std::vector<std::int32_t> &VisualWidths);
  // Writes every list not marked deleted, in grid order, and closes with OK.
  void SaveAll();

  QTableWidget *sg_ListNames;
  QLineEdit *Ed_name, *ed_scope, *ed_info;
  QComboBox *cb_key;
  QCheckBox *cb_RO;

private:
  void FillGrid();
  void ShowSettings();
  void ApplySettings();

  std::vector<std::unique_ptr<TListData>> fListList;
  int fcurline = -1;
  TListData *fcurld = nullptr;
  TListDataIO fLDIO;
};

// Fills the list windows' hooks of the forms (done at start-up).
void InstallListWindows();
