/*
 * Runs the editor's find and replace dialogs. TWMESearcher creates a dialog on demand, fills its
 * lists from the account's histories and points it at the editor; the dialog then searches through
 * the editor's caret and replaces through editor macros. Both dialogs remember the text and
 * options of their last search: unchanged ones step on through the existing results, changed ones
 * start a new search. New searches and replacements are reported through OnSearch, which leads
 * back to the searcher and into the history. Closing a dialog goes through OnClose, where the
 * searcher notes its position and drops it.
 */
#include "texteditor/ui/search_dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "config/input_history.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "texteditor/editor_control.h"
#include "texteditor/editor_options.h"
#include "model/account.h"
#include "texteditor/format_commands.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

QComboBox *NewCombo(QWidget *Parent) {
  auto *c = new QComboBox(Parent);
  c->setEditable(true);
  // The lists are filled from the history and by PutFirst, so pressing Enter must not insert the
  // typed text by itself.
  c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}

std::u16string Current(QComboBox *Box) { return U(Box->currentText()); }

}  // namespace

// ------------------------------------------------------------------ shared

TWMESearchForm::TWMESearchForm(QWidget *Owner) : TBasicForm(Owner) {
  // cbRegExp and cbSelected are still null after this constructor. The derived constructors create
  // them with their own captions, and Options() and SetSelectionAvailable() use them without a
  // check.
  eText = NewCombo(this);
  cbCaseSensitive = new QCheckBox(tr("&Case sensitive"), this);
  cbWholeWords = new QCheckBox(tr("&Whole words only"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  // close() leads through closeEvent and so to OnClose, where the searcher stores the position and
  // forgets the form.
  connect(bCancel, &QPushButton::clicked, this, [this] { close(); });
}

TMESearchOptions TWMESearchForm::Options() {
  TMESearchOptions o = 0;
  if (cbCaseSensitive->isChecked()) o |= mesoCaseSensitive;
  if (cbWholeWords->isChecked()) o |= mesoWholeWords;
  if (cbRegExp->isChecked()) o |= mesoRegExp;
  if (cbSelected->isEnabled() && cbSelected->isChecked()) o |= mesoInSelection;
  return o;
}

void TWMESearchForm::SetSelectionAvailable(bool Available) {
  cbSelected->setEnabled(Available);
  // Without this a check made for an earlier selection would come back into force as soon as the
  // box is enabled again.
  if (!Available) cbSelected->setChecked(false);
}

void TWMESearchForm::PutFirst(QComboBox *Box, const std::u16string &Text) {
  // Taking out the earlier entry first avoids a duplicate: with "b", "a" in the list, searching
  // "a" leaves "a", "b".
  const int at = Box->findText(Q(Text));
  if (at >= 0) Box->removeItem(at);
  Box->insertItem(0, Q(Text));
  Box->setCurrentIndex(0);
}

void TWMESearchForm::NotFound(const std::u16string &Text) {
  std::u16string m = GetLngString(541);
  // Only the first "%s" is filled in, so a searched text that itself contains "%s" is shown as
  // typed; a message without the mark is shown unchanged.
  const std::size_t at = m.find(u"%s");
  if (at != std::u16string::npos) m.replace(at, 2, Text);
  ErrorBox(m);
}

bool TWMESearchForm::NewSearch(const std::u16string &Text, TMESearchOptions Options, TMESearchOptions Dir) {
  PutFirst(eText, Text);
  // Announced before the search runs, so a text that is not found enters the history too.
  if (OnSearch) OnSearch(this, false, Text);
  const bool found = Editor->Caret().SearchText(Text, Options | Dir);
  if (!found) NotFound(Text);
  return found;
}

void TWMESearchForm::closeEvent(QCloseEvent *E) {
  E->accept();
  if (OnClose) OnClose(this);
}

// ------------------------------------------------------------------ the finder

TWMEFinder::TWMEFinder(QWidget *Owner) : TWMESearchForm(Owner) {
  setWindowTitle(tr("Find text"));
  cbRegExp = new QCheckBox(tr("&Regular expression"), this);
  cbSelected = new QCheckBox(tr("&Search in selected text only"), this);
  cbShowAll = new QCheckBox(tr("Show &all matches"), this);
  cbKeepPrevious = new QCheckBox(tr("&Mix with previous results"), this);
  bFirst = new QPushButton(tr("&First"), this);
  bSearchBack = new QPushButton(tr("Find &Previous"), this);
  bSearch = new QPushButton(tr("Find &Next"), this);
  bSearch->setDefault(true);
  auto *label = new QLabel(tr("&Look for:"), this);
  label->setBuddy(eText);
  auto *grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(eText, 0, 1, 1, 2);
  int row = 1;
  for (QCheckBox *c : {cbCaseSensitive, cbWholeWords, cbRegExp, cbSelected, cbShowAll, cbKeepPrevious})
    grid->addWidget(c, row++, 0, 1, 2);
  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {bFirst, bSearchBack, bSearch, bCancel}) buttons->addWidget(b);
  buttons->addStretch();
  // The six boxes take rows 1 to 6 and leave row at 7, so the button column spans row - 1 = 6 rows
  // beside them. A further box needs no change here.
  grid->addLayout(buttons, 1, 2, row - 1, 1);
  connect(bFirst, &QPushButton::clicked, this, [this] { bSearchClick(mesoFromStart); });
  connect(bSearchBack, &QPushButton::clicked, this, [this] { bSearchClick(mesoBackwards); });
  connect(bSearch, &QPushButton::clicked, this, [this] { bSearchClick(mesoForward); });
}

TMESearchOptions TWMEFinder::Options() {
  TMESearchOptions o = TWMESearchForm::Options();
  if (cbShowAll->isChecked()) o |= mesoShowAll;
  // isHidden() tells whether the box itself was hidden; isVisible() would also be false while the
  // whole dialog is not shown.
  if (cbKeepPrevious->isEnabled() && !cbKeepPrevious->isHidden() && cbKeepPrevious->isChecked()) o |= mesoDontClear;
  return o;
}

void TWMEFinder::bSearchClick(TMESearchOptions Dir) {
  const std::u16string text = Current(eText);
  if (!Editor || text.empty()) return;
  const TMESearchOptions o = Options();
  TMETextCaret &caret = Editor->Caret();
  // Dir is left out of the comparison on purpose of the stepping: Find Previous after Find Next
  // walks back through the same results, while a changed text or check box makes them stale and
  // falls through to a new search.
  if (caret.HasSearchResults() && text == fLast && o == fLastOptions) {
    if (!caret.SearchNext(Dir)) NotFound(text);
    return;
  }
  fLast = text;
  fLastOptions = o;
  NewSearch(text, o, Dir);
}

// ------------------------------------------------------------------ the replacer

TWMEReplacer::TWMEReplacer(QWidget *Owner) : TWMESearchForm(Owner) {
  setWindowTitle(tr("Search And Replace"));
  eReplace = NewCombo(this);
  cbRegExp = new QCheckBox(tr("Regular &Expressions"), this);
  cbSelected = new QCheckBox(tr("Search in selected text &only"), this);
  cbBackwards = new QCheckBox(tr("Search &backwards"), this);
  bSkip = new QPushButton(tr("&Next"), this);
  bReplace = new QPushButton(tr("&Replace"), this);
  bReplaceAll = new QPushButton(tr("Replace &All"), this);
  auto *l1 = new QLabel(tr("&Search for:"), this);
  l1->setBuddy(eText);
  auto *l2 = new QLabel(tr("Replace &to:"), this);
  l2->setBuddy(eReplace);
  auto *grid = new QGridLayout(this);
  grid->addWidget(l1, 0, 0);
  grid->addWidget(eText, 0, 1, 1, 2);
  grid->addWidget(l2, 1, 0);
  grid->addWidget(eReplace, 1, 1, 1, 2);
  int row = 2;
  for (QCheckBox *c : {cbCaseSensitive, cbWholeWords, cbRegExp, cbSelected, cbBackwards})
    grid->addWidget(c, row++, 0, 1, 2);
  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {bSkip, bReplace, bReplaceAll, bCancel}) buttons->addWidget(b);
  buttons->addStretch();
  grid->addLayout(buttons, 2, 2, row - 2, 1);
  connect(bSkip, &QPushButton::clicked, this, [this] { bReplaceClick(false); });
  connect(bReplace, &QPushButton::clicked, this, [this] { bReplaceClick(true); });
  connect(bReplaceAll, &QPushButton::clicked, this, [this] { bReplaceAllClick(); });
}

