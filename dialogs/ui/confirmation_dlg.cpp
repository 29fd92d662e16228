/*
 * Turns a confirmation request into a modal window and the pressed button into a modal result. The
 * constructor lays out the designed geometry, Setup moves and resizes it for one request, and
 * ShowWith runs the window and writes the check box back. The installed presenter builds a new
 * window for each request, which matters because Setup changes the geometry in place and counts on
 * finding it as designed.
 */
#include "dialogs/ui/confirmation_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "dialogs/confirmation_box.h"
#include "dialogs/confirmation_buttons.h"
#include "foundation/message_boxes.h"
#include "foundation/startup_mgr.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

QStyle::StandardPixmap IconPixmap(TConfirmIcon Icon) {
  switch (Icon) {
    case TConfirmIcon::Error: return QStyle::SP_MessageBoxCritical;
    case TConfirmIcon::Question: return QStyle::SP_MessageBoxQuestion;
    case TConfirmIcon::Warning: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
  }
}

}  // namespace

TConfirmationDlg::TConfirmationDlg(QWidget *Owner) : QDialog(Owner) {
  setObjectName("ConfirmationDlg");
  CAll = new QWidget(this);
  CAll->setObjectName("CAll");
  img = new QLabel(CAll);
  img->setObjectName("img");
  img->setGeometry(12, 12, 32, 32);
  CPanel = new QWidget(CAll);
  CPanel->setObjectName("CPanel");
  CPanel->setGeometry(56, 12, kClientWidth - 68, kPanelHeight);
  lb = new QLabel(CPanel);
  lb->setObjectName("lb");
  lb->setWordWrap(true);
  lb->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lb->setGeometry(0, 0, CPanel->width(), kPanelHeight);
  CBox = new QCheckBox(CAll);
  CBox->setObjectName("CBox");
  CBox->setGeometry(56, 12 + kPanelHeight + 8, kClientWidth - 68, 20);
  CAll->setGeometry(0, 0, kClientWidth, CBox->geometry().bottom() + 1);
  int i = 0;
  // The handler keeps the address of the member, so it reads modalResult at the click, after Setup
  // has replaced the IDCANCEL set here. Auto-default is off, otherwise a button that takes the
  // focus would also become the one Enter presses.
  for (QPushButton **b : {&b1, &b2, &b3}) {
    *b = new QPushButton(this);
    (*b)->setObjectName(QString("b%1").arg(++i));
    (*b)->setGeometry(0, CAll->height() + 12, kButtonWidth, 25);
    (*b)->setAutoDefault(false);
    (*b)->hide();
    (*b)->setProperty("modalResult", IDCANCEL);
    connect(*b, &QPushButton::clicked, this, [this, b] { done((*b)->property("modalResult").toInt()); });
  }
  setFixedSize(kClientWidth, b1->geometry().bottom() + 1 + 12);
}

void TConfirmationDlg::Setup(const TConfirmationRequest &R) {
  setWindowTitle(Q(R.Caption));
  lb->setText(Q(R.Message));
  CBox->setText(Q(R.CheckText));
  int height = this->height();
  // A message taller than the panel grows the panel and moves the rest down.
  const int grow = lb->heightForWidth(CPanel->width()) - CPanel->height();
  if (grow > 0) {
    CPanel->resize(CPanel->width(), CPanel->height() + grow);
    CBox->move(CBox->x(), CBox->y() + grow);
    CAll->resize(CAll->width(), CAll->height() + grow);
    height += grow;
  }
  lb->setGeometry(0, 0, CPanel->width(), CPanel->height());
  int buttonsTop = CAll->height() + 12;
  const bool check = ConfirmShowsCheckBox(R.Flags, R.CheckText);
  CBox->setVisible(check);
  CheckShown = check;
  // Check may be null: the box then starts unticked and ShowWith writes nothing back.
  CBox->setChecked(check && R.Check && *R.Check);
  if (!check) {
    // The check box's band, from the panel's bottom to the box's.
    const int band = CBox->geometry().bottom() - CPanel->geometry().bottom();
    // With the designed numbers the panel ends at 51 and the box at 79, so the band is 28, the
    // buttons move from 92 to 64 and the window shrinks from 129 to 101.
    CAll->resize(CAll->width(), CAll->height() - band);
    buttonsTop -= band;
    height -= band;
  }
  const std::vector<TConfirmButton> buttons = ConfirmButtons(R.Flags, R.CustomButton);
  QPushButton *all[3] = {b1, b2, b3};
  std::vector<int> widths;
  const QFontMetrics metrics(font());
  // There must be no more than three buttons, as the index goes straight into all.
  for (std::size_t n = 0; n < buttons.size(); ++n) {
    QPushButton *b = all[n];
    b->setText(Q(buttons[n].Caption));
    QString plain = b->text();
    // The mnemonic marker is not drawn, so it must not count in the width.
    plain.remove('&');
    widths.push_back(ConfirmButtonWidth(std::max(b->width(), kButtonWidth), metrics.horizontalAdvance(plain),
                                        metrics.horizontalAdvance("AA")));
    b->setProperty("modalResult", buttons[n].ModalResult);
    b->setProperty("cancel", buttons[n].IsCancel);
    b->show();
  }
  for (std::size_t n = buttons.size(); n < 3; ++n) all[n]->hide();
  const std::vector<int> lefts = CentredButtonLefts(widths, kButtonGap, kClientWidth);
  for (std::size_t n = 0; n < buttons.size(); ++n) all[n]->setGeometry(lefts[n], buttonsTop, widths[n], 25);
  DefaultButton = ConfirmDefaultButton(R.Flags, static_cast<int>(buttons.size()));
  for (int n = 0; n < 3; ++n) all[n]->setDefault(n == DefaultButton);
  img->setPixmap(style()->standardIcon(IconPixmap(ConfirmIconOf(R.Flags))).pixmap(32, 32));
  SndFlag = ConfirmSoundOf(R.Flags);
  setFixedSize(kClientWidth, height);
}

int TConfirmationDlg::ShowWith(const TConfirmationRequest &R) {
  Setup(R);
  const int result = exec();
  // CheckShown is asked rather than the box's visibility, since the window is already hidden when
  // exec returns.
  if (result != IDCANCEL && CheckShown && R.Check) *R.Check = CBox->isChecked();
  return result;
}

void TConfirmationDlg::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  if (SndFlag) GetMessageBoxPresenter()->Beep();
  QPushButton *all[3] = {b1, b2, b3};
  all[DefaultButton]->setFocus();
}

void TConfirmationDlg::keyPressEvent(QKeyEvent *Event) {
  if (Event->key() == Qt::Key_Escape) {
    done(IDCANCEL);
    return;
  }
  QDialog::keyPressEvent(Event);
}

// QDialog comes here when the window is closed, and its own version would answer 0 (Rejected)
// instead of IDCANCEL.
void TConfirmationDlg::reject() { done(IDCANCEL); }

void InstallConfirmationDlg() {
  ConfirmationBoxPresenter() = [](const TConfirmationRequest &R) {
    TConfirmationDlg dlg(QApplication::activeWindow());
    return dlg.ShowWith(R);
  };
}

namespace {
TStartupRegistration gInstallConfirmationDlg(InstallConfirmationDlg, slmAppCreated, 3, u"InstallConfirmationDlg");
}  // namespace
