#include "msglist/ui/set_msg_filter_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "filters/ui/condition_frame.h"

TSetMsgFilterDlg::TSetMsgFilterDlg(QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("SetMsgFilterDlg"));
  setWindowTitle(QStringLiteral("Display Filter"));
  auto *L = new QVBoxLayout(this);
  L->addWidget(new QLabel(QStringLiteral("A message should be displayed only if..."), this));
  fFrame = new TConditionFrame(this);
  fFrame->setObjectName(QStringLiteral("CFrame"));
  fFrame->Setup(mfcList);
  L->addWidget(fFrame, 1);
  auto *B = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(B, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(B, &QDialogButtonBox::rejected, this, &QDialog::reject);
  L->addWidget(B);
  resize(560, 360);
}

bool EditMsgListFilter(QWidget *Parent, std::u16string &Text) {
  TSetMsgFilterDlg D(Parent);
  D.Frame().SetText(Text);
  if (D.exec() != QDialog::Accepted) return false;
  Text = D.Frame().Text();
  return true;
}
