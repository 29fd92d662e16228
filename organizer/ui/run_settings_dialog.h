#pragma once
// The dialog "Start a program": the command line of the scheduler's
// run-program action, the window mode kept for its stored form, whether it
// runs detached, whether the event waits for it, and whether its exit code
// stops the event's remaining actions.

#include <QDialog>
#include <functional>

#include "organizer/builtin_actions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TADRunSettings : public QDialog {
  Q_OBJECT
public:
  explicit TADRunSettings(QWidget *Owner);
  void Load(const TRunSettings &S);
  void Store(TRunSettings &S) const;
  // The number of the message that refuses the result list, 0 when the
  // dialog may close (the list is not looked at while it is disabled).
  int ResultListError() const;

  QLineEdit *eCommandLine, *eResultList;
  QPushButton *bBrowse, *bOK, *bCancel;
  QRadioButton *rbDisplay[4];
  QCheckBox *cbDetached, *cbWait, *cbStopOnError;
  QComboBox *cbStopIF;

private:
  // The exit-code controls follow the two boxes above them.
  void cbWaitClick();
  void bBrowseClick();
  void bOKClick();
};

// Runs the dialog modally on S; true after OK, with the values written into S.
bool ExecRunSettingsDialog(QWidget *Owner, TRunSettings &S);
// A test hook: called with the dialog just before it runs modally.
std::function<void(TADRunSettings &)> &RunSettingsDialogRunHook();
// Fills the run-program action's setup dialog.
void InstallRunSettingsDialog();
