#include "viewer/frame/ui/quick_reply_widget.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "composer/ui/html_driver.h"
#include "foundation/messages.h"
#include "templates/ui/qt_selector.h"
#include "texteditor/spell/spell_centre.h"

void TQtQReplyEditor::LoadHtml(const std::string &Html) {
  fDriver.LoadHTMLstr(QString::fromLatin1(Html.data(), static_cast<int>(Html.size())).toStdU16String());
  fDriver.ClearUndoInfo();
}

bool TQtQReplyEditor::CanUndo() { return fDriver.CanUndo(); }

std::u16string TQtQReplyEditor::PlainText() {
  std::u16string t = fDriver.GetTextW(false);
  // The pane's answer is the text as typed: paragraph ends as line feeds.
  std::u16string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') continue;
    out += t[i];
  }
  return out;
}

void TQtQReplyEditor::SetSpellLanguages(const std::u16string &Codes) {
  TWMESpellCentre *C = SpellCentre();
  fDriver.SetSpellCheckLanguages(C ? C->GetLngIndexes(Codes) : std::vector<int>());
}

void TQtQReplyEditor::SetAutoSpell(bool On) { fDriver.SetAutoSpell(On); }
std::u16string TQtQReplyEditor::CurrentWord() { return fDriver.GetCurrentWord(); }
void TQtQReplyEditor::DeleteCurrentWord() { fDriver.DeleteCurrentWord(); }

void TQtQReplyEditor::InsertQuickTemplate(const std::u16string &Text, bool IsSignature, bool Clean) {
  fDriver.InsertQT(Text, IsSignature, Clean);
}

namespace {

// The "html" driver of the pane's editor; the HTML editor registers it.
std::unique_ptr<TEditDriver> MakeQrDriver(QWidget *Owner, QWidget *Panel) {
  (void)HtmlDriverIndex();
  std::unique_ptr<TEditDriver> d = CreateEditDriver(u"html", Owner, Panel, nullptr);
  d->AfterCreate();
  return d;
}

}  // namespace

TFrQreply::TFrQreply(QWidget *Host)
    : QWidget(Host),
      pnQrEdit(new QWidget(this)),
      fDriver(MakeQrDriver(this, pnQrEdit)),
      fEdit(static_cast<QTextEdit *>(fDriver->GetEditCtl())),
      cb_qReplyTo(new QComboBox(this)),
      bSend(new QPushButton(QString::fromStdU16String(GetLngString(3560)), this)),
      fEditor(*fDriver),
      fPane(*this) {
  setObjectName(QStringLiteral("qreplyformainform"));
  pnQrEdit->setObjectName(QStringLiteral("__pnREdit"));
  bSend->setDefault(true);
  t_QrDisable.setInterval(100);
  t_QrDisable.setSingleShot(true);
  QObject::connect(&t_QrDisable, &QTimer::timeout, this, [this] { fPane.OnExitTimer(); });
  QObject::connect(bSend, &QPushButton::clicked, this, [this] { fPane.Send(); });
  QObject::connect(cb_qReplyTo, &QComboBox::activated, this, [this](int I) {
    if (!fSettingTargets) fPane.TargetChosen(I);
  });
  for (QWidget *W : {static_cast<QWidget *>(fEdit), static_cast<QWidget *>(cb_qReplyTo), static_cast<QWidget *>(bSend)})
    W->installEventFilter(this);
  fPane.LiveColours = [this](std::uint32_t &B, std::uint32_t &T) {
    auto Bgr = [](QColor C) { return std::uint32_t(C.red() | (C.green() << 8) | (C.blue() << 16)); };
    QuickReplyLiveColours(Bgr(palette().color(QPalette::Base)), Bgr(palette().color(QPalette::Text)), B, T);
  };
  if (Host) resize(Host->size());
  fPane.Clear(false);
}

TFrQreply::~TFrQreply() {
  // The pane's timer and filters go before the driver's control.
  t_QrDisable.stop();
  if (fEdit) fEdit->removeEventFilter(this);
}

