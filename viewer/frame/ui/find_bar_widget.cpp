/*
 * Shows the find bar and passes what the user does in it to TVFFindBar, which decides what to
 * search. Button clicks, option clicks, edits and a few keys each become one call on the bar, run
 * through RunFrameSlot so that a failure reaches Report. In the other direction the widget's small
 * methods give out the text and options, fill the list of searches and colour the box. Controls
 * are placed by hand in LayoutControls, on construction and on each resize.
 */
#include "viewer/frame/ui/find_bar_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

#include "viewer/frame/ui/frame_glyphs.h"
#include "viewer/frame/ui/slot_guard.h"

namespace {

// Sizes in pixels for LayoutControls, which leaves kGap after each control: the first two buttons
// start at 3 and 30, and the search box at 57.
constexpr int kGap = 3;
constexpr int kButton = 24;
constexpr int kCloseWidth = 27;
constexpr int kBoxWidth = 190;

// A button with its glyph of the set "Buttons"; the text stands in while
// no glyph set is loaded.
QToolButton *MakeButton(QWidget *Parent, const char *Name, const char16_t *Glyph, const QString &Text,
                        const QString &Hint) {
  auto *B = new QToolButton(Parent);
  B->setObjectName(QString::fromLatin1(Name));
  B->setText(Text);
  B->setIcon(FindFrameGlyph(Glyph));
  B->setToolTip(Hint);
  B->setAutoRaise(true);
  // Without focus of their own, the buttons leave the keyboard in the search box when clicked.
  B->setFocusPolicy(Qt::NoFocus);
  return B;
}

}  // namespace

TVFFindBarWidget::TVFFindBarWidget(TVFFindBar &ABar, QWidget *Parent) : QWidget(Parent), fBar(ABar) {
  setObjectName(QStringLiteral("pnFindText"));
  setFixedHeight(48);
  fFirst = MakeButton(this, "bSearchFirst", u"tSrcFirst", QStringLiteral("\u00ab"), QStringLiteral("First"));
  fPrev = MakeButton(this, "bSearchPrev", u"tSrcPrev", QStringLiteral("\u2039"), QStringLiteral("Previous"));
  fSearch = new QComboBox(this);
  fSearch->setObjectName(QStringLiteral("eSearch"));
  fSearch->setEditable(true);
  // Enter does not add the typed text to the list; entries come only from SetList.
  fSearch->setInsertPolicy(QComboBox::NoInsert);
  fNext = MakeButton(this, "bSearchNext", u"tSrcNext", QStringLiteral("\u203a"), QStringLiteral("Next"));
  fLast = MakeButton(this, "bSearchLast", u"tSrcLast", QStringLiteral("\u00bb"), QStringLiteral("Last"));
  fClose = MakeButton(this, "bSearchClose", u"Close", QStringLiteral("\u00d7"), QStringLiteral("Close"));
  fShowAll = new QCheckBox(QStringLiteral("Show &All"), this);
  fCase = new QCheckBox(QStringLiteral("&Case Sensitive"), this);
  fWhole = new QCheckBox(QStringLiteral("&Whole words"), this);
  fRegEx = new QCheckBox(QStringLiteral("&Regular Expression"), this);
  fShowAll->setObjectName(QStringLiteral("cbSearchShowAll"));
  fCase->setObjectName(QStringLiteral("cbSearchCase"));
  fWhole->setObjectName(QStringLiteral("cbWholeWords"));
  fRegEx->setObjectName(QStringLiteral("cbSearchRegEx"));

  // A failed search shows in the frame's error box.
  const auto Report = [this](const std::u16string &T) {
    if (this->Report) this->Report(T);
  };
  const std::pair<QToolButton *, TVFViewSearchCapability> Directions[] = {
      {fFirst, vfscFirst}, {fPrev, vfscBackward}, {fNext, vfscForward}, {fLast, vfscLast}};
  for (auto [B, D] : Directions)
    connect(B, &QToolButton::clicked, this, [this, D, Report] { RunFrameSlot(Report, [&] { fBar.DirectionClick(D); }); });
  connect(fClose, &QToolButton::clicked, this, [this, Report] { RunFrameSlot(Report, [&] { fBar.CloseClick(); }); });
  // clicked rather than toggled, so only a click reaches the bar and setting a box from code does
  // not.
  for (QCheckBox *C : {fShowAll, fCase, fWhole, fRegEx})
    connect(C, &QCheckBox::clicked, this, [this, Report] { RunFrameSlot(Report, [&] { fBar.OptionClicked(); }); });
  connect(fSearch, &QComboBox::editTextChanged, this, [this, Report] {
    if (!fSettingList) RunFrameSlot(Report, [&] { fBar.TextChanged(); });
  });
  // In an editable combo box the keys go to the inner line edit, so the filter has to sit there as
  // well as on the box itself.
  fSearch->lineEdit()->installEventFilter(this);
  fSearch->installEventFilter(this);
  LayoutControls();
  hide();
}

