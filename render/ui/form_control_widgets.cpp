/*
 * Builds a Qt widget for each kind of form control and adapts it to the window interface that the
 * layout drives. The factory ties the widget's signals and event filters to the owning input, so
 * the user's acts run through Guarded into that input. In the other direction the layout calls the
 * adapter, which finds the widget's type by cast and ignores a call that does not suit it. For a
 * grid, cells are copied from the grid model into the table and edits go back by signal, with a
 * flag that keeps the two directions apart.
 */
#include "render/ui/form_control_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>

#include <exception>
#include <functional>

#include "foundation/report_except.h"
#include "render/layout/format_input.h"

namespace render {

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Runs a report of the user's act; a failure is logged, never thrown into Qt.
void Guarded(const std::function<void()> &F) {
  try {
    F();
  } catch (const std::exception &E) {
    WriteExLog(u"form_control_widgets", u"control event", &E);
  } catch (...) {
    // Catches whatever is thrown that does not derive from std::exception, so there is no object
    // to hand to the log.
    WriteExLog(u"form_control_widgets", u"control event");
  }
}

// Double clicks and leaving the widget (a memo's change ends when it loses focus).
class TControlFilter : public QObject {
public:
  // ReportFocusOut is set for the memo and the list box, which have no signal connected that would
  // report a change. The others report by signal. The filter is a child of the widget and holds
  // the input by plain reference, so the input must outlive the widget.
  TControlFilter(QObject *Parent, TFormatInput &Owner, bool ReportFocusOut)
      : QObject(Parent), fOwner(Owner), fFocusOut(ReportFocusOut) {}
  bool eventFilter(QObject *, QEvent *E) override {
    if (E->type() == QEvent::MouseButtonDblClick) Guarded([this] { fOwner.ControlDoubleClicked(); });
    if (fFocusOut && E->type() == QEvent::FocusOut) Guarded([this] { fOwner.ControlChanged(); });
    // False lets the event go on to the widget, so the filter only watches.
    return false;
  }

private:
  TFormatInput &fOwner;
  bool fFocusOut;
};

// Entering the grid starts its edit tracking; leaving it (not for its own
// cell editor) reports the cell last edited.
class TGridFocusFilter : public QObject {
public:
  // Grid is a reference to the control's own pointer, not a copy of it, so the filter sees
  // whatever that pointer holds when an event comes.
  TGridFocusFilter(QWidget *Table, THtmlGrid *&Grid) : QObject(Table), fTable(Table), fGrid(Grid) {}
  bool eventFilter(QObject *, QEvent *E) override {
    if (!fGrid) return false;
    if (E->type() == QEvent::FocusIn) Guarded([this] { fGrid->Enter(); });
    if (E->type() == QEvent::FocusOut) {
      // Qt has already set the new focus widget when it sends FocusOut. A cell editor is a
      // descendant of the table, so opening one is not taken for leaving. Null means that no
      // widget of the application has the focus, which does count as leaving.
      QWidget *To = QApplication::focusWidget();
      if (!To || !fTable->isAncestorOf(To)) Guarded([this] { fGrid->Exit(); });
    }
    return false;
  }

private:
  QWidget *fTable;
  THtmlGrid *&fGrid;
};

// A push button's key presses (ButtonKeyDown): Space stays with the button,
// which presses it; Tab and Shift+Tab move the focus as anywhere; every other
// key goes on to the viewer's window as if pressed there, so that the keys
// of the view (scrolling, copying, the host's own) work on a button too.
class TButtonKeyFilter : public QObject {
public:
  TButtonKeyFilter(QObject *Parent, QWidget *Viewer) : QObject(Parent), fViewer(Viewer) {}
  bool eventFilter(QObject *, QEvent *E) override {
    // Only presses are diverted; releases still reach the button. Without a viewer, or once it is
    // destroyed, the button keeps all its keys.
    if (E->type() != QEvent::KeyPress || !fViewer) return false;
    auto *K = static_cast<QKeyEvent *>(E);
    if (K->key() == Qt::Key_Space || K->key() == Qt::Key_Tab || K->key() == Qt::Key_Backtab) return false;
    QKeyEvent Copy(K->type(), K->key(), K->modifiers(), K->nativeScanCode(), K->nativeVirtualKey(),
                   K->nativeModifiers(), K->text(), K->isAutoRepeat(), static_cast<quint16>(K->count()));
    QCoreApplication::sendEvent(fViewer, &Copy);
    // True keeps the key from the button whether or not the viewer made use of it. Otherwise an
    // arrow key would also move the focus among the buttons.
    return true;
  }

private:
  QPointer<QWidget> fViewer;
};

}  // namespace