void TFrQreply::SetTargets(const std::vector<std::u16string> &Captions, int Chosen) {
  fSettingTargets = true;
  cb_qReplyTo->clear();
  for (const auto &C : Captions) cb_qReplyTo->addItem(QString::fromStdU16String(C));
  cb_qReplyTo->setCurrentIndex(Chosen);
  fSettingTargets = false;
}

void TFrQreply::WarningBox(const std::u16string &Text) {
  QMessageBox::warning(window(), QString(), QString::fromStdU16String(Text));
}

bool TFrQreply::AskPendingAnswer(int &Choice) {
  QDialog D(window());
  D.setWindowTitle(QStringLiteral("Quick Reply - Warning"));
  auto *L = new QVBoxLayout(&D);
  L->addWidget(new QLabel(QStringLiteral("Quick Reply has been started. Please choose the option to continue with."), &D));
  auto *G = new QGroupBox(QStringLiteral("Action to perform"), &D);
  auto *GL = new QVBoxLayout(G);
  QButtonGroup Group;
  const char *const Options[] = {"Open reply in &Editor", "&Send reply now", "Save as &Draft", "&Abandon changes"};
  for (int i = 0; i < 4; ++i) {
    auto *R = new QRadioButton(QString::fromLatin1(Options[i]), G);
    R->setChecked(i == Choice);
    Group.addButton(R, i);
    GL->addWidget(R);
  }
  L->addWidget(G);
  auto *B = new QDialogButtonBox(&D);
  B->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  B->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  QObject::connect(B, &QDialogButtonBox::accepted, &D, &QDialog::accept);
  QObject::connect(B, &QDialogButtonBox::rejected, &D, &QDialog::reject);
  L->addWidget(B);
  if (D.exec() != QDialog::Accepted) return false;
  Choice = Group.checkedId();
  return true;
}

TQTemplate *TFrQreply::SelectQuickTemplate(const std::vector<TQTemplate *> &List, const std::u16string &Word) {
  if (OnSelectQuickTemplate) return OnSelectQuickTemplate(List, Word);
  return ::SelectQuickTemplate(window(), List, Word);
}

bool TFrQreply::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() == QEvent::FocusIn) fPane.FocusEntered(Watched == fEdit);
  if (Event->type() == QEvent::FocusOut) fPane.FocusLeft();
  // Ctrl+Enter sends, Shift+Ctrl+Enter opens the answer in the editor.
  if (Event->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(Event);
    const auto Mods = K->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) && (Mods & Qt::ControlModifier) &&
        !(Mods & Qt::AltModifier)) {
      if (Mods & Qt::ShiftModifier)
        fPane.EditInEditor();
      else
        fPane.Send();
      return true;
    }
    // Ctrl+Space puts in a quick template, Ctrl+F4 asks to drop the answer.
    if (Mods == Qt::ControlModifier && (K->key() == Qt::Key_Space || K->key() == Qt::Key_F4)) {
      if (K->key() == Qt::Key_Space && Watched == fEdit)
        fPane.QuickTemplate();
      else if (K->key() == Qt::Key_F4)
        fPane.CancelAnswer();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TFrQreply::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  const QRect R = rect().adjusted(12, 12, -12, -12);
  const bool Room = R.width() > 0 && R.height() > 0;
  for (QWidget *W : {static_cast<QWidget *>(pnQrEdit), static_cast<QWidget *>(cb_qReplyTo), static_cast<QWidget *>(bSend)})
    W->setEnabled(Room && (W != bSend || fPane.Live()));
  if (!Room) return;
  const QSize B = bSend->sizeHint();
  const int ListH = cb_qReplyTo->sizeHint().height();
  const int ListTop = R.bottom() - ListH + 1;
  bSend->setGeometry(R.right() - B.width() + 1, ListTop + (ListH - B.height()) / 2, B.width(), B.height());
  cb_qReplyTo->setGeometry(R.left(), ListTop, std::max(0, bSend->x() - 12 - R.left()), ListH);
  pnQrEdit->setGeometry(R.left(), R.top(), R.width(), std::max(0, ListTop - 6 - R.top()));
}
