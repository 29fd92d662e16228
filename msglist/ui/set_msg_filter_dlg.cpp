/*
 * Builds a modal dialog around a condition frame and hands the edited text back to the caller. The
 * constructor restores the remembered placement and done() saves it, both under the same key and
 * prefix. A failure in either is logged and doesn't stop the dialog from opening or closing.
 */
#include "msglist/ui/set_msg_filter_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "filters/ui/condition_frame.h"
#include "foundation/report_except.h"

namespace {
// Where the placement is kept: the section and the names' prefix.
constexpr char16_t kSizesKey[] = u"\\Other";
constexpr char16_t kSizesPrefix[] = u"AdvFilter";
}  // namespace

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
  // The default size comes first, so a remembered one can replace it and a failed load still
  // leaves a usable window.
  resize(560, 360);
  try {
    TQtSizedWindow Sized(this);
    TFormSizesSaver::LoadFromRegistry(Sized, kSizesKey, false, {}, nullptr, kSizesPrefix);
  } catch (const std::exception &e) {
    WriteExLog(u"SetMsgFilterDlg", u"LoadPlacement", &e);
  }
}

void TSetMsgFilterDlg::done(int Result) {
  try {
    TQtSizedWindow Sized(this);
    TFormSizesSaver::SaveToRegistry(Sized, kSizesKey, {}, nullptr, kSizesPrefix);
  } catch (const std::exception &e) {
    WriteExLog(u"SetMsgFilterDlg", u"SavePlacement", &e);
  }
  QDialog::done(Result);
}

bool EditMsgListFilter(QWidget *Parent, std::u16string &Text) {
  TSetMsgFilterDlg D(Parent);
  D.Frame().SetText(Text);
  // Text is written only after OK, so the caller's condition stays as it was on Cancel.
  if (D.exec() != QDialog::Accepted) return false;
  Text = D.Frame().Text();
  return true;
}
