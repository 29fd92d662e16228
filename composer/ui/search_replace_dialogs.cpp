/*
 * Lays out the find and replace dialogs at fixed pixel positions, using the text box, check boxes
 * and Cancel button that the base search form has already made. The caller sets FHistory after
 * construction, may then call MakeSimple, and shows the dialog; its first activation binds the
 * text boxes to the history and fills their lists. The buttons that close a dialog go through
 * done(), where result 1 stores the texts. The replace dialog starts from the finished find layout
 * and shifts it, so its numbers are offsets to those set in the find constructor.
 */
#include "composer/ui/search_replace_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "config/input_history.h"
#include "foundation/app_hooker.h"
#include "widgets/ui/history_combo.h"

namespace {

const std::u16string kSearchText = u"SearchText";
const std::u16string kReplaceText = u"ReplaceText";

// Hands the two buttons back through RA and RB, with the first one checked. Sharing the group box
// as parent makes them exclude each other and leaves the other groups alone.
QGroupBox *RadioGroup(QWidget *Parent, const QString &Title, const QString &A, const QString &B, QRadioButton *&RA,
                      QRadioButton *&RB, int X, int Y) {
  auto *g = new QGroupBox(Title, Parent);
  g->setGeometry(X, Y, 170, 64);
  RA = new QRadioButton(A, g);
  RA->setGeometry(8, 18, 150, 20);
  RB = new QRadioButton(B, g);
  RB->setGeometry(8, 38, 150, 20);
  RA->setChecked(true);
  return g;
}

// Fills a box's list from the history; the text the caller put in the box stays.
void FillKeepingText(QComboBox *Box, TInputHistory *H, const std::u16string &ID) {
  // Taken before the fill and put back after it: Qt can make the first item added to an empty box
  // current, which would overwrite the typed text.
  const QString text = Box->currentText();
  InputHistoryFill(Box, H, ID);
  Box->setEditText(text);
}

}  // namespace

