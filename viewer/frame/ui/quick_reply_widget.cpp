/*
 * Puts the quick-reply pane on screen: an HTML edit driver in a panel, a list of reply targets and
 * a send button, with the decisions left to fPane. Clicks, list choices, popup commands and
 * filtered key and focus events all end in calls to fPane or the driver. A misspelled word
 * reported by the driver is kept in LastMisSpell until MakePopup looks up suggestions for it.
 * Panes enter a shared list when built and leave it when destroyed, so one spelling switch can
 * reach them.
 */
#include "viewer/frame/ui/quick_reply_widget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "composer/ui/html_driver.h"
#include "config/config_db.h"
#include "config/editor_sections.h"
#include "foundation/ansi_strings.h"
#include "foundation/messages.h"
#include "templates/ui/qt_selector.h"
#include "texteditor/spell/spell_centre.h"
#include "texteditor/ui/spell_dialogs.h"

namespace {
// The panes alive now, which the spelling switch reaches.
std::vector<TFrQreply *> &LivePanes() {
  // Built on first use and not locked, so panes have to be made, switched and destroyed on one
  // thread.
  static std::vector<TFrQreply *> L;
  return L;
}
}  // namespace

// Each byte of Html becomes one UTF-16 unit, so byte E9 reaches the driver as U+00E9. The undo
// history is cleared after loading, so that undo does not go back past the loaded text.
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
    // A carriage return is dropped only in front of a line feed: CR LF becomes LF, while a lone CR
    // stays, also as the last character. The length is tested before the next character is read.
    if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') continue;
    out += t[i];
  }
  return out;
}

void TQtQReplyEditor::SetSpellLanguages(const std::u16string &Codes) {
  TWMESpellCentre *C = SpellCentre();
  // Without a spell-check centre the driver gets an empty language list.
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

// Members are initialised in the order the class declares them, not in the order written here. So
// pnQrEdit must be declared before fDriver, which is built on it, and fDriver before fEdit and
// fEditor, which are taken from it.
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
  // Choices are ignored while SetTargets refills the list, so filling it does not count as the
  // user picking a target.
  QObject::connect(cb_qReplyTo, &QComboBox::activated, this, [this](int I) {
    if (!fSettingTargets) fPane.TargetChosen(I);
  });
  // These three share eventFilter, so the shortcuts work and focus is followed whichever of them
  // is active.
  for (QWidget *W : {static_cast<QWidget *>(fEdit), static_cast<QWidget *>(cb_qReplyTo), static_cast<QWidget *>(bSend)})
    W->installEventFilter(this);
  fPane.LiveColours = [this](std::uint32_t &B, std::uint32_t &T) {
    // Packs a colour with red in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
    auto Bgr = [](QColor C) { return std::uint32_t(C.red() | (C.green() << 8) | (C.blue() << 16)); };
    QuickReplyLiveColours(Bgr(palette().color(QPalette::Base)), Bgr(palette().color(QPalette::Text)), B, T);
  };
  if (Host) resize(Host->size());
  fDriver->OnSetMisSpell = [this](TEditDriver &, const std::u16string &W) { LastMisSpell = W; };
  // Kind 2 asks for the menu that starts with spelling suggestions. The menu is handed back
  // through the reference and stays owned by the pane.
  fDriver->NeedPopup = [this](TEditDriver &, int Kind, void *&Menu) { Menu = MakePopup(Kind == 2); };
  LivePanes().push_back(this);
  fPane.Clear(false);
}

// Stores the setting first, then switches the live panes. A pane without spelling languages is
// switched off even when On is true.
void TFrQreply::SetAutoSpellAll(bool On) {
  EditorSettings().Autospell = On;
  for (TFrQreply *P : LivePanes())
    if (P->fPane.Live()) P->fEditor.SetAutoSpell(On && !P->fPane.SpellLanguages().empty());
}

