/*
 * Edits the settings of one account in a modal dialog. SetData remembers the account and loads the
 * controls through TAccountSettings; done writes the same settings back on OK, and Cancel writes
 * nothing. The two are mirror images, so a setting added to one needs its counterpart in the
 * other. The account is held as a plain pointer and must stay alive until the dialog has closed.
 */
#include "dialogs/ui/rss_user_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialogs/account_properties.h"
#include "dialogs/ui/small_controls.h"
#include "model/account.h"
#include "model/account_settings.h"

TRSSUserEditor::TRSSUserEditor(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(tr("RSS Feed Subscriptions"));
  setModal(true);
  auto *layout = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  cbCheckStartup = new QCheckBox(tr("Update feeds at startup"), this);
  cbCheckAuto = new QCheckBox(tr("Update feeds every"), this);
  eCheckTime = new QSpinBox(this);
  // setValue clamps to this range, so a stored number outside it is shown, and on OK saved, as the
  // nearest limit.
  eCheckTime->setRange(0, 1000000);
  cbPeriodTime = new QComboBox(this);
  cbPeriodTime->addItems({tr("minutes"), tr("seconds")});
  cbMarkRead = new QCheckBox(tr("Mark items as read after"), this);
  eReadTime = new QSpinBox(this);
  eReadTime->setRange(0, 10000000);
  lPsec = new QLabel(tr("sec"), this);
  cbEmptyTrash = new QCheckBox(tr("&Empty Trash folder on exit"), this);
  cbCompressFolders = new QCheckBox(tr("Compact all folders on exit"), this);
  grid->addWidget(cbCheckStartup, 0, 0, 1, 3);
  grid->addWidget(cbCheckAuto, 1, 0);
  grid->addWidget(eCheckTime, 1, 1);
  grid->addWidget(cbPeriodTime, 1, 2);
  grid->addWidget(cbMarkRead, 2, 0);
  grid->addWidget(eReadTime, 2, 1);
  grid->addWidget(lPsec, 2, 2);
  grid->addWidget(cbEmptyTrash, 3, 0, 1, 3);
  grid->addWidget(cbCompressFolders, 4, 0, 1, 3);
  layout->addLayout(grid);
  AddDialogButtons(this, layout, bOK, bCancel);
  connect(cbCheckAuto, &QAbstractButton::toggled, this, [this] { UpdateEnabled(); });
  // The check box starts unchecked without sending toggled, so the interval controls are greyed
  // here.
  UpdateEnabled();
}

void TRSSUserEditor::UpdateEnabled() {
  eCheckTime->setEnabled(cbCheckAuto->isChecked());
  cbPeriodTime->setEnabled(cbCheckAuto->isChecked());
}

void TRSSUserEditor::SetData(TUser *U) {
  User = U;
  // Without an account the controls keep their state, and done stores nothing because User is
  // null.
  if (!U) return;
  TAccountSettings S(*U);
  cbCheckStartup->setChecked(S.Get_CheckOnActivate());
  cbCheckAuto->setChecked(S.Get_AutoCheck());
  // The stored interval is one value that is split into a number and a unit; done joins them again
  // with CheckIntervalValue.
  const TCheckInterval i = CheckIntervalOf(S.GetAutoCheck());
  eCheckTime->setValue(i.Number);
  cbPeriodTime->setCurrentIndex(i.Seconds ? 1 : 0);
  cbMarkRead->setChecked(S.Get_MarkReadTime());
  eReadTime->setValue(S.GetReadTime());
  cbEmptyTrash->setChecked(S.Get_EmptyTrash());
  cbCompressFolders->setChecked(S.Get_CompressFoldersOnExit());
  // Needed when setChecked changed nothing and so sent no toggled signal.
  UpdateEnabled();
}

void TRSSUserEditor::done(int Result) {
  if (Result == QDialog::Accepted && User) {
    TAccountSettings S(*User);
    S.Set_CheckOnActivate(cbCheckStartup->isChecked());
    S.Set_AutoCheck(cbCheckAuto->isChecked());
    // Index 1 is "seconds": 45 with that entry gives {45, true}, with "minutes" {45, false}. The
    // number is stored even when the automatic check is off, so it is there when the check is
    // switched on again.
    S.SetAutoCheck(CheckIntervalValue({eCheckTime->value(), cbPeriodTime->currentIndex() == 1}));
    S.Set_MarkReadTime(cbMarkRead->isChecked());
    S.SetReadTime(eReadTime->value());
    S.Set_EmptyTrash(cbEmptyTrash->isChecked());
    S.Set_CompressFoldersOnExit(cbCompressFolders->isChecked());
  }
  QDialog::done(Result);
}

bool EditFeedAccount(TUser *U, QWidget *Owner) {
  TRSSUserEditor e(Owner);
  e.SetData(U);
  // exec() returns after done has run, so on OK the settings are already written.
  return e.exec() == QDialog::Accepted;
}