QToolButton &TVFFindBarWidget::Button(TVFViewSearchCapability Direction) {
  switch (Direction) {
    case vfscFirst: return *fFirst;
    case vfscBackward: return *fPrev;
    case vfscLast: return *fLast;
    // Covers vfscForward and any value without a button of its own.
    default: return *fNext;
  }
}

std::u16string TVFFindBarWidget::Text() { return fSearch->currentText().toStdU16String(); }

void TVFFindBarWidget::SetNotFoundColours(bool Red) {
  fRed = Red;
  QPalette P = fSearch->lineEdit()->palette();
  if (Red) {
    P.setColor(QPalette::Base, Qt::red);
    P.setColor(QPalette::Text, Qt::white);
  } else {
    // The normal colours are taken afresh from the style, not from a palette saved before the red
    // was set.
    P = fSearch->style()->standardPalette();
  }
  fSearch->lineEdit()->setPalette(P);
}

// Replaces the list without disturbing what the user has typed. Clearing and refilling an editable
// combo box changes its text, so the text is kept and put back. fSettingList mutes editTextChanged
// meanwhile, or the bar would take each step for typing.
void TVFFindBarWidget::SetList(const std::vector<std::u16string> &L) {
  fSettingList = true;
  const QString Keep = fSearch->currentText();
  fSearch->clear();
  for (const auto &S : L) fSearch->addItem(QString::fromStdU16String(S));
  fSearch->setEditText(Keep);
  fSettingList = false;
}

bool TVFFindBarWidget::ShowAll() { return fShowAll->isChecked(); }
bool TVFFindBarWidget::CaseSensitive() { return fCase->isChecked(); }
bool TVFFindBarWidget::WholeWords() { return fWhole->isChecked(); }
bool TVFFindBarWidget::RegEx() { return fRegEx->isChecked(); }

void TVFFindBarWidget::FocusBox() { fSearch->setFocus(Qt::OtherFocusReason); }

bool TVFFindBarWidget::eventFilter(QObject *Watched, QEvent *Event) {
  if ((Watched == fSearch || Watched == fSearch->lineEdit()) && Event->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(Event);
    // Enter on the number pad carries KeypadModifier; with that bit removed it passes the test for
    // no modifier below.
    const Qt::KeyboardModifiers M = K->modifiers() & ~Qt::KeypadModifier;
    TFindKey Key = TFindKey::Other;
    // Modifiers are compared exactly, so Ctrl+Shift+F is not taken for Ctrl+F.
    if ((K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) && M == Qt::NoModifier)
      Key = TFindKey::Enter;
    else if (K->key() == Qt::Key_Left && M == Qt::AltModifier)
      Key = TFindKey::AltLeft;
    else if (K->key() == Qt::Key_Right && M == Qt::AltModifier)
      Key = TFindKey::AltRight;
    else if (K->key() == Qt::Key_F && M == Qt::ControlModifier)
      Key = TFindKey::CtrlF;
    if (Key != TFindKey::Other) {
      // Stays false unless KeyDown returns true, and the key then goes on to the box as usual.
      bool Consumed = false;
      RunFrameSlot(Report, [&] { Consumed = fBar.KeyDown(Key); });
      if (Consumed) return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TVFFindBarWidget::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  LayoutControls();
}

void TVFFindBarWidget::LayoutControls() {
  const int Top = (height() - kButton) / 2;
  // The close button is tied to the right edge, while the rest runs from the left: in a bar 800
  // wide it starts at 800 - 3 - 27 = 770.
  fClose->setGeometry(width() - kGap - kCloseWidth, Top, kCloseWidth, kButton);
  int X = kGap;
  for (QWidget *W : {static_cast<QWidget *>(fFirst), static_cast<QWidget *>(fPrev)}) {
    W->setGeometry(X, Top, kButton, kButton);
    X += kButton + kGap;
  }
  // The box keeps the height its style wants and is centred on its own, as that can differ from
  // the buttons' 24.
  fSearch->setGeometry(X, (height() - fSearch->sizeHint().height()) / 2, kBoxWidth, fSearch->sizeHint().height());
  X += kBoxWidth + kGap;
  // With the box starting at 57 and 190 wide, these two buttons stand at 250 and 277, and the
  // check boxes begin at 304.
  for (QWidget *W : {static_cast<QWidget *>(fNext), static_cast<QWidget *>(fLast)}) {
    W->setGeometry(X, Top, kButton, kButton);
    X += kButton + kGap;
  }
  // Two columns of two boxes each, each column as wide as its wider box.
  const int Row = height() / 2;
  for (auto Column : {std::pair<QCheckBox *, QCheckBox *>{fShowAll, fCase}, {fWhole, fRegEx}}) {
    const int W = std::max(Column.first->sizeHint().width(), Column.second->sizeHint().width());
    Column.first->setGeometry(X, 0, W, Row);
    // The lower box takes what is left, so an odd height loses no pixel: 49 splits into 24 and 25.
    Column.second->setGeometry(X, Row, W, height() - Row);
    X += W + kGap;
  }
}
