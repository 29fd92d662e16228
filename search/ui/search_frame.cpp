/*
 * Runs a find bar over an editor's caret search. Typing, the buttons and the keys caught by
 * eventFilter lead to PerformTextSearch, which starts a search, or SearchNextCombo, which steps
 * through its matches and falls back to a new search. fLastText and fLastOptions record what was
 * last searched and so decide between the two. Setup must bind an editor before anything can be
 * found. Without a user the bar still searches but keeps no history.
 */
#include "search/ui/search_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include "config/input_history.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "texteditor/editor_control.h"

namespace {

// "Search string "%s" not found".
constexpr int kMsgNotFound = 541;
constexpr char16_t kSearchHistoryKey[] = u"SearchText";

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

// Maps bit by bit because the bar and the editor define their flags separately; a bit not listed
// here is dropped.
TMESearchOptions SearchFrameEditorOptions(unsigned BarOptions) {
  TMESearchOptions o = 0;
  if (BarOptions & sfopt::ShowAll) o |= mesoShowAll;
  if (BarOptions & sfopt::WholeWords) o |= mesoWholeWords;
  if (BarOptions & sfopt::CaseSensitive) o |= mesoCaseSensitive;
  if (BarOptions & sfopt::RegExp) o |= mesoRegExp;
  if (BarOptions & sfopt::Backwards) o |= mesoBackwards;
  return o;
}

TMESearchOptions SearchFrameEditorDirection(TSearchFrameDirection Direction) {
  switch (Direction) {
    case sfdBackward: return mesoBackwards;
    case sfdFirst: return mesoFromStart;
    case sfdLast: return mesoFromEnd;
    case sfdForward: break;
  }
  return mesoForward;
}

TSearchFrame::TSearchFrame(QWidget *Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("frmSearch"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  // Takes the member pointer by reference and fills it in. The order of the calls is the order of
  // the widgets from left to right.
  auto button = [this, row](QToolButton *&B, const char *Text, const char *Hint, const char *Name) {
    B = new QToolButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setText(QString::fromLatin1(Text));
    B->setToolTip(QString::fromLatin1(Hint));
    B->setAutoRaise(true);
    row->addWidget(B);
  };
  button(bSearchClose, "x", "Close", "bSearchClose");
  eSearchComboBox = new QComboBox(this);
  eSearchComboBox->setObjectName(QStringLiteral("eSearchComboBox"));
  eSearchComboBox->setEditable(true);
  // Keeps Enter from adding typed text to the list, which is filled only from the history and by
  // KeepInHistory.
  eSearchComboBox->setInsertPolicy(QComboBox::NoInsert);
  eSearchComboBox->setMinimumWidth(160);
  row->addWidget(eSearchComboBox, 1);
  button(bSearchFirst, "|<", "First", "bSearchFirst");
  button(bSearchPrev, "<", "Previous", "bSearchPrev");
  button(bSearchNext, ">", "Next", "bSearchNext");
  button(bSearchLast, ">|", "Last", "bSearchLast");
  auto box = [this, row](QCheckBox *&B, const char *Text, const char *Name) {
    B = new QCheckBox(QString::fromLatin1(Text), this);
    B->setObjectName(QString::fromLatin1(Name));
    row->addWidget(B);
  };
  box(cbSearchCase, "&Case Sensitive", "cbSearchCase");
  box(cbSearchRegEx, "&Regular Expression", "cbSearchRegEx");
  box(cbWholeWords, "&Whole words", "cbWholeWords");
  box(cbSearchShowAll, "Show &All", "cbSearchShowAll");
  lStatus = new QLabel(this);
  lStatus->setObjectName(QStringLiteral("lStatus"));
  row->addWidget(lStatus, 1);

  auto *timer = new QTimer(this);
  // start() on a running timer begins the wait again: keys at 0, 200 and 400 ms give one search,
  // at about 900 ms.
  timer->setSingleShot(true);
  timer->setInterval(500);
  connect(timer, &QTimer::timeout, this, [this] {
    if (fPendingSearch) fPendingSearch();
  });
  RestartTypingTimer = [this, timer](std::function<void()> Fire) {
    fPendingSearch = std::move(Fire);
    timer->start();
  };

  connect(bSearchClose, &QToolButton::clicked, this, [this] { SetSearchVisibleEx(false, true); });
  connect(bSearchFirst, &QToolButton::clicked, this, [this] { SearchNextCombo(sfdFirst); });
  connect(bSearchPrev, &QToolButton::clicked, this, [this] { SearchNextCombo(sfdBackward); });
  connect(bSearchNext, &QToolButton::clicked, this, [this] { SearchNextCombo(sfdForward); });
  connect(bSearchLast, &QToolButton::clicked, this, [this] { SearchNextCombo(sfdLast); });
  // Typing searches once it pauses.
  connect(eSearchComboBox, &QComboBox::editTextChanged, this, [this] {
    // Changes KeepInHistory makes to the box also emit this signal; without the flag each kept
    // text would be searched again after the pause.
    if (fSearchColorChange || !RestartTypingTimer) return;
    RestartTypingTimer([this] { PerformTextSearch(false); });
  });
  // clicked reports the user's clicks, not setChecked. The other option boxes start no search
  // themselves; SearchNextCombo notices their change through fLastOptions.
  connect(cbSearchShowAll, &QCheckBox::clicked, this, [this] {
    if (!Text().empty()) PerformTextSearch(false);
  });
  eSearchComboBox->lineEdit()->installEventFilter(this);
  hide();
}

void TSearchFrame::Setup(TDizezAdW &Editor, QWidget *EditorWidget) {
  fEditor = &Editor;
  fEditorWidget = EditorWidget;
}

void TSearchFrame::SetUser(TUser *U) {
  fUser = U;
  // Refilling the box would otherwise look like typing and start a search. The typed text is saved
  // first because clear() empties the edit field as well.
  eSearchComboBox->blockSignals(true);
  const QString typed = eSearchComboBox->currentText();
  eSearchComboBox->clear();
  if (fUser && fUser->History()) {
    TStringList L;
    InputHistoryGetList(fUser->History(), kSearchHistoryKey, L);
    for (int i = 0; i < L.GetCount(); ++i) eSearchComboBox->addItem(Q(L.Get(i)));
  }
  eSearchComboBox->setEditText(typed);
  eSearchComboBox->blockSignals(false);
}

std::u16string TSearchFrame::Text() const { return eSearchComboBox->currentText().toStdU16String(); }

unsigned TSearchFrame::BarOptions(bool Back) const {
  unsigned o = 0;
  if (cbSearchShowAll->isChecked()) o |= sfopt::ShowAll;
  if (cbWholeWords->isChecked()) o |= sfopt::WholeWords;
  if (cbSearchCase->isChecked()) o |= sfopt::CaseSensitive;
  if (cbSearchRegEx->isChecked()) o |= sfopt::RegExp;
  if (Back) o |= sfopt::Backwards;
  return o;
}

bool TSearchFrame::PerformTextSearch(bool Back) {
  fLastSearchOK = false;
  const std::u16string text = Text();
  const unsigned options = BarOptions(Back);
  if (!text.empty() && fEditor) {
    fLastSearchOK = fEditor->Caret().SearchText(text, SearchFrameEditorOptions(options));
    fLastText = text;
    // Direction is left out, so turning round does not count as a changed option: a case-sensitive
    // backward search has 8 | 64 = 72, stored as 8, which equals BarOptions(false) in
    // SearchNextCombo.
    fLastOptions = options & ~sfopt::Backwards;
  }
  // An empty text returns false but is no failure: the box gets its standard colours and the
  // status is emptied.
  SetSearchColor(fLastSearchOK || text.empty());
  lStatus->setText(fLastSearchOK || text.empty() ? QString() : Q(FormatW(GetLngString(kMsgNotFound), {text})));
  return fLastSearchOK;
}

bool TSearchFrame::SearchNextCombo(TSearchFrameDirection Direction) {
  if (!fEditor) return false;
  const std::u16string text = Text();
  // A text or an option changed since the last search: that text is searched afresh.
  const bool fresh = text != fLastText || BarOptions(false) != fLastOptions || !fEditor->Caret().HasSearchResults();
  // When stepping finds no further match, the next line searches the text anew before the bar
  // gives up.
  bool found = !fresh && fEditor->Caret().SearchNext(SearchFrameEditorDirection(Direction));
  if (!found && !text.empty()) found = PerformTextSearch(Direction == sfdBackward);
  if (found) {
    // Needed for the stepping path, which has not been through PerformTextSearch and its
    // colouring.
    SetSearchColor(true);
    lStatus->clear();
    KeepInHistory();
  }
  return found;
}

void TSearchFrame::KeepInHistory() {
  const std::u16string text = Text();
  if (!fUser || !fUser->History() || text.empty()) return;
  InputHistoryAdd(fUser->History(), kSearchHistoryKey, text);
  // One copy of the text, at the top of the drop-down list.
  fSearchColorChange = true;
  const QString t = Q(text);
  // Runs from the end so that a removal does not shift rows still to be checked. The comparison is
  // exact: "Beta" and "beta" stay two entries. With "delta", "beta" listed and "beta" found, the
  // list becomes "beta", "delta".
  for (int i = eSearchComboBox->count() - 1; i >= 0; --i)
    if (eSearchComboBox->itemText(i) == t) eSearchComboBox->removeItem(i);
  eSearchComboBox->insertItem(0, t);
  // Removing or inserting rows can change the edit field, so the text is put back while the flag
  // is still set.
  eSearchComboBox->setEditText(t);
  fSearchColorChange = false;
}

void TSearchFrame::SetSearchColor(bool Found) {
  // The flag is a plain bool, not a counter: called while KeepInHistory has it set, this method
  // would clear it too early.
  fSearchColorChange = true;
  fNotFound = !Found;
  QPalette p = eSearchComboBox->lineEdit()->palette();
  // Taken from the combo box, because only the line edit's palette is ever recoloured here; the
  // line edit's own may already be red.
  const QPalette standard = eSearchComboBox->palette();
  p.setColor(QPalette::Base, Found ? standard.color(QPalette::Base) : QColor(Qt::red));
  p.setColor(QPalette::Text, Found ? standard.color(QPalette::Text) : QColor(Qt::white));
  eSearchComboBox->lineEdit()->setPalette(p);
  fSearchColorChange = false;
}

void TSearchFrame::SetSearchVisibleEx(bool V, bool SelectControls) {
  // Read before setVisible, which alters it. isHidden tells the bar's own state, while isVisible
  // would also be false under a hidden parent.
  const bool changed = V == isHidden();
  if (!V && fEditor) fEditor->Caret().ResetSearch();
  setVisible(V);
  if (changed) {
    SetSearchColor(true);
    // Relies on fLastSearchOK, so the reset at the end of this method must stay after it.
    if (SelectControls && !V && fLastSearchOK) KeepInHistory();
    if (SelectControls && V) {
      eSearchComboBox->setFocus(Qt::ShortcutFocusReason);
      eSearchComboBox->lineEdit()->selectAll();
    }
  }
  if (!V) {
    lStatus->clear();
    // Makes the next non-empty text count as changed, so the bar searches afresh after reopening.
    fLastText.clear();
    if (changed && fEditorWidget) fEditorWidget->setFocus(Qt::OtherFocusReason);
  }
  fLastSearchOK = false;
}

bool TSearchFrame::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched != eSearchComboBox->lineEdit() ||
      (Event->type() != QEvent::KeyPress && Event->type() != QEvent::ShortcutOverride))
    return QWidget::eventFilter(Watched, Event);
  const auto *K = static_cast<QKeyEvent *>(Event);
  // Enter on the keypad carries KeypadModifier; without masking it, the NoModifier test would
  // fail.
  const Qt::KeyboardModifiers mods = K->modifiers() & ~Qt::KeypadModifier;
  // Only chosen here and run further down, since both event types need the same key match but just
  // one may act.
  std::function<void()> act;
  if ((K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) && mods == Qt::NoModifier)
    act = [this] { SearchNextCombo(sfdForward); };
  else if (K->key() == Qt::Key_Left && mods == Qt::AltModifier)
    act = [this] { SearchNextCombo(sfdBackward); };
  else if (K->key() == Qt::Key_Right && mods == Qt::AltModifier)
    act = [this] { SearchNextCombo(sfdForward); };
  else if (K->key() == Qt::Key_F && mods == Qt::ControlModifier)
    act = [this] { SetSearchVisibleEx(false, true); };
  else if (K->key() == Qt::Key_Escape && mods == Qt::NoModifier)
    act = [this] { SetSearchVisibleEx(false, true); };  // the bar closes, not the window
  if (!act) return QWidget::eventFilter(Watched, Event);
  // The keys are the bar's: the window's shortcuts do not see them.
  Event->accept();
  // One key press can arrive first as ShortcutOverride and then as KeyPress. Accepting the first
  // makes Qt deliver the key here instead of firing a shortcut; acting on it as well would step
  // twice.
  if (Event->type() == QEvent::KeyPress) act();
  return true;
}