// Makes the widget hidden in the viewport, connects it to Owner and wraps it; a kind without a
// case gives null. The connections and filters keep the address of Owner, and each connection has
// the widget as its context, so it ends with the widget.
std::unique_ptr<TFormControlWindow> TQtFormControlFactory::CreateControl(TFormControlKind Kind, TFormatInput &Owner) {
  QWidget *W = nullptr;
  TFormatInput *O = &Owner;
  switch (Kind) {
    case fckEdit: {
      auto *E = new QLineEdit(fViewport);
      // Comes on Return and when the edit loses the focus, so a typed word is not reported letter
      // by letter.
      QObject::connect(E, &QLineEdit::editingFinished, E, [O] { Guarded([O] { O->ControlChanged(); }); });
      W = E;
      break;
    }
    case fckMemo: {
      auto *M = new QPlainTextEdit(fViewport);
      // Otherwise Tab would be typed into the memo and the keyboard could not leave it that way.
      M->setTabChangesFocus(true);
      // SetClientSize always adds the width of this bar, so the text area stays the size asked for
      // whether or not the text overflows.
      M->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      W = M;
      break;
    }
    case fckButton: {
      auto *B = new QPushButton(fViewport);
      QObject::connect(B, &QPushButton::clicked, B, [O] { Guarded([O] { O->ControlClicked(); }); });
      B->installEventFilter(new TButtonKeyFilter(B, fViewer));
      W = B;
      break;
    }
    case fckCheckBox: {
      auto *C = new QCheckBox(fViewport);
      // The clicked signal follows a user's click but not setChecked, so a state set by the layout
      // is not reported back as a change.
      QObject::connect(C, &QCheckBox::clicked, C, [O] { Guarded([O] { O->ControlClicked(); }); });
      W = C;
      break;
    }
    case fckRadio: {
      // The layout keeps the group: Qt's own exclusivity is off.
      auto *R = new QRadioButton(fViewport);
      // All radio buttons share the viewport as parent, so Qt would treat two separate groups on a
      // page as one.
      R->setAutoExclusive(false);
      QObject::connect(R, &QRadioButton::clicked, R, [O] { Guarded([O] { O->ControlClicked(); }); });
      W = R;
      break;
    }
    case fckListBox: {
      auto *L = new QListWidget(fViewport);
      // A plain click toggles an item without touching the others. The choice is reported when the
      // list loses the focus.
      L->setSelectionMode(QAbstractItemView::MultiSelection);
      W = L;
      break;
    }
    case fckComboBox: {
      auto *C = new QComboBox(fViewport);
      // The activated signal comes only from the user's pick, so SetItems and SetItemIndex cause
      // no report.
      QObject::connect(C, qOverload<int>(&QComboBox::activated), C, [O](int) { Guarded([O] { O->ControlChanged(); }); });
      W = C;
      break;
    }
    case fckGrid: {
      auto *T = new QTableWidget(fViewport);
      // Row 0 of the grid already holds the headings, as RefreshGrid shows, so Qt's own headers
      // would be extra.
      T->horizontalHeader()->hide();
      T->verticalHeader()->hide();
      W = T;
      break;
    }
  }
  if (!W) return nullptr;
  W->hide();
  W->installEventFilter(new TControlFilter(W, Owner, Kind == fckMemo || Kind == fckListBox));
  // In a scroll area the mouse events go to the inner viewport, so double clicks must be watched
  // there too. Focus is left to the filter on the widget itself, hence false.
  if (auto *A = qobject_cast<QAbstractScrollArea *>(W)) A->viewport()->installEventFilter(new TControlFilter(W, Owner, false));
  W->resize(W->sizeHint());
  return std::make_unique<TQtFormControl>(Kind, W, Owner);
}

TQtFormControl::TQtFormControl(TFormControlKind Kind, QWidget *Widget, TFormatInput &AOwner)
    : fKind(Kind), fWidget(Widget) {
  Owner = &AOwner;
  // Kept from before any colouring, so that SetColor can return to it.
  fOwnPalette = Widget->palette();
}

// The refresh callback holds this object, so it is cleared first; a grid that was set must
// therefore still exist here. The widget pointer is null if the viewport was destroyed earlier and
// took its children along, and deleting null does nothing.
TQtFormControl::~TQtFormControl() {
  if (fGrid) fGrid->OnRefresh = nullptr;
  delete fWidget.data();
}

int TQtFormControl::Width() const { return fWidget ? fWidget->width() : 0; }
int TQtFormControl::Height() const { return fWidget ? fWidget->height() : 0; }
int TQtFormControl::Left() const { return fWidget ? fWidget->x() : 0; }
int TQtFormControl::Top() const { return fWidget ? fWidget->y() : 0; }
bool TQtFormControl::HasParent() const { return fWidget && fWidget->parentWidget(); }
bool TQtFormControl::Visible() const { return fWidget && fWidget->isVisible(); }

