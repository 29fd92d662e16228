#pragma once
// The dialog "Edit Translation Table": one user charset's names, font script
// and code page, and its two 224-row tables (bytes 32 to 255), into Windows
// and back, which load from and save to XLT files.

#include <QDialog>

#include <functional>
#include <string>

#include "foundation/exceptions.h"
#include "msgformat/xlt_files.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

PELLAM_EXCEPTION_CLASS(EXLatEditorError, Exception);

class TXTableEditor : public QDialog {
  Q_OBJECT
public:
  explicit TXTableEditor(QWidget *Owner = nullptr);

  QTabWidget *Book = nullptr;
  QWidget *tsGeneral = nullptr, *tsTo = nullptr, *TabSheet1 = nullptr;
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *lWinCP = nullptr;
  QLineEdit *eName = nullptr, *eCharSet = nullptr;
  QComboBox *cbScript = nullptr;
  QSpinBox *eWinCP = nullptr;
  QTableWidget *gXLT = nullptr, *gBXT = nullptr;
  QPushButton *bLoadXLT = nullptr, *dSaveXLT = nullptr, *bResetXLT = nullptr;
  QPushButton *bLoadBXT = nullptr, *bSaveBXT = nullptr, *bConvert = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr, *bHelp = nullptr;

  // Set by the caller for a new charset: whether a charset of that name exists.
  std::function<void(const std::string &CSetName, bool &Exists)> OnVerifyCSetName;

  // A grid's table as column 3 gives it (what loading, saving and Convert read).
  static TXlatTable GridTable(QTableWidget *Grid);
  // The table a grid holds in column 2 (what the caller reads after OK).
  static TXlatTable GridCharTable(QTableWidget *Grid);
  // Shows a table: column 2 the byte's character in the ANSI code page, column 3 its hex.
  static void ShowTable(QTableWidget *Grid, const TXlatTable &Table);
  static void FillIdentity(QTableWidget *Grid);
  // Whether a typed key may go into a column of the table into Windows.
  static bool AcceptsKey(int Column, QChar Key);
  // The charset name OK takes: trimmed, narrowed to ASCII with blanks.
  QString CharsetName() const;

  void bLoadXLTClick();
  void dSaveXLTClick();
  void bResetXLTClick();
  void bLoadBXTClick();
  void bSaveBXTClick();
  void bConvertClick();
  void bOKClick();
  void cbScriptChange();

private:
  void BuildGrid(QTableWidget *Grid, bool Editable);
  void LoadInto(QTableWidget *Grid);
  void SaveFrom(QTableWidget *Grid);
  void OnXltCellChanged(int Row, int Column);
  bool fSyncing = false;
};