TMESearchOptions TWMEReplacer::Direction() { return cbBackwards->isChecked() ? mesoBackwards : mesoForward; }

// Found is written only when a new search was made; on true it keeps the caller's value. The
// direction is not part of Options() here, so switching cbBackwards alone continues with the
// existing results.
bool TWMEReplacer::SameSearch(bool &Found) {
  const std::u16string text = Current(eText);
  const TMESearchOptions o = Options();
  if (fSearched && text == fLastText && o == fLastOptions && Editor->Caret().HasSearchResults()) return true;
  fSearched = true;
  fLastText = text;
  fLastOptions = o;
  Found = NewSearch(text, o, Direction());
  return false;
}

void TWMEReplacer::RememberReplacement(const std::u16string &Rep) {
  // Repeated replacements with the same text are reported once. fLastRep starts empty, so an empty
  // first replacement is not reported either.
  if (Rep == fLastRep) return;
  fLastRep = Rep;
  PutFirst(eReplace, Rep);
  if (OnSearch) OnSearch(this, true, Rep);
}

void TWMEReplacer::bReplaceClick(bool Replace) {
  if (!Editor || Current(eText).empty()) return;
  bool found = false;
  // A new search has just moved to its first match, or reported that there is none, so this press
  // ends here. The user sees the match before a second press replaces it.
  if (!SameSearch(found)) return;
  TMETextCaret &caret = Editor->Caret();
  if (Replace) {
    const std::u16string rep = Current(eReplace);
    RememberReplacement(rep);
    // Without a current hit nothing is replaced, but the step to the next match below still takes
    // place.
    if (TMETextSelection *hit = caret.GetCurrentSearchSelection()) {
      const TEditPoint a = hit->NormalStart(), b = hit->NormalEnding();
      const int len = Editor->Processor().GetCharCount(a.Y, a.X, b.Y, b.X, 1);
      const std::u16string to = SubstituteGroups(rep, hit->Matches.get());
      const std::string n = std::to_string(len);
      // The macro gets the length of the hit and then the new text: replacing "ab=cd" by "$1-$2"
      // with the groups "ab" and "cd" passes "5" and "ab-cd".
      TStringList input;  // both lines, also for an empty replacement
      input.Add(std::u16string(n.begin(), n.end()));
      input.Add(to);
      Editor->ExecuteMacro(u"Replace", &input);
    }
  }
  if (!caret.SearchNext(Direction())) NotFound(Current(eText));
}