void TQtFormControl::SetVisible(bool V) {
  if (fWidget && fWidget->isVisible() != V) fWidget->setVisible(V);
}

void TQtFormControl::Move(int L, int T) {
  if (fWidget && fWidget->pos() != QPoint(L, T)) fWidget->move(L, T);
}

void TQtFormControl::SetSize(int W, int H) {
  // At least one pixel each way: 0 by -3 becomes 1 by 1.
  if (fWidget) fWidget->resize(std::max(1, W), std::max(1, H));
}

// Takes the size of the inner area and adds the frame and bars around it. With a frame of 1 and
// bars of 15, a memo of 100 by 40 becomes 117 by 42, and a grid 117 by 57. A widget that does not
// scroll takes the size as it is.
void TQtFormControl::SetClientSize(int W, int H) {
  auto *A = qobject_cast<QAbstractScrollArea *>(fWidget);
  if (!A) return SetSize(W, H);
  const int Frame = 2 * A->frameWidth();
  const int Bar = A->verticalScrollBar()->sizeHint().width();
  const int HBar = fKind == fckGrid ? A->horizontalScrollBar()->sizeHint().height() : 0;
  SetSize(W + Frame + Bar, H + Frame + HBar);
}

void TQtFormControl::SetText(const std::u16string &Text) {
  if (auto *E = qobject_cast<QLineEdit *>(fWidget)) E->setText(Q(Text));
  if (auto *M = qobject_cast<QPlainTextEdit *>(fWidget)) M->setPlainText(Q(Text));
  if (auto *B = qobject_cast<QPushButton *>(fWidget)) B->setText(Q(Text));
  // The combo box is not editable, so this picks the item with that text and changes nothing if
  // there is none.
  if (auto *C = qobject_cast<QComboBox *>(fWidget)) C->setCurrentText(Q(Text));
}

std::u16string TQtFormControl::Text() const {
  if (auto *E = qobject_cast<QLineEdit *>(fWidget)) return E->text().toStdU16String();
  if (auto *M = qobject_cast<QPlainTextEdit *>(fWidget)) return M->toPlainText().toStdU16String();
  if (auto *B = qobject_cast<QPushButton *>(fWidget)) return B->text().toStdU16String();
  if (auto *C = qobject_cast<QComboBox *>(fWidget)) return C->currentText().toStdU16String();
  return {};
}

void TQtFormControl::SetChecked(bool C) {
  // An ordinary push button is not checkable and is passed over.
  if (auto *B = qobject_cast<QAbstractButton *>(fWidget); B && B->isCheckable()) B->setChecked(C);
}

bool TQtFormControl::Checked() const {
  auto *B = qobject_cast<QAbstractButton *>(fWidget);
  return B && B->isChecked();
}

void TQtFormControl::SetItems(const std::vector<std::u16string> &Items) {
  QStringList L;
  for (const auto &I : Items) L << Q(I);
  if (auto *W = qobject_cast<QListWidget *>(fWidget)) {
    W->clear();
    W->addItems(L);
  }
  if (auto *C = qobject_cast<QComboBox *>(fWidget)) {
    // Clearing also drops the current item, and filling an empty combo box makes its first item
    // current, so the index is to be set after the items.
    C->clear();
    C->addItems(L);
  }
}

void TQtFormControl::SetItemSelected(int I, bool S) {
  // An index outside the list gives a null item and is ignored.
  if (auto *W = qobject_cast<QListWidget *>(fWidget); W && W->item(I)) W->item(I)->setSelected(S);
}

bool TQtFormControl::ItemSelected(int I) const {
  auto *W = qobject_cast<QListWidget *>(fWidget);
  return W && W->item(I) && W->item(I)->isSelected();
}

void TQtFormControl::SetItemIndex(int I) {
  if (auto *C = qobject_cast<QComboBox *>(fWidget)) C->setCurrentIndex(I);
}

int TQtFormControl::ItemIndex() const {
  auto *C = qobject_cast<QComboBox *>(fWidget);
  return C ? C->currentIndex() : -1;
}

// Meant for one call with a grid that is not null: each call adds another filter and another set
// of connections. The first fill comes before the connections are made.
void TQtFormControl::SetGrid(THtmlGrid *Grid) {
  auto *T = qobject_cast<QTableWidget *>(fWidget);
  if (!T) return;
  fGrid = Grid;
  Grid->OnRefresh = [this] { RefreshGrid(); };
  T->installEventFilter(new TGridFocusFilter(T, fGrid));
  RefreshGrid();
  // Qt gives row then column, while the grid takes column then row. The flag stops the table's own
  // filling from coming back as the user's edits.
  QObject::connect(T, &QTableWidget::cellChanged, T, [this, T](int Row, int Col) {
    if (fFilling || !fGrid) return;
    Guarded([&] { fGrid->EditText(Col, Row, T->item(Row, Col)->text().toStdU16String()); });
  });
  QObject::connect(T, &QTableWidget::currentCellChanged, T, [this](int Row, int Col, int, int) {
    if (fFilling || !fGrid) return;
    Guarded([&] { fGrid->SelectCell(Col, Row); });
  });
  QObject::connect(T, &QTableWidget::cellDoubleClicked, T, [this](int Row, int Col) {
    if (!fGrid) return;
    Guarded([&] { fGrid->DblClick(Col, Row); });
  });
}

