/*
 * Asks for a password twice in a modal dialog and copies it to a buffer the caller owns.
 * ShowSetPasswordDlgWindow turns a request into a dialog, with fs1 pointing at the caller's
 * buffer, and runs it; a start-up step puts that function in the presenter. The buttons end in
 * done, which checks the entries, writes the buffer and empties both edits before the dialog
 * closes. Focus, key and input locale changes meanwhile refresh the keyboard indicator.
 */
#include "dialogs/ui/set_password_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/ui/kbd_indicator_label.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/startup_login.h"
#include "foundation/startup_mgr.h"
#include "foundation/ui/login_dlg.h"

namespace {
QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
}  // namespace

TSetPasswordDlg::TSetPasswordDlg(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("TSetPasswordDlg"));
  setWindowTitle(QStringLiteral("Set password"));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  lTitle = new QLabel(pnTop);
  lTitle->setObjectName(QStringLiteral("lTitle"));
  lTitle->setWordWrap(true);
  auto *top = new QVBoxLayout(pnTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(lTitle);

  pnBottom = new QWidget(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  ePsw = new QLineEdit(pnBottom);
  ePsw->setObjectName(QStringLiteral("ePsw"));
  ePsw->setEchoMode(QLineEdit::Password);
  lPassword = new QLabel(QStringLiteral("&Password:"), pnBottom);
  lPassword->setObjectName(QStringLiteral("lPassword"));
  lPassword->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lPassword->setBuddy(ePsw);
  eCfm = new QLineEdit(pnBottom);
  eCfm->setObjectName(QStringLiteral("eCfm"));
  eCfm->setEchoMode(QLineEdit::Password);
  lConfirm = new QLabel(QStringLiteral("&Confirm password:"), pnBottom);
  lConfirm->setObjectName(QStringLiteral("lConfirm"));
  lConfirm->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lConfirm->setBuddy(eCfm);
  lLanguage = MakeKbdIndicatorLabel(pnBottom);
  bOK = new QPushButton(QStringLiteral("&OK"), pnBottom);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), pnBottom);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  // Without auto-default, Cancel and Help do not take over as default button when they get the
  // focus, so OK keeps that role.
  bCancel->setAutoDefault(false);
  bHelp = new QPushButton(QStringLiteral("Help"), pnBottom);
  bHelp->setObjectName(QStringLiteral("bHelp"));
  bHelp->setAutoDefault(false);
  auto *grid = new QGridLayout;
  grid->addWidget(lPassword, 0, 0);
  grid->addWidget(ePsw, 0, 1);
  grid->addWidget(lConfirm, 1, 0);
  grid->addWidget(eCfm, 1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(lLanguage);
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bHelp);
  auto *bottom = new QVBoxLayout(pnBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addLayout(grid);
  bottom->addLayout(buttons);
  auto *all = new QVBoxLayout(this);
  all->addWidget(pnTop);
  all->addWidget(pnBottom);
  // The dialog keeps to its layout's size hint, so it shrinks when the note panel is hidden. The
  // wrapped note needs the fixed width set below for its height to be settled: at 7 pixels a
  // character that is 350 pixels.
  all->setSizeConstraint(QLayout::SetFixedSize);
  lTitle->setFixedWidth(fontMetrics().averageCharWidth() * 50);
  setTabOrder(ePsw, eCfm);

  connect(bOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(bCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(bHelp, &QPushButton::clicked, this, [this] {
    TMessageBoxRequest r;
    r.HelpContext = HelpContext;
    MsgBoxHelpCallback(r);
  });
  FMultipleInputLocales = HasMultipleKeyboardLayouts();
  ePsw->installEventFilter(this);
  eCfm->installEventFilter(this);
  if (QInputMethod *im = QGuiApplication::inputMethod())
    connect(im, &QInputMethod::localeChanged, this, &TSetPasswordDlg::UpdateIndicator);
  UpdateIndicator();
}

// After done the edits are already empty; this covers a dialog destroyed without passing through
// it.
TSetPasswordDlg::~TSetPasswordDlg() {
  WipePasswordEdit(ePsw);
  WipePasswordEdit(eCfm);
}

void TSetPasswordDlg::UpdateIndicator() {
  ShowKbdIndicator(lLanguage, FMultipleInputLocales);
}

// OK is taken only when both entries agree and the password fits the buffer;
// otherwise a box says why and the dialog stays open, the first entry focused.
void TSetPasswordDlg::done(int Result) {
  if (Result == QDialog::Accepted) {
    if (ePsw->text() != eCfm->text()) {
      ErrorBox(GetLngStringDef(225, u"Password is not confirmed"));
      ePsw->setFocus();
      return;
    }
    std::u16string text = ePsw->text().toStdU16String();
    try {
      // The conversion goes to a local buffer first, so a password that raises an exception leaves
      // the caller's buffer as it was. With fs1 null, entries that agree are accepted and written
      // nowhere.
      if (fs1) {
        TPasswordBuf buf{};
        if (UnicodeReturn)
          StrToPasswordBuf(text, buf);
        else
          AnsiStrToPasswordBuf(text, buf);
        *fs1 = buf;
        WipePasswordBuf(buf);
      }
    } catch (const Exception &e) {
      WipeSecret(text);
      ErrorBox(e.Message());
      ePsw->setFocus();
      return;
    }
    WipeSecret(text);
  }
  // Reached by Cancel as well as by a taken OK, but not by the refusals above, which return early
  // and keep the entries for correction.
  WipePasswordEdit(ePsw);
  WipePasswordEdit(eCfm);
  QDialog::done(Result);
}

// Only watches: the base class's answer is returned, so the entries still receive their events.
bool TSetPasswordDlg::eventFilter(QObject *Watched, QEvent *Event) {
  if ((Watched == ePsw || Watched == eCfm) && (Event->type() == QEvent::FocusIn || Event->type() == QEvent::KeyPress ||
                                               Event->type() == QEvent::KeyRelease))
    UpdateIndicator();
  return QDialog::eventFilter(Watched, Event);
}

// The function-local static is created at the first call, and the returned reference lets a test
// assign or clear it.
std::function<void(TSetPasswordDlg &)> &SetPasswordDlgShownHookForTests() {
  static std::function<void(TSetPasswordDlg &)> hook;
  return hook;
}

bool ShowSetPasswordDlgWindow(const TExecGetSetPDlgParams &P) {
  // Widgets need a QApplication; without one the request is answered false, just as after Cancel.
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return false;
  // A modal window blocks input to the windows behind it, so an open one is preferred as owner to
  // the merely active window.
  TSetPasswordDlg dlg(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                        : QApplication::activeWindow());
  dlg.UnicodeReturn = P.AOptions & spoUnicodeReturn;
  dlg.HelpContext = P.AHelpCtx;
  if (!P.ACaption.empty()) dlg.setWindowTitle(Q(P.ACaption));
  if (!P.A.empty()) dlg.lPassword->setText(Q(P.A));
  if (!P.B.empty()) dlg.lConfirm->setText(Q(P.B));
  // Both entries get the old text, so OK without any typing passes the comparison in done.
  if (!P.AOld.empty()) {
    dlg.ePsw->setText(Q(P.AOld));
    dlg.eCfm->setText(Q(P.AOld));
  }
  dlg.fs1 = P.s;
  if (P.AMaxLength > 0) {
    // The cap is applied before the cast, so a huge request cannot turn negative: 20 stays 20,
    // 100000 becomes 32767. Zero leaves the edits' own limit. setMaxLength also cuts text already
    // entered, alike in both entries.
    const int most = static_cast<int>(std::min<std::uint32_t>(P.AMaxLength, 32767));
    dlg.ePsw->setMaxLength(most);
    dlg.eCfm->setMaxLength(most);
  }
  if (!P.ANote.empty())
    dlg.lTitle->setText(Q(P.ANote));
  else
    dlg.pnTop->setVisible(false);
  dlg.adjustSize();
  dlg.show();
  dlg.raise();
  dlg.activateWindow();
  dlg.ePsw->setFocus();
  // A test has to queue its clicks here, for instance with a zero timer, so that they arrive
  // inside the modal loop that exec starts next.
  if (auto &hook = SetPasswordDlgShownHookForTests()) hook(dlg);
  return dlg.exec() == QDialog::Accepted;
}

void InstallSetPasswordDlgWindow() { SetPasswordDlgPresenter() = ShowSetPasswordDlgWindow; }

namespace {
// Constructing this object during static initialization is what registers the step, so it must
// stay at namespace scope.
TStartupRegistration gInstallSetPasswordDlgWindow(InstallSetPasswordDlgWindow, slmAppCreated, 2,
                                                  u"InstallSetPasswordDlgWindow");
}  // namespace