void TWMEReplacer::bReplaceAllClick() {
  if (!Editor || Current(eText).empty()) return;
  // Starts as true because SameSearch leaves it alone when the last search still holds; only a new
  // search without a match stops the replacing.
  bool found = true;
  SameSearch(found);
  if (!found) return;
  const std::u16string rep = Current(eReplace);
  RememberReplacement(rep);
  Editor->ExecuteMacroWith(u"ReplaceAll", rep, cbBackwards->isChecked() ? u"-1" : u"1");
}

// ------------------------------------------------------------------ the searcher

TWMESearcher::TWMESearcher(QWidget *AOwner, std::u16string AReplaceHistoryID, std::u16string ASearchHistoryID,
                           int *ALastY, int *ALastX, TDizezAdW *AEdit)
    : fOwner(AOwner),
      fReplaceHistoryID(std::move(AReplaceHistoryID)),
      fSearchHistoryID(std::move(ASearchHistoryID)),
      fLastY(ALastY),
      fLastX(ALastX),
      fEdit(AEdit) {}

TWMESearcher::~TWMESearcher() {
  // A QPointer is null once the owner has freed the dialog, and deleting null does nothing.
  // Deleting bypasses closeEvent, so no position is stored here.
  delete fFinder.data();
  delete fReplacer.data();
}