// Copies sizes, texts and flags from the grid, reusing items that exist. It also runs whenever the
// grid calls OnRefresh, for example after a row is added.
void TQtFormControl::RefreshGrid() {
  auto *T = qobject_cast<QTableWidget *>(fWidget);
  if (!T || !fGrid) return;
  // Setting an item's text, flags or background raises cellChanged, and resizing the table can
  // move the current cell.
  fFilling = true;
  T->setRowCount(fGrid->RowCount());
  T->setColumnCount(fGrid->ColCount());
  for (int c = 0; c < fGrid->ColCount(); ++c) T->setColumnWidth(c, fGrid->ColWidth(c));
  for (int r = 0; r < fGrid->RowCount(); ++r) {
    T->setRowHeight(r, fGrid->RHeight);
    for (int c = 0; c < fGrid->ColCount(); ++c) {
      auto *Item = T->item(r, c);
      if (!Item) {
        Item = new QTableWidgetItem;
        T->setItem(r, c, Item);
      }
      Item->setText(Q(fGrid->Cell(c, r)));
      // The header row and the fixed columns are not edited.
      const bool Fixed = r == 0 || c < fGrid->FirstDataCol();
      // With a first data column of 2, row 1 column 2 can be edited, but row 1 column 1 and row 0
      // column 2 cannot. Fixed cells stay enabled because Qt reports no double click on a disabled
      // item.
      Item->setFlags(Fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
      if (Fixed) Item->setBackground(T->palette().button());
    }
  }
  fFilling = false;
}

void TQtFormControl::SetReadOnly(bool R) {
  if (auto *E = qobject_cast<QLineEdit *>(fWidget)) E->setReadOnly(R);
  if (auto *M = qobject_cast<QPlainTextEdit *>(fWidget)) M->setReadOnly(R);
}

void TQtFormControl::SetEnabled(bool E) {
  if (fWidget) fWidget->setEnabled(E);
}

void TQtFormControl::SetPassword(bool P) {
  if (auto *E = qobject_cast<QLineEdit *>(fWidget)) E->setEchoMode(P ? QLineEdit::Password : QLineEdit::Normal);
}

void TQtFormControl::SetMaxLength(int Max) {
  if (auto *E = qobject_cast<QLineEdit *>(fWidget)) E->setMaxLength(Max);
}

void TQtFormControl::SetHint(const std::u16string &Hint) {
  if (fWidget) fWidget->setToolTip(Q(Hint));
}

// A negative colour restores the widget's own palette. Otherwise red is in the lowest byte:
// 0x0000FF gives red 255 and 0xFF0000 gives blue 255. Each colour starts from the saved palette,
// so nothing of an earlier one remains.
void TQtFormControl::SetColor(std::int32_t Color) {
  if (!fWidget) return;
  if (Color < 0) {
    fWidget->setPalette(fOwnPalette);
    return;
  }
  QPalette P = fOwnPalette;
  const auto C = static_cast<std::uint32_t>(Color);
  // A check box or radio button is coloured behind it; the others in their field.
  const bool Behind = fKind == fckCheckBox || fKind == fckRadio;
  P.setColor(Behind ? QPalette::Window : QPalette::Base, QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF));
  fWidget->setAutoFillBackground(Behind);
  fWidget->setPalette(P);
}

void TQtFormControl::SetFocus() {
  // With the Tab reason a line edit selects its whole text, as if reached by keyboard.
  if (fWidget) fWidget->setFocus(Qt::TabFocusReason);
}

bool TQtFormControl::Focused() const { return fWidget && fWidget->hasFocus(); }

std::u16string TQtFormControl::FontName() const {
  return fWidget ? fWidget->font().family().toStdU16String() : std::u16string();
}

int TQtFormControl::FontHeight() const { return fWidget ? QFontMetrics(fWidget->font()).height() : 0; }

int TQtFormControl::TextWidth(const std::u16string &Text) const {
  return fWidget ? QFontMetrics(fWidget->font()).horizontalAdvance(Q(Text)) : 0;
}

void TQtFormControl::SetMonospaceFont() {
  if (!fWidget) return;
  QFont F(QStringLiteral("Courier New"), 10);
  // The hint lets Qt choose another fixed-pitch font where the named one is not installed.
  F.setStyleHint(QFont::Monospace);
  fWidget->setFont(F);
}

}  // namespace render