TSearchDlg::TSearchDlg(QWidget *Owner) : TWMESearchForm(Owner) {
  setWindowTitle(tr("Find Text"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  Label1 = new QLabel(tr("&Text:"), this);
  Label1->setGeometry(8, 12, 90, 20);
  Label1->setBuddy(eText);
  eText->setGeometry(100, 10, 250, 24);
  // There is no history yet, because FHistory is set after construction; FormActivate binds the
  // keys again with the real one.
  BindInputHistoryKeys(eText, nullptr, kSearchText);
  gbOptions = new QGroupBox(tr("Options"), this);
  gbOptions->setGeometry(8, 44, 170, 90);
  // As a child of the group the box is placed relative to the group's corner and moves along with
  // it.
  cbCaseSensitive->setParent(gbOptions);
  cbCaseSensitive->setGeometry(8, 18, 155, 20);
  cbWholeWords->setParent(gbOptions);
  cbWholeWords->setGeometry(8, 40, 155, 20);
  cbRegExp = new QCheckBox(tr("&Regular expressions"), gbOptions);
  cbRegExp->setGeometry(8, 62, 155, 20);
  rScope = RadioGroup(this, tr("Scope"), tr("&Global"), tr("&Selected text only"), rScopeGlobal, rScopeSelected,
                      184, 44);
  rOrigin = RadioGroup(this, tr("Origin"), tr("From c&ursor"), tr("&Entire text"), rOriginCursor, rOriginEntire, 8,
                       140);
  rgDirection = RadioGroup(this, tr("Direction"), tr("&Forward"), tr("&Backward"), rForward, rBackward, 184, 140);
  Button1 = new QPushButton(tr("&OK"), this);
  Button1->setDefault(true);
  bCancel->setText(tr("Cancel"));
  bHelp = new QPushButton(tr("&Help"), this);
  const int buttonsTop = 212;
  Button1->setGeometry(114, buttonsTop, 75, 25);
  bCancel->setGeometry(194, buttonsTop, 75, 25);
  bHelp->setGeometry(274, buttonsTop, 75, 25);
  // Drops the connections from this button to the form, so that a click runs the handler below and
  // no earlier one as well.
  QObject::disconnect(bCancel, nullptr, this, nullptr);
  connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
  // Cancel ends with 2, not with Qt's Rejected (0), so a caller must compare the result with 1 and
  // cannot take any non-zero value as OK.
  connect(bCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(bHelp, &QPushButton::clicked, this, [this] { OpenHelp(HELP_CONTEXT, HelpContext); });
  setFixedSize(358, buttonsTop + 33);
}

void TSearchDlg::MakeSimple() {
  for (QWidget *w : {static_cast<QWidget *>(rScope), static_cast<QWidget *>(rOrigin),
                     static_cast<QWidget *>(rgDirection), static_cast<QWidget *>(cbRegExp)})
    w->hide();
  // Whole words stays visible but disabled; a caller that offers it has to enable it again.
  cbWholeWords->setEnabled(false);
  cbRegExp->setEnabled(false);
  // Qt's right() and bottom() lie one pixel inside the edge, hence the + 1. In the find dialog the
  // width becomes 349 + 1 - 8 = 342 and the height 59 + 1 + 8 = 68.
  gbOptions->setGeometry(gbOptions->x(), gbOptions->y(), eText->geometry().right() + 1 - gbOptions->x(),
                         cbWholeWords->geometry().bottom() + 1 + 8);
  MoveButtonsBelowOptions({Button1, bCancel, bHelp});
}

void TSearchDlg::MoveButtonsBelowOptions(std::initializer_list<QPushButton *> Buttons) {
  const int top = gbOptions->geometry().bottom() + 1 + 8;
  // Measured before the loop moves Button1. In the find dialog the group ends at 111, so top is
  // 120, moved is 212 - 120 = 92 and the height goes from 245 to 153. A negative value makes the
  // form grow.
  const int moved = Button1->y() - top;
  for (QPushButton *b : Buttons) b->move(b->x(), top);
  setFixedSize(width(), height() - moved);
}

void TSearchDlg::FormActivate() {
  // The window is activated again whenever it regains the focus; the flag keeps that from
  // refilling the list and selecting over the user's cursor.
  if (Activated) return;
  Activated = true;
  BindInputHistoryKeys(eText, FHistory, kSearchText);
  FillKeepingText(eText, FHistory, kSearchText);
  if (!eText->currentText().isEmpty() && eText->lineEdit()) eText->lineEdit()->selectAll();
}

void TSearchDlg::changeEvent(QEvent *E) {
  TWMESearchForm::changeEvent(E);
  // The event also arrives when the window loses activation, hence the second test.
  if (E->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TSearchDlg::StoreHistories() { InputHistoryStoreResult(eText, FHistory, kSearchText); }

void TSearchDlg::done(int Result) {
  // StoreHistories is virtual, so this one test also covers the replacement text.
  if (Result == 1) StoreHistories();
  TWMESearchForm::done(Result);
}

TReplaceDlg::TReplaceDlg(QWidget *Owner) : TSearchDlg(Owner) {
  setWindowTitle(tr("Replace Text"));
  HelpContext = 11023;
  Label1->setText(tr("&Text to find:"));
  Label2 = new QLabel(tr("Rep&lace with:"), this);
  Label2->setGeometry(8, 42, 90, 20);
  eReplace = new QComboBox(this);
  eReplace->setEditable(true);
  eReplace->setInsertPolicy(QComboBox::NoInsert);
  eReplace->setGeometry(100, 40, 250, 24);
  Label2->setBuddy(eReplace);
  BindInputHistoryKeys(eReplace, nullptr, kReplaceText);
  // Everything below the text boxes moves down by the replacement's row.
  for (QWidget *w : {static_cast<QWidget *>(gbOptions), static_cast<QWidget *>(rScope),
                     static_cast<QWidget *>(rOrigin), static_cast<QWidget *>(rgDirection)})
    w->move(w->x(), w->y() + 30);
  // The 22 pixels make room for the prompt box, one row below the regular-expression box (62 + 22
  // = 84).
  gbOptions->resize(gbOptions->width(), gbOptions->height() + 22);
  cbPrompt = new QCheckBox(tr("&Prompt on replace"), gbOptions);
  cbPrompt->setGeometry(8, 84, 155, 20);
  bReplaceAll = new QPushButton(tr("Replace &All..."), this);
  // 52 is the 30 pixels of the replacement row plus the 22 the options group has grown by.
  const int top = Button1->y() + 52;
  // The shift of 40 matches the wider form and frees the left side for Replace All, which ends at
  // 113 while OK now starts at 154.
  for (QPushButton *b : {Button1, bCancel, bHelp}) b->move(b->x() + 40, top);
  bReplaceAll->setGeometry(8, top, 105, 25);
  connect(bReplaceAll, &QPushButton::clicked, this, [this] { done(6); });
  setFixedSize(width() + 40, top + 33);
  eText->setGeometry(100, 10, 290, 24);
  eReplace->setGeometry(100, 40, 290, 24);
}

void TReplaceDlg::MakeSimple() {
  TSearchDlg::MakeSimple();
  // The prompt box takes the place of the hidden regular-expression box.
  cbPrompt->move(cbPrompt->x(), cbRegExp->y());
  gbOptions->resize(gbOptions->width(), cbPrompt->geometry().bottom() + 1 + 8);
  // The base has already moved three buttons to 150; with the prompt box the group ends at 163, so
  // all four go to 172 and the form grows from 183 to 205.
  MoveButtonsBelowOptions({Button1, bCancel, bHelp, bReplaceAll});
}

void TReplaceDlg::FormActivate() {
  TSearchDlg::FormActivate();
  // Needs its own flag: the base call above has already set Activated, so testing that one would
  // skip the replacement box even the first time.
  if (fActivated) return;
  fActivated = true;
  BindInputHistoryKeys(eReplace, FHistory, kReplaceText);
  FillKeepingText(eReplace, FHistory, kReplaceText);
}

void TReplaceDlg::StoreHistories() {
  InputHistoryStoreResult(eReplace, FHistory, kReplaceText);
  TSearchDlg::StoreHistories();
}
