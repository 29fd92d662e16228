/*
 * Asks for a password in a modal dialog and hands the text back through the caller's transfer
 * buffer. ShowEnterPswDlgWindow first tries the test answer, then builds the dialog on the stack,
 * hides the parts that the request leaves out, starts the timeout and runs the modal loop. The
 * buttons and Esc end in done(), which converts the typed text into the buffer before it closes,
 * so the buffer is filled when exec() returns. Copies of the text held in local strings are wiped
 * after use. A start-up registration installs the function as the presenter of the prompts.
 */
#include "dialogs/ui/enter_psw_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

#include "dialogs/ui/kbd_indicator_label.h"
#include "foundation/message_boxes.h"
#include "foundation/startup_login.h"
#include "foundation/startup_mgr.h"
#include "foundation/ui/login_dlg.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Stores Text in the transfer buffer in the dialog's mode (raises when it does not fit).
void ToTransfer(const std::u16string &Text, bool Unicode, TPasswordBuf &Transfer) {
  // The caller has to read the buffer in the same mode, since the two converters fill it in
  // different forms.
  if (Unicode)
    StrToPasswordBuf(Text, Transfer);
  else
    AnsiStrToPasswordBuf(Text, Transfer);
}

// A test's answer under PELLAM_TEST from PELLAM_TEST_LOGIN ("cancel" or the
// text after an optional "ID|"), as the login prompts take it.
bool TestAnswer(const TEnterPasswordParams &P, TPasswordBuf &Transfer, int &Result) {
  const char *answer = std::getenv("PELLAM_TEST_LOGIN");
  if (!std::getenv("PELLAM_TEST") || !answer) return false;
  std::u16string text = Utf8ToUtf16(answer);
  // The part up to the first bar is dropped, so "Key|secret" gives "secret" and a plain "secret"
  // is taken whole.
  const std::size_t bar = text.find(u'|');
  if (bar != std::u16string::npos) text.erase(0, bar + 1);
  // Cancel is set first, so a text that the buffer cannot hold ends as Cancel: the conversion
  // raises before the result becomes OK.
  Result = kPromptCancel;
  if (text != u"cancel") {
    try {
      ToTransfer(text, P.AFlags & epfUnicodeReturn, Transfer);
      Result = kPromptOk;
    } catch (const Exception &) {
    }
  }
  WipeSecret(text);
  return true;
}

}  // namespace

