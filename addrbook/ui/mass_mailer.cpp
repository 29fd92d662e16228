#include "addrbook/ui/mass_mailer.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "addrbook/mass_mailing.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "templates/ui/tpl_edit_dlg.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

template <class T>
T *Attached(const QComboBox *C) {
  const int i = C->currentIndex();
  if (i < 0 || i >= C->count()) return nullptr;
  return static_cast<T *>(C->itemData(i).value<void *>());
}

}  // namespace

TMassMailer::TMassMailer(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("MassMailer"));
  setWindowTitle(QStringLiteral("Create Mass Mailing"));
  auto *outer = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  eTemplate = new QComboBox(this);
  eTemplate->setObjectName(QStringLiteral("eTemplate"));
  eUser = new QComboBox(this);
  eUser->setObjectName(QStringLiteral("eUser"));
  form->addRow(QStringLiteral("Use &Quick Template:"), eTemplate);
  form->addRow(QStringLiteral("&Active account:"), eUser);
  outer->addLayout(form);

  auto *box = new QGroupBox(QStringLiteral("Action"), this);
  auto *actions = new QVBoxLayout(box);
  rAction = new QButtonGroup(this);
  rPutInOutbox = new QRadioButton(QStringLiteral("&Put in Outbox"), box);
  rOpenInEditor = new QRadioButton(QStringLiteral("Open in &Editor"), box);
  rSaveAsDraft = new QRadioButton(QStringLiteral("Save as &Draft"), box);
  int n = 0;
  for (QRadioButton *r : {rPutInOutbox, rOpenInEditor, rSaveAsDraft}) {
    rAction->addButton(r, n++);
    actions->addWidget(r);
  }
  rPutInOutbox->setChecked(true);
  outer->addWidget(box);

  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  bOK->setDefault(true);
  bCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  bEdit = buttons->addButton(QStringLiteral("&Edit..."), QDialogButtonBox::ActionRole);
  outer->addWidget(buttons);

  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bEdit, &QPushButton::clicked, this, [this] { bEditClick(); });
  connect(eUser, &QComboBox::activated, this, [this] { eUserChange(); });
}

void TMassMailer::SetList(const std::vector<TQTemplate *> &L, TQTemplate *A, bool FillUsers, TUser *Current) {
  eTemplate->clear();
  int selected = 0;
  for (TQTemplate *T : L) {
    if (!T) continue;
    if (T == A) selected = eTemplate->count();
    eTemplate->addItem(Q(T->Handle() + u" - " + T->Name()), QVariant::fromValue(static_cast<void *>(T)));
  }
  if (eTemplate->count()) eTemplate->setCurrentIndex(selected);
  if (!FillUsers) return;
  eUser->clear();
  int user = 0;
  for (TUser *U : UsersList()) {
    if (!U || !U->OKPassword()) continue;
    if (U == Current) user = eUser->count();
    eUser->addItem(Q(U->Name()), QVariant::fromValue(static_cast<void *>(U)));
  }
  if (eUser->count()) eUser->setCurrentIndex(user);
}

TQTemplate *TMassMailer::CurrentTemplate() const { return Attached<TQTemplate>(eTemplate); }

TUser *TMassMailer::CurrentUser() const { return Attached<TUser>(eUser); }

TMsgAutoMakerAction TMassMailer::AfterMake() const {
  switch (rAction->checkedId()) {
    case 1: return amaEdit;
    case 2: return amaDraft;
    default: return amaQueue;
  }
}

void TMassMailer::eUserChange() {
  TUser *U = CurrentUser();
  if (!U) {
    if (eUser->count()) eUser->setCurrentIndex(0);
    return;
  }
  TQTemplate *kept = CurrentTemplate();
  SetList(AccountNewMessageTemplates(U), kept, false);
}

void TMassMailer::bEditClick() {
  TQTemplate *T = CurrentTemplate();
  TUser *U = CurrentUser();
  if (!T || !U) return;
  TTplEditDlg D(this);
  D.QData = T;
  D.SetTextW(T->Template());
  if (D.exec() != QDialog::Accepted) return;
  T->SetTemplate(D.GetTextW());
  try {
    AccountFiles(T->User ? *T->User : *U).StoreTemplates();
  } catch (const std::exception &e) {
    WriteExLog(u"MassMailer", u"Edit", &e);
  }
}