void TWMESearcher::Open(TWMESearchForm *Form, bool ForReplace, const std::u16string &Value) {
  auto fill = [](QComboBox *Box, TInputHistory *H, const std::u16string &ID) {
    TStringList items;
    H->GetList(ID, items);
    // clear() also empties the edit line and adding items may fill it, so the typed text is kept
    // aside and put back last.
    const QString keep = Box->currentText();
    Box->clear();
    for (int i = 0; i < items.Count(); ++i) Box->addItem(Q(items.Get(i)));
    Box->setEditText(keep);
  };
  if (TInputHistory *h = Histories()) {
    fill(Form->eText, h, fSearchHistoryID);
    if (ForReplace) fill(static_cast<TWMEReplacer *>(Form)->eReplace, h, fReplaceHistoryID);
  }
  // Comes after the lists are filled, because filling restores the old text and would undo this.
  if (EditorPreference(epbFindWithWord)) Form->eText->setEditText(Q(Value));
  bool visible = false;
  // One visible selection is enough; without an editor the box ends up disabled.
  if (fEdit)
    for (int i = 0; i < fEdit->Caret().SelectionCount() && !visible; ++i)
      visible = fEdit->Caret().GetSelection(i)->GetVisible();
  Form->SetSelectionAvailable(visible);
  Form->Editor = fEdit;
  Form->show();
  Form->eText->setFocus();
}

void TWMESearcher::MsgStartSearch(bool ForReplace, const std::u16string &Value) {
  TWMESearchForm *other = ForReplace ? static_cast<TWMESearchForm *>(fFinder.data()) : fReplacer.data();
  // Closing runs CloseFinder at once, which stores the position, so a dialog created below opens
  // where the other one stood.
  if (other) other->close();
  TWMESearchForm *form = ForReplace ? static_cast<TWMESearchForm *>(fReplacer.data()) : fFinder.data();
  if (!form) {
    if (ForReplace)
      form = (fReplacer = TBasicForm::CreateForm<TWMEReplacer>(fOwner)).data();
    else
      form = (fFinder = TBasicForm::CreateForm<TWMEFinder>(fOwner)).data();
    // Set once at creation; a dialog that is still open is reused with its handlers, position and
    // typed text.
    form->OnClose = [this](TWMESearchForm *F) { CloseFinder(F); };
    form->OnSearch = [this](TWMESearchForm *F, bool R, const std::u16string &T) { DlgStartSearch(F, R, T); };
    form->adjustSize();
    // A stored X below -10 means no remembered place, as does a missing pointer; the form is then
    // centred by moving it half its size up and left of the screen's centre. adjustSize() has to
    // come first, since width() and height() enter into this.
    if (fLastX && *fLastX >= -10 && fLastY) {
      form->move(*fLastX, *fLastY);
    } else if (QScreen *s = QGuiApplication::primaryScreen()) {
      const QRect r = s->availableGeometry();
      form->move(r.center() - QPoint(form->width() / 2, form->height() / 2));
    }
  }
  Open(form, ForReplace, Value);
}

TInputHistory *TWMESearcher::Histories() {
  if (OnUserNeeded) OnUserNeeded();
  return User ? User->History() : nullptr;
}

void TWMESearcher::DlgStartSearch(TWMESearchForm *, bool ForReplace, const std::u16string &CurText) {
  // The host may set User in OnUserNeeded, so the history is fetched afresh on each use and not
  // kept. An empty text is not stored.
  TInputHistory *h = Histories();
  if (h && !CurText.empty()) h->Add(ForReplace ? fReplaceHistoryID : fSearchHistoryID, CurText);
}

void TWMESearcher::CloseFinder(TWMESearchForm *Sender) {
  if (fLastX && fLastY) {
    *fLastX = Sender->x();
    *fLastY = Sender->y();
  }
  // Forgetting the form before releasing it makes the next MsgStartSearch create a new one.
  if (Sender == fFinder) fFinder = nullptr;
  if (Sender == fReplacer) fReplacer = nullptr;
  Sender->Release();
}
