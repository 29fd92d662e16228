/*
 * Runs two small modal dialogs that take values, let the user change them and hand them back.
 * TAdvancedRASDlg works on its own copy, fRL: SetData fills the copy and the controls, and done
 * writes the controls back on OK, so after Cancel Data() still answers what SetData was given.
 * TChangeProtocolForm starts without choices; ChooseMailProtocol adds them with AddProtocol, whose
 * answered index ties a button to an account kind.
 */
#include "dialogs/ui/ras_protocol_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/ui/small_controls.h"
#include "model/model_services.h"

TAdvancedRASDlg::TAdvancedRASDlg(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(tr("Advanced RAS configuration"));
  setModal(true);
  auto *layout = new QVBoxLayout(this);
  auto *tabs = new QTabWidget(this);
  auto *page = new QWidget(tabs);
  auto *v = new QVBoxLayout(page);
  cbLoginOverride = new QCheckBox(tr("&Ignore Windows Phonebook authentication data"), page);
  gSpecialLogin = new QGroupBox(tr("Special authentication data"), page);
  auto *form = new QFormLayout(gSpecialLogin);
  eUserName = new QLineEdit(gSpecialLogin);
  ePassword = new QLineEdit(gSpecialLogin);
  ePassword->setEchoMode(QLineEdit::Password);
  eDomain = new QLineEdit(gSpecialLogin);
  form->addRow(tr("&User name:"), eUserName);
  form->addRow(tr("&Password:"), ePassword);
  form->addRow(tr("&Domain:"), eDomain);
  // Matches the check box, which starts unchecked and so has sent no toggled signal yet.
  gSpecialLogin->setEnabled(false);
  v->addWidget(cbLoginOverride);
  v->addWidget(gSpecialLogin);
  tabs->addTab(page, tr("Authentication"));
  layout->addWidget(tabs);
  AddDialogButtons(this, layout, bOK, bCancel);
  connect(cbLoginOverride, &QAbstractButton::toggled, gSpecialLogin, &QWidget::setEnabled);
}

void TAdvancedRASDlg::SetData(const TRasLoginData &RL) {
  fRL = RL;
  cbLoginOverride->setChecked(RL.RasOverride);
  // toggled fires only on a change, so the group is also set directly for the case where the box
  // already had this state.
  gSpecialLogin->setEnabled(RL.RasOverride);
  eUserName->setText(QString::fromStdU16String(RL.Name));
  ePassword->setText(QString::fromStdU16String(RL.Password));
  eDomain->setText(QString::fromStdU16String(RL.Domain));
}

// Accept, reject and closing the window come through here, so the fields are read before the
// password box is cleared. On Cancel fRL stays as it was.
void TAdvancedRASDlg::done(int Result) {
  if (Result == QDialog::Accepted) {
    fRL.RasOverride = cbLoginOverride->isChecked();
    fRL.Name = eUserName->text().toStdU16String();
    fRL.Password = ePassword->text().toStdU16String();
    fRL.Domain = eDomain->text().toStdU16String();
  }
  // The typed password leaves the window only through fRL.
  ePassword->clear();
  QDialog::done(Result);
}

TChangeProtocolForm::TChangeProtocolForm(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(tr("Change Mail Protocol"));
  setModal(true);
  auto *layout = new QVBoxLayout(this);
  rgMailProtocol = new QGroupBox(tr("To access mail server, use protocol"), this);
  // The layout installs itself on the group box, where AddProtocol finds it through layout().
  new QVBoxLayout(rgMailProtocol);
  fGroup = new QButtonGroup(this);
  layout->addWidget(rgMailProtocol);
  AddDialogButtons(this, layout, bOK, bCancel, &bHelp);
  ConnectHelpButton(bHelp, 2028);
}

int TChangeProtocolForm::AddProtocol(const std::u16string &Name) {
  auto *b = new QRadioButton(QString::fromStdU16String(Name), rgMailProtocol);
  // The count before adding becomes the button's id: the first protocol gets 0, the second 1.
  const int index = static_cast<int>(fGroup->buttons().size());
  fGroup->addButton(b, index);
  rgMailProtocol->layout()->addWidget(b);
  return index;
}

void TChangeProtocolForm::SetChosen(int Index) {
  // An index without a button gives null and leaves the choice as it is.
  if (QAbstractButton *b = fGroup->button(Index)) b->setChecked(true);
}

int TChangeProtocolForm::Chosen() const { return fGroup->checkedId(); }

int ChooseMailProtocol(QWidget *Owner, int Kind) {
  TChangeProtocolForm f(Owner);
  f.ProtoIndexPOP3 = f.AddProtocol(u"POP3");
  f.ProtoIndexExchange = f.AddProtocol(u"Exchange");
  // A kind other than uptExchange starts on POP3, so OK without a change answers uptPop for it.
  f.SetChosen(Kind == uptExchange ? f.ProtoIndexExchange : f.ProtoIndexPOP3);
  if (f.exec() != QDialog::Accepted) return Kind;
  if (f.Chosen() == f.ProtoIndexExchange) return uptExchange;
  if (f.Chosen() == f.ProtoIndexPOP3) return uptPop;
  return Kind;
}