// Builds the menu afresh on each call, because its enabled and checked states are read while it is
// built. The previous menu is deleted first, so a pointer from an earlier call is no longer valid,
// and the caller must not delete the one it gets.
QMenu *TFrQreply::MakePopup(bool MisSpelled) {
  delete fPopup;
  fPopup = new QMenu(this);
  QMenu &M = *fPopup;
  auto Add = [&](QMenu &To, const QString &Caption, const QKeySequence &Keys, std::function<void()> Cmd) {
    QAction *A = To.addAction(Caption);
    A->setShortcut(Keys);
    // Cmd is captured by copy, since it runs long after Add has returned.
    QObject::connect(A, &QAction::triggered, this, [this, Cmd] {
      // Errors of a command show in an error box.
      try {
        Cmd();
      } catch (const std::exception &E) {
        WarningBox(QString::fromUtf8(E.what()).toStdU16String());
      }
    });
    return A;
  };
  if (MisSpelled) {
    TStringList Words;
    if (!LastMisSpell.empty()) GetSpellSuggestions(LastMisSpell, fPane.SpellLanguages(), Words);
    for (int I = 0; I < Words.Count(); ++I) {
      // The command keeps its own copy of the word, because Words is gone by the time the user
      // picks one.
      const std::u16string W = Words.Strings(I);
      Add(M, QString::fromStdU16String(W), {}, [this, W] { fDriver->ReplaceSpellWordWith(W); });
    }
    if (Words.Count() == 0) M.addAction(QStringLiteral("(no suggestions)"))->setEnabled(false);
    M.addSeparator();
  }
  // The key combinations for these four commands are the ones eventFilter handles in the pane
  // itself.
  Add(M, QStringLiteral("&Send"), QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { fPane.Send(); });
  Add(M, QStringLiteral("Open in &Editor"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Return),
      [this] { fPane.EditInEditor(); });
  Add(M, QStringLiteral("&Quick Template"), QKeySequence(Qt::CTRL | Qt::Key_Space), [this] { fPane.QuickTemplate(); });
  Add(M, QStringLiteral("&Cancel"), QKeySequence(Qt::CTRL | Qt::Key_F4), [this] { fPane.CancelAnswer(); });
  M.addSeparator();
  const bool Sel = fDriver->SelectionVisible();
  Add(M, QStringLiteral("&Undo"), QKeySequence(Qt::ALT | Qt::Key_Backspace),
      [this] { fDriver->ProcessCommand(EditDrv::ecmUndo); })
      ->setEnabled(fDriver->CanUndo());
  Add(M, QStringLiteral("&Redo"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace),
      [this] { fDriver->ProcessCommand(EditDrv::ecmRedo); })
      ->setEnabled(fEdit->document()->isRedoAvailable());
  Add(M, QStringLiteral("Cu&t"), QKeySequence(Qt::SHIFT | Qt::Key_Delete), [this] { fDriver->ProcessCommand(EditDrv::ecmCut); })
      ->setEnabled(Sel);
  Add(M, QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_Insert), [this] { fDriver->ProcessCommand(EditDrv::ecmCopy); })
      ->setEnabled(Sel);
  Add(M, QStringLiteral("&Paste"), QKeySequence(Qt::SHIFT | Qt::Key_Insert), [this] { fDriver->ProcessCommand(EditDrv::ecmPaste); })
      ->setEnabled(!QApplication::clipboard()->text().isEmpty());
  Add(M, QStringLiteral("&Delete"), {}, [this] { fDriver->ProcessCommand(EditDrv::ecmDelete); })->setEnabled(Sel);
  Add(M, QStringLiteral("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A),
      [this] { fDriver->ProcessCommand(EditDrv::ecmSelectAll); });
  M.addSeparator();
  Add(M, QStringLiteral("&Bold"), QKeySequence(Qt::CTRL | Qt::Key_B), [this] { fDriver->ProcessCommand(EditDrv::ecmFontBold); });
  Add(M, QStringLiteral("&Italic"), QKeySequence(Qt::CTRL | Qt::Key_I),
      [this] { fDriver->ProcessCommand(EditDrv::ecmFontItalic); });
  Add(M, QStringLiteral("U&nderline"), QKeySequence(Qt::CTRL | Qt::Key_U),
      [this] { fDriver->ProcessCommand(EditDrv::ecmFontUnderline); });
  M.addSeparator();
  // The new value is worked out from the stored setting at the click, not from the state of the
  // check mark, and applies to all live panes.
  QAction *Auto = Add(M, QStringLiteral("Check Spelling As You &Type"), {}, [] { SetAutoSpellAll(!EditorSettings().Autospell); });
  Auto->setCheckable(true);
  Auto->setChecked(EditorSettings().Autospell);
  // Every language of the spell-check centre, by its caption; the chosen ones checked.
  QMenu *Lngs = M.addMenu(QStringLiteral("Spelling &Languages"));
  std::vector<std::pair<std::u16string, std::u16string>> Known;
  if (TWMESpellCentre *C = SpellCentre())
    for (int I = 0; I < C->LanguageCount(); ++I) Known.push_back({GetSpellLanguageName(C->LanguageCode(I)), C->LanguageCode(I)});
  // Sorts by caption, and by code where two captions are equal.
  std::sort(Known.begin(), Known.end());
  std::vector<std::u16string> Chosen;
  {
    std::u16string Cur;
    // The added comma closes the last code, so no extra step is needed after the loop. Empty
    // entries are skipped: "en,,de" gives "en" and "de".
    for (char16_t c : fPane.SpellLanguages() + u",") {
      if (c == u',') {
        if (!Cur.empty()) Chosen.push_back(Cur);
        Cur.clear();
      } else {
        Cur += c;
      }
    }
  }
  for (const auto &[Caption, Code] : Known) {
    const bool On = std::find(Chosen.begin(), Chosen.end(), Code) != Chosen.end();
    // Toggles one language. On was fixed when the menu was built, but the list is read again at
    // the click. With "en,de", choosing the checked "de" rebuilds the list as "en"; choosing an
    // unchecked "fr" appends it, giving "en,de,fr". A first language gets no leading comma.
    QAction *A = Add(*Lngs, QString::fromStdU16String(Caption), {}, [this, Code = Code, On] {
      std::u16string L = fPane.SpellLanguages();
      if (On) {
        std::u16string Out, Cur;
        for (char16_t c : L + u",") {
          if (c == u',') {
            if (!Cur.empty() && Cur != Code) Out += (Out.empty() ? u"" : u",") + Cur;
            Cur.clear();
          } else {
            Cur += c;
          }
        }
        L = Out;
      } else {
        L += (L.empty() ? u"" : u",") + Code;
      }
      fPane.SetSpellLanguages(L);
      // Removing the last language also turns checking off in this pane, while the stored setting
      // stays as it is.
      fEditor.SetAutoSpell(EditorSettings().Autospell && !L.empty());
    });
    A->setCheckable(true);
    A->setChecked(On);
  }
  // The user dictionaries of the chosen languages; the one chosen becomes the program's default.
  QMenu *Dicts = M.addMenu(QStringLiteral("Add to &Dictionary"));
  Dicts->setObjectName(QStringLiteral("UserDicts"));
  for (const std::u16string &Name : fPane.UserDicts()) {
    QAction *A = Add(*Dicts, QString::fromStdU16String(Name), {}, [Name] { TQuickReplyPane::ChooseUserDict(Name); });
    A->setCheckable(true);
    // Only the first 1024 characters of the name are compared with the stored default.
    A->setChecked(Name.substr(0, 1024) == EditorSettings().LastSpellAddDic);
  }
  Dicts->setEnabled(!Dicts->isEmpty());
  Add(M, QStringLiteral("User &Dictionaries..."), {}, [this] {
    // Words are checked again only when the dialog returns true.
    if (EditSpellDictionaries(window())) fDriver->ResetAutoSpellCheck();
  });
  Add(M, QStringLiteral("Spelling &Options..."), {}, [this] {
    TConfigDB *Db = GetConfigDB();
    if (ShowSpellOptions(window(), Db ? Db->SpellConfig() : nullptr)) fDriver->ResetAutoSpellCheck();
  });
  M.addSeparator();
  Add(M, QStringLiteral("Quick Reply &Settings..."), {}, [this] { fPane.SetupQreply(); });
  return fPopup;
}

