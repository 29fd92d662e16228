#pragma once
// A small modal choice of one item of a list, optionally with one value to
// edit below it (SelectComboDlg), as the X.509 name attribute editor asks
// for an attribute's kind and value.

#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TSelectComboForm : public TBasicForm {
public:
  explicit TSelectComboForm(QWidget *Owner = nullptr);
  // Without a value to edit the form shows only the list, and is shorter.
  void RemoveValue();

  QLabel *lLabel = nullptr, *lValue = nullptr;
  QComboBox *ComboBox = nullptr;
  QLineEdit *eValue = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
};

// Shows Items (ItemIndex chosen when it is 0 or more) under ComboLabel, and
// with EditString its text under ValueLabel. True after OK with an item
// chosen: Index is that item and EditString the edited text; otherwise
// Index is -1 and EditString as it was.
bool SelectComboDlg(const std::vector<std::u16string> &Items, int ItemIndex, int &Index, QWidget *AOwner,
                    const std::u16string &ComboLabel, const std::u16string &Caption, const std::u16string &ValueLabel,
                    std::u16string *EditString);
