#pragma once
// The dialog "Message Age Limits": the ticker's minimum and maximum message
// age, each with its number, its unit and whether it is in force. A limit
// that is switched off keeps its number and unit.

#include <QDialog>
#include <functional>

#include "config/window_layout.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

class TAgeLimitDialog : public QDialog {
  Q_OBJECT
public:
  explicit TAgeLimitDialog(QWidget *Owner);
  // The six values of the ticker settings into the fields and back.
  void Load(const TTickerSettings &S);
  void Store(TTickerSettings &S) const;

  QCheckBox *cbMinLimit, *cbMaxLimit;
  QSpinBox *eMinAge, *eMaxAge;
  QComboBox *cbMinAgeValue, *cbMaxAgeValue;
  QPushButton *bOK, *bCancel, *bHelp;

private:
  // A limit's fields follow its check box.
  void EnableFields();
};

// Runs the dialog modally on S; true after OK, with the values written into S.
bool ExecAgeLimitDialog(QWidget *Owner, TTickerSettings &S);
// A test hook: called with the dialog just before it runs modally.
std::function<void(TAgeLimitDialog &)> &AgeLimitDialogRunHook();