TFrQreply::~TFrQreply() {
  auto &L = LivePanes();
  // Leaving the list first keeps SetAutoSpellAll from reaching a pane that is being destroyed.
  L.erase(std::remove(L.begin(), L.end(), this), L.end());
  // The pane's timer and filters go before the driver's control.
  t_QrDisable.stop();
  if (fEdit) fEdit->removeEventFilter(this);
}

// Replaces the whole list. The flag covers clearing, filling and selecting; a Chosen of -1 leaves
// no target selected.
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

// Choice goes in as the preselected option and comes out as the picked one: 0 editor, 1 send, 2
// draft, 3 abandon. On Cancel the result is false and Choice keeps its value. It should come in as
// 0 to 3, since another number leaves no option checked.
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
  // A handler set here replaces the dialog entirely. The leading :: below is needed because this
  // method hides the free function of the same name.
  if (OnSelectQuickTemplate) return OnSelectQuickTemplate(List, Word);
  return ::SelectQuickTemplate(window(), List, Word);
}

bool TFrQreply::eventFilter(QObject *Watched, QEvent *Event) {
  // Focus events are only noted and then travel on to the control; the handled key combinations
  // return true and stop here.
  if (Event->type() == QEvent::FocusIn) fPane.FocusEntered(Watched == fEdit);
  if (Event->type() == QEvent::FocusOut) fPane.FocusLeft();
  // Ctrl+Enter sends, Shift+Ctrl+Enter opens the answer in the editor.
  if (Event->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(Event);
    // Masks out other modifiers such as the keypad flag, so Enter on the number pad works like
    // Return.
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
      // Ctrl+Space outside the editor inserts nothing, but is still swallowed, so the button or
      // the list does not react to it.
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
  // Leaves a margin of 12 pixels on each side, so a pane 24 pixels wide or high, or smaller, has
  // no room and its controls are disabled. The send button also needs a live pane. Without room
  // the old geometry is kept.
  const QRect R = rect().adjusted(12, 12, -12, -12);
  const bool Room = R.width() > 0 && R.height() > 0;
  for (QWidget *W : {static_cast<QWidget *>(pnQrEdit), static_cast<QWidget *>(cb_qReplyTo), static_cast<QWidget *>(bSend)})
    W->setEnabled(Room && (W != bSend || fPane.Live()));
  if (!Room) return;
  const QSize B = bSend->sizeHint();
  const int ListH = cb_qReplyTo->sizeHint().height();
  // Lays out from the bottom up. QRect's bottom and right are the last pixel inside, hence the +
  // 1. In a pane 100 pixels high R runs from 12 to 87; a list 24 high then starts at 64, and the
  // editor gets 64 - 6 - 12 = 46 pixels, leaving a gap of 6.
  const int ListTop = R.bottom() - ListH + 1;
  bSend->setGeometry(R.right() - B.width() + 1, ListTop + (ListH - B.height()) / 2, B.width(), B.height());
  // The list takes the width left of the button less a gap of 12; max keeps it from going negative
  // in a narrow pane.
  cb_qReplyTo->setGeometry(R.left(), ListTop, std::max(0, bSend->x() - 12 - R.left()), ListH);
  pnQrEdit->setGeometry(R.left(), R.top(), R.width(), std::max(0, ListTop - 6 - R.top()));
}
