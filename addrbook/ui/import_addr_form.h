#pragma once
// The field mapping dialog of the delimited-text import and export: a grid
// with a row per file column (or per field to write), whether it is taken,
// and the contact field it stands for; the export's "Excel compatible
// format" box. While a choice list is dropped down, Enter closes only the
// list; Esc anywhere in the dialog cancels it.

#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"

class QCheckBox;
class QPushButton;
class TFilterGrid;

class TImportAddrForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TImportAddrForm(QWidget *Owner = nullptr);
  ~TImportAddrForm() override;

  // The grid's rows: the first one empty, then a choice ("0" taken, "1"
  // not), the field's position character and the column's name each.
  void SetRows(const std::vector<std::u16string> &Rows);
  std::vector<std::u16string> Rows();
  // The export's form: its caption, the middle column's heading and, for
  // comma-separated text, the "Excel compatible format" box enabled.
  void SetExportMode(bool ExcelBox);

  TFilterGrid *lItems = nullptr;
  QCheckBox *cbExcelCompatible = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;

protected:
  bool eventFilter(QObject *Watched, QEvent *E) override;
  void done(int Result) override;
};

// Shows the form over Owner for Rows (changed in place); false unless confirmed.
bool RunImportAddrForm(std::vector<std::u16string> &Rows, bool Export, bool ExcelBox, bool *ExcelCompatible,
                       QWidget *Owner);