TEnterPswDlg::TEnterPswDlg(QWidget *Owner, TPasswordBuf &Transfer) : QDialog(Owner), fTransfer(Transfer) {
  setObjectName(QStringLiteral("TEnterPswDlg"));
  setWindowTitle(QStringLiteral("Enter password"));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  // The dialog lives on the stack of ShowEnterPswDlgWindow, so Qt must not delete it when it
  // closes.
  setAttribute(Qt::WA_DeleteOnClose, false);

  TopPanel = new QWidget(this);
  TopPanel->setObjectName(QStringLiteral("TopPanel"));
  lListTitle = new QLabel(QStringLiteral("Can be decrypted by"), TopPanel);
  lListTitle->setObjectName(QStringLiteral("lListTitle"));
  lListTitle->setWordWrap(true);
  ListBox = new QListWidget(TopPanel);
  ListBox->setObjectName(QStringLiteral("ListBox"));
  ListBox->setMaximumHeight(ListBox->fontMetrics().height() * 6);
  auto *top = new QVBoxLayout(TopPanel);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(lListTitle);
  top->addWidget(ListBox);

  ClientPanel = new QWidget(this);
  ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
  ePsw = new QLineEdit(ClientPanel);
  ePsw->setObjectName(QStringLiteral("ePsw"));
  ePsw->setEchoMode(QLineEdit::Password);
  lTitle = new QLabel(QStringLiteral("&Password"), ClientPanel);
  lTitle->setObjectName(QStringLiteral("lTitle"));
  lTitle->setWordWrap(true);
  lTitle->setBuddy(ePsw);
  auto *client = new QVBoxLayout(ClientPanel);
  client->setContentsMargins(0, 0, 0, 0);
  client->addWidget(lTitle);
  client->addWidget(ePsw);

  pnCheckbox = new QWidget(this);
  pnCheckbox->setObjectName(QStringLiteral("pnCheckbox"));
  CheckBox = new QCheckBox(pnCheckbox);
  CheckBox->setObjectName(QStringLiteral("CheckBox"));
  auto *cb = new QHBoxLayout(pnCheckbox);
  cb->setContentsMargins(0, 0, 0, 0);
  cb->addWidget(CheckBox);

  BottomPanel = new QWidget(this);
  BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
  lLanguage = MakeKbdIndicatorLabel(BottomPanel);
  bHelp = new QPushButton(QStringLiteral("Help"), BottomPanel);
  bHelp->setObjectName(QStringLiteral("bHelp"));
  // Help stays hidden and disabled until a request brings a help context other than 0.
  bHelp->setVisible(false);
  bHelp->setEnabled(false);
  bCustom = new QPushButton(BottomPanel);
  bCustom->setObjectName(QStringLiteral("bCustom"));
  // Without auto-default a focused extra button or Cancel does not take the Return key from OK.
  bCustom->setAutoDefault(false);
  bOK = new QPushButton(QStringLiteral("&OK"), BottomPanel);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), BottomPanel);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  bCancel->setAutoDefault(false);
  auto *bottom = new QHBoxLayout(BottomPanel);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(lLanguage);
  bottom->addWidget(bHelp);
  bottom->addStretch();
  bottom->addWidget(bCustom);
  bottom->addWidget(bOK);
  bottom->addWidget(bCancel);

  auto *all = new QVBoxLayout(this);
  all->addWidget(TopPanel);
  all->addWidget(ClientPanel);
  all->addWidget(pnCheckbox);
  all->addWidget(BottomPanel);
  // The dialog follows its layout's size, so hidden panels make it smaller and a long prompt makes
  // it taller.
  all->setSizeConstraint(QLayout::SetFixedSize);
  // Word wrap needs a settled width: with 40 average characters a long prompt grows downwards, not
  // sideways.
  lTitle->setFixedWidth(fontMetrics().averageCharWidth() * 40);

  Timer = new QTimer(this);
  Timer->setSingleShot(true);
  connect(Timer, &QTimer::timeout, this, [this] { QDialog::done(kPromptCancel); });
  connect(bOK, &QPushButton::clicked, this, [this] { done(kPromptOk); });
  connect(bCancel, &QPushButton::clicked, this, [this] { done(kPromptCancel); });
  connect(bCustom, &QPushButton::clicked, this, [this] { done(kPromptExtraButton); });

  FMultipleInputLocales = HasMultipleKeyboardLayouts();
  // The filter is needed because keys typed into the edit go to the edit first and may not reach
  // the dialog's keyPressEvent.
  ePsw->installEventFilter(this);
  if (QInputMethod *im = QGuiApplication::inputMethod())
    connect(im, &QInputMethod::localeChanged, this, &TEnterPswDlg::UpdateIndicator);
  UpdateIndicator();
}

TEnterPswDlg::~TEnterPswDlg() { WipePasswordEdit(ePsw); }

void TEnterPswDlg::UpdateIndicator() {
  if (DontInput) return;
  ShowKbdIndicator(lLanguage, FMultipleInputLocales);
}

// OK stores the text in the transfer buffer; a text that does not fit is
// told in a box and the dialog stays open with it. Every close clears the edit.
void TEnterPswDlg::done(int Result) {
  // A message without input has no text to convert, and a dialog that is already closed must not
  // write to the buffer a second time.
  if (Result == kPromptOk && !fClosed && !DontInput) {
    std::u16string text = ePsw->text().toStdU16String();
    try {
      ToTransfer(text, UnicodeReturn, fTransfer);
    } catch (const Exception &e) {
      // The copy is wiped on this path too, before the box is shown, as the box may stay open for
      // long.
      WipeSecret(text);
      ErrorBox(e.Message());
      ePsw->setFocus();
      return;
    }
    WipeSecret(text);
  }
  // OK on a message without input empties the buffer, so an old password in it is not taken for an
  // answer.
  if (Result == kPromptOk && DontInput) WipePasswordBuf(fTransfer);
  fClosed = true;
  Timer->stop();
  WipePasswordEdit(ePsw);
  QDialog::done(Result);
}

// Esc and the close box cancel; a message without input answers OK to them.
void TEnterPswDlg::reject() { done(DontInput ? kPromptOk : kPromptCancel); }

// The base class handles the key first; the indicator is read afterwards and so shows the state
// that the key left, such as Caps Lock.
void TEnterPswDlg::keyPressEvent(QKeyEvent *Event) {
  QDialog::keyPressEvent(Event);
  UpdateIndicator();
}

// The events are only watched: the base class's answer is returned, so the edit still receives its
// keys.
bool TEnterPswDlg::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == ePsw && (Event->type() == QEvent::FocusIn || Event->type() == QEvent::KeyPress ||
                          Event->type() == QEvent::KeyRelease))
    UpdateIndicator();
  return QDialog::eventFilter(Watched, Event);
}

std::function<void(TEnterPswDlg &)> &EnterPswDlgShownHookForTests() {
  static std::function<void(TEnterPswDlg &)> hook;
  return hook;
}

int ShowEnterPswDlgWindow(const TEnterPasswordParams &P, TPasswordBuf &Transfer) {
  int answer = kPromptCancel;
  if (TestAnswer(P, Transfer, answer)) return answer;
  // Without a widget application no dialog can be made, and the prompt counts as cancelled.
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return kPromptCancel;
  // An active modal window comes first as the owner, so a second prompt opens over the one that is
  // still waiting.
  TEnterPswDlg dlg(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow(),
                   Transfer);
  if (P.AHelpCtx != 0) {
    dlg.bHelp->setVisible(true);
    dlg.bHelp->setEnabled(true);
    const std::uint32_t ctx = P.AHelpCtx;
    QObject::connect(dlg.bHelp, &QPushButton::clicked, &dlg, [ctx] {
      TMessageBoxRequest r;
      r.HelpContext = ctx;
      MsgBoxHelpCallback(r);
    });
  }
  if (P.AFlags & epfInputVisible) dlg.ePsw->setEchoMode(QLineEdit::Normal);
  if (P.AFlags & epfDontInputPassword) {
    dlg.DontInput = true;
    dlg.ePsw->setVisible(false);
    dlg.bCancel->setVisible(false);
    dlg.lLanguage->setVisible(false);
  } else {
    dlg.UnicodeReturn = P.AFlags & epfUnicodeReturn;
    // A request may bring an initial text, which is read in the same mode in which OK will store
    // it.
    if (P.sPtr) {
      std::u16string initial = dlg.UnicodeReturn ? PasswordBufToStr(*P.sPtr) : AnsiPasswordBufToStr(*P.sPtr);
      dlg.ePsw->setText(Q(initial));
      WipeSecret(initial);
    }
  }
  if (!P.ACBCaption.empty()) {
    dlg.CheckBox->setText(Q(P.ACBCaption));
    dlg.CheckBox->setChecked(P.CB && *P.CB);
  } else {
    dlg.pnCheckbox->setVisible(false);
  }
  if (P.AListItems) {
    if (!P.AListCaption.empty()) dlg.lListTitle->setText(Q(P.AListCaption));
    for (const std::u16string &item : *P.AListItems) dlg.ListBox->addItem(Q(item));
  } else {
    dlg.TopPanel->setVisible(false);
  }
  if (!P.ACaption.empty()) dlg.setWindowTitle(Q(P.ACaption));
  if (!P.APrompt.empty()) dlg.lTitle->setText(Q(P.APrompt));
  if (!P.AButtonCaption.empty()) {
    const QString caption = Q(P.AButtonCaption);
    // The caption is measured with a Z at both ends as a margin, and the button is widened only if
    // that exceeds its usual width.
    const int wanted = dlg.bCustom->fontMetrics().horizontalAdvance(QLatin1Char('Z') + caption + QLatin1Char('Z'));
    if (wanted > dlg.bCustom->sizeHint().width()) dlg.bCustom->setMinimumWidth(wanted);
    dlg.bCustom->setText(caption);
  } else {
    dlg.bCustom->setVisible(false);
  }
  if (kPromptTimeoutMs > 0) {
    dlg.Timer->setInterval(kPromptTimeoutMs);
    dlg.Timer->start();
  }
  dlg.adjustSize();
  dlg.show();
  dlg.raise();
  dlg.activateWindow();
  // A message without input has its edit hidden and gets no focus here. The selection is removed
  // so that the first key adds to an initial text and does not replace it.
  if (dlg.ePsw->isVisible()) {
    dlg.ePsw->setFocus();
    dlg.ePsw->deselect();
  }
  // The hook runs after show(), so a test sees the real visibility and sizes, and before exec(),
  // so it can queue its clicks for the modal loop.
  if (auto &hook = EnterPswDlgShownHookForTests()) hook(dlg);
  const int result = dlg.exec();
  // The caller's flag changes only on OK; Cancel and the extra button leave it as it was.
  if (result == kPromptOk && !P.ACBCaption.empty() && P.CB) *P.CB = dlg.CheckBox->isChecked();
  return result;
}

void InstallEnterPswDlg() { EnterPswDlgPresenter() = ShowEnterPswDlgWindow; }

namespace {
TStartupRegistration gInstallEnterPswDlg(InstallEnterPswDlg, slmAppCreated, 2, u"InstallEnterPswDlg");
}  // namespace
