/*
 * Edits a copy of a colour group and shows the effect on made-up messages. The controls show one
 * item of the group at a time; leaving an item stores its styles in the copy before the next one
 * is shown. Changes start a short timer, and when it fires the controls are collected into the
 * copy and the sample is redrawn by a delegate that reads the copy, the sample messages and the
 * current layout straight from the editor. The caller's group is replaced after OK, in
 * RunColourGroupEdit.
 */
#include "search/ui/colour_group_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/canvas.h"
#include "foundation/date_time.h"
#include "foundation/ui/qt_canvas.h"
#include "msglist/model/ml_date_texts.h"
#include "search/colours/colour_group_services.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The style bits of the four style boxes, in their order.
constexpr std::array<std::uint8_t, 4> kStyleBits = {cfsBold, cfsItalic, cfsUnderline, cfsStrikeOut};

// The font the sample's rows start from: the message list's own, else the sample's.
TCanvasFont ListFont(const QWidget &Sample) {
  TCanvasFont f;
  const std::u16string name = GetMsgListOwnFontName();
  f.Name = name.empty() ? Sample.font().family().toStdU16String() : name;
  // A Qt font sized in pixels reports a point size of -1, so the fallback is held at 1 or more.
  f.Size = GetMsgListFontSize() > 0 ? GetMsgListFontSize() : std::max(Sample.font().pointSize(), 1);
  return f;
}

}  // namespace

// Draws each sample message in the state it is in with the edited group (or
// the default group for messages outside it).
class TColourGroupEdit::TSampleDelegate : public QStyledItemDelegate {
public:
  // The sample list becomes the delegate's parent and deletes it, since setItemDelegate takes no
  // ownership. xtSample must therefore exist before the delegate is made.
  explicit TSampleDelegate(TColourGroupEdit &Editor) : QStyledItemDelegate(Editor.xtSample), fEditor(Editor) {}

  void paint(QPainter *P, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    const auto row = static_cast<std::size_t>(Index.row());
    // The row number doubles as the index into fItems, which works because the constructor adds
    // one top-level item per message in the same order.
    if (row >= fEditor.fItems.size()) return;
    const TCGSampleItem &m = fEditor.fItems[row];
    const TColorGroup &g = m.InGroup ? fEditor.fData : DefaultColorGroup();
    const bool selected = Option.state & QStyle::State_Selected;
    const bool focused = fEditor.xtSample->hasFocus();
    // Selection is decided first, then focus, then unread: an unread message that is selected
    // while the list lacks the focus draws as cgiNASelUnread.
    const TCGColorID state = !selected ? (m.Unread ? cgiUnread : cgiNormal)
                             : focused ? (m.Unread ? cgiSelUnread : cgiSelected)
                                       : (m.Unread ? cgiNASelUnread : cgiNASelected);
    P->save();
    P->fillRect(Option.rect, ToQColor(g.GetBkColor(state)));
    TCanvasFont font = g.GroupFont(ListFont(*fEditor.xtSample));
    // The state's style replaces whatever style the group's font brought along.
    font.Style = g.GetStyle(state);
    const QColor text = ToQColor(g.GetColor(state));
    const QRect r = Option.rect.adjusted(2, 1, -2, -1);
    if (fEditor.fOneColumn) {
      // Sender, subject and the announce, each in its row's style.
      auto rowFont = [&](int Row) {
        // A row's own font wins over the list's font. Its style starts from the state's style,
        // which the row's settings may change or leave as it is.
        TCanvasFont f = font;
        if (const TCanvasFont *own = g.GetSCFont(Row)) f = *own;
        f.Style = g.GetSCFontStyle(Row, font.Style);
        return ToQFont(f);
      };
      int y = r.top();
      const TColor sci = g.StoredSCIColor(state);
      const std::pair<const std::u16string *, int> lines[] = {{&m.Sender, 0}, {&m.Subject, 1}};
      for (const auto &[line, rowIndex] : lines) {
        const QFont f = rowFont(rowIndex);
        const QFontMetrics fm(f);
        P->setFont(f);
        // The sender takes the summary info colour when the group stores one for this state;
        // otherwise it has the same text colour as the subject.
        P->setPen(rowIndex == 0 && sci != kCGDefaultColor ? ToQColor(g.GetSCIColor(state)) : text);
        P->drawText(QRect(r.left(), y, r.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(Q(*line), Qt::ElideRight, r.width()));
        y += fm.height();
      }
      P->setFont(rowFont(2));
      P->setPen(text);
      // The announce gets the height left under sender and subject and wraps within it. What
      // doesn't fit is clipped, so the rows reserved in eSummaryRows decide how much of it shows.
      P->drawText(QRect(r.left(), y, r.width(), r.bottom() - y), Qt::TextWordWrap | Qt::TextExpandTabs,
                  Q(m.Preview));
    } else {
      P->setFont(ToQFont(font));
      P->setPen(text);
      const QString cell = Index.data(Qt::DisplayRole).toString();
      P->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetrics(P->font()).elidedText(cell, Qt::ElideRight, r.width()));
    }
    P->restore();
  }

  // Only the height is replaced. The view asks for it when it lays out its items, so a new
  // fItemHeight has no effect until RefreshSample calls doItemsLayout.
  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    QSize s = QStyledItemDelegate::sizeHint(Option, Index);
    s.setHeight(fEditor.fItemHeight);
    return s;
  }

private:
  TColourGroupEdit &fEditor;
};

TColourGroupEdit::TColourGroupEdit(const TPrefColourGroup &Group, bool IsNew, TCheckHandle CheckHandle,
                                   TChooseColour ChooseColour, QWidget *Owner)
    : TBasicForm(Owner), fIsNew(IsNew), fCheckHandle(std::move(CheckHandle)),
      fChooseColour(std::move(ChooseColour)) {
  // Works on a copy, so Cancel has nothing to undo.
  fData.Assign(*ColourGroupFromPref(Group, nullptr));
  setObjectName(QStringLiteral("ColourGroupEdit"));
  setWindowTitle(QStringLiteral("Colour Group"));
  auto *outer = new QVBoxLayout(this);
  Book = new QTabWidget(this);
  outer->addWidget(Book);

  auto *general = new QWidget(Book);
  auto *form = new QFormLayout(general);
  edName = new QLineEdit(IsNew ? QString() : Q(fData.Name()), general);
  edName->setObjectName(QStringLiteral("edName"));
  form->addRow(QStringLiteral("&Name:"), edName);
  edHandle = new QLineEdit(Q(Group.Handle), general);
  edHandle->setObjectName(QStringLiteral("edHandle"));
  // Messages, tags and filters refer to the group by its handle: it stays.
  edHandle->setReadOnly(!fIsNew);
  form->addRow(QStringLiteral("&Unique ID:"), edHandle);
  Book->addTab(general, QStringLiteral("General"));

  auto *colours = new QWidget(Book);
  auto *cl = new QFormLayout(colours);
  cbColorItem = new QComboBox(colours);
  // Adding the first entry selects it and emits currentIndexChanged. The handler is connected
  // further down, once the controls it uses exist.
  for (int i = 0; i < kCGEditItemCount; ++i) cbColorItem->addItem(Q(ColourGroupItemName(i)));
  cl->addRow(QStringLiteral("&Item:"), cbColorItem);
  btText = new QPushButton(QStringLiteral("Text..."), colours);
  btBack = new QPushButton(QStringLiteral("Background..."), colours);
  btSCAddr = new QPushButton(QStringLiteral("Summary Info Text..."), colours);
  cl->addRow(QStringLiteral("&Text colour:"), btText);
  cl->addRow(QStringLiteral("&Background colour:"), btBack);
  cl->addRow(QStringLiteral("&Summary Info Text:"), btSCAddr);
  auto *styles = new QHBoxLayout();
  cbBold = new QCheckBox(QStringLiteral("Bo&ld"), colours);
  cbItalic = new QCheckBox(QStringLiteral("&Italic"), colours);
  cbUnderline = new QCheckBox(QStringLiteral("Un&derlined"), colours);
  cbStrikeOut = new QCheckBox(QStringLiteral("&Strikeout"), colours);
  for (QCheckBox *b : StyleBoxes()) {
    styles->addWidget(b);
    connect(b, &QCheckBox::stateChanged, this, [this] { Changed(false); });
  }
  cl->addRow(QStringLiteral("Font Style:"), styles);
  Book->addTab(colours, QStringLiteral("Colours && Styles"));

  auto *single = new QWidget(Book);
  auto *sl = new QFormLayout(single);
  eSummaryRows = new QSpinBox(single);
  eSummaryRows->setRange(1, 200);
  eSummaryRows->setValue(static_cast<int>(fData.SummaryRows()));
  sl->addRow(QStringLiteral("Rows to reserve for message announce:"), eSummaryRows);
  Book->addTab(single, QStringLiteral("Single Column"));

  outer->addWidget(new QLabel(QStringLiteral("Sample:"), this));
  xtSample = new QTreeWidget(this);
  xtSample->setObjectName(QStringLiteral("xtSample"));
  xtSample->setRootIsDecorated(false);
  xtSample->setUniformRowHeights(false);
  xtSample->setItemDelegate(new TSampleDelegate(*this));
  xtSample->setMinimumHeight(160);
  outer->addWidget(xtSample, 1);

  Buttons = new QDialogButtonBox(this);
  Buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  Buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  outer->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &TColourGroupEdit::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TColourGroupEdit::reject);

  // A single-shot timer started again by a change begins its 200 ms anew, so quick typing leads to
  // one redraw after the last key and not to one per key.
  tmUpdate = new QTimer(this);
  tmUpdate->setSingleShot(true);
  tmUpdate->setInterval(200);
  connect(tmUpdate, &QTimer::timeout, this, [this] { RefreshSample(); });
  connect(btText, &QPushButton::clicked, this, [this] { PickColour(0); });
  connect(btBack, &QPushButton::clicked, this, [this] { PickColour(1); });
  connect(btSCAddr, &QPushButton::clicked, this, [this] { PickColour(2); });
  connect(edName, &QLineEdit::textChanged, this, [this] { Changed(false); });
  // The reserved rows affect the item height, so this change also asks for a new measurement;
  // names and styles ask for a redraw alone.
  connect(eSummaryRows, &QSpinBox::valueChanged, this, [this] { Changed(true); });
  // The item left is stored before the next one shows; the layout follows the item.
  connect(cbColorItem, &QComboBox::currentIndexChanged, this, [this](int Item) {
    // CollectItem stores into fLastColorItem, which ShowItem overwrites. In the other order the
    // old item's check boxes would be written to the new item.
    CollectItem();
    ShowItem(Item);
    UpdateSampleColumns();
  });
  connect(Book, &QTabWidget::currentChanged, this, [this] { UpdateSampleColumns(); });

  fItems = ColourGroupSampleItems(NowLocal(), static_cast<std::uint32_t>(UnixTimeNow()));
  TMsgListDateTexts dates;
  const TDateTime now = NowLocal();
  for (const TCGSampleItem &m : fItems) {
    auto *item = new QTreeWidgetItem(xtSample);
    item->setText(0, Q(m.Sender));
    item->setText(1, Q(m.Subject));
    item->setText(2, Q(dates.Text(m.Date, now, MsgListDateFormat())));
    item->setText(3, m.InGroup ? Q(fData.Name()) : QString());
  }
  ShowItem(0);
  UpdateSampleColumns();
  // Selects the second message so that the sample shows a selected state from the start.
  if (xtSample->topLevelItemCount() > 1) xtSample->setCurrentItem(xtSample->topLevelItem(1));
}

TColourGroupEdit::~TColourGroupEdit() = default;

std::array<QCheckBox *, 4> TColourGroupEdit::StyleBoxes() const { return {cbBold, cbItalic, cbUnderline, cbStrikeOut}; }

void TColourGroupEdit::showEvent(QShowEvent *Event) {
  // A new group starts at the handle, which has to be typed and pass the check; for an existing
  // group that field is read-only, so the name gets the focus.
  TBasicForm::showEvent(Event);
  (fIsNew ? edHandle : edName)->setFocus();
}

void TColourGroupEdit::ShowItem(int Item) {
  fLastColorItem = Item;
  // Setting the boxes emits stateChanged just as a click does. While fShowing is true, Changed
  // ignores it, so merely showing an item starts no refresh.
  fShowing = true;
  const bool row = IsSingleColumnItem(Item);
  // Colours belong to the row states. The single-column rows carry styles alone, so their colour
  // buttons are off.
  btText->setEnabled(!row);
  btBack->setEnabled(!row);
  btSCAddr->setEnabled(!row);
  const std::array<QCheckBox *, 4> boxes = StyleBoxes();
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    QCheckBox *box = boxes[b];
    // Comes before the state is set. Qt counts a grey box as checked, and it reads as plain
    // checked or cleared only once three-state mode is off.
    box->setTristate(row);
    if (row) {
      // Grey: the list's style applies; checked or cleared: the row decides.
      const TRowStyleBox s = RowStyleBox(fData.Row(Item - kCGFirstRowItem), kStyleBits[b]);
      box->setCheckState(s == TRowStyleBox::Grey      ? Qt::PartiallyChecked
                         : s == TRowStyleBox::Checked ? Qt::Checked
                                                      : Qt::Unchecked);
      box->setEnabled(true);
    } else {
      box->setChecked(fData.GetStyle(static_cast<TCGColorID>(Item)) & kStyleBits[b]);
      // The selected states draw with the styles of "Normal" and "Unread".
      box->setEnabled(ItemHasOwnStyle(Item));
    }
  }
  fShowing = false;
}

void TColourGroupEdit::CollectItem() {
  const int item = fLastColorItem;
  // Nothing has been shown yet, so the boxes belong to no item.
  if (item < 0) return;
  const std::array<QCheckBox *, 4> boxes = StyleBoxes();
  if (IsSingleColumnItem(item)) {
    TSingleColFontData &row = fData.Row(item - kCGFirstRowItem);
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      // isChecked() would be true for a grey box as well, so the three-way state is read here.
      const Qt::CheckState s = boxes[b]->checkState();
      SetRowStyleBox(row, kStyleBits[b],
                     s == Qt::PartiallyChecked ? TRowStyleBox::Grey
                     : s == Qt::Checked        ? TRowStyleBox::Checked
                                               : TRowStyleBox::Cleared);
    }
  } else if (ItemHasOwnStyle(item)) {
    // The style is built anew from the boxes: bold and underlined checked gives cfsBold |
    // cfsUnderline, and cleared boxes drop their bits. Items without a style of their own do not
    // get here, so the borrowed style their disabled boxes show isn't stored.
    std::uint8_t style = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b)
      if (boxes[b]->isChecked()) style |= kStyleBits[b];
    fData.SetStyle(static_cast<TCGColorID>(item), style);
  }
}

void TColourGroupEdit::CollectData() {
  // The placeholder of an unnamed group is no name.
  const std::u16string name = edName->text().trimmed().toStdU16String();
  // The edit of an existing group starts with what Name() returns, so an untouched text compares
  // equal and is not stored. A new group's name is stored even when empty.
  if (fIsNew || name != fData.Name()) fData.SetName(name);
  if (fIsNew) fData.SetHandle(edHandle->text().trimmed().toStdU16String());
  CollectItem();
  fData.SetSummaryRows(eSummaryRows->value());
  fData.ResetData();
}

// Which is 0 for text, 1 for background and 2 for summary info. The colour goes straight into
// fData because no control holds it, which is why CollectData has no colours to store. The chooser
// starts from the current colour and edits c in place; when it returns false the group stays as it
// was.
void TColourGroupEdit::PickColour(int Which) {
  const int item = fLastColorItem;
  if (item < 0 || IsSingleColumnItem(item) || !fChooseColour) return;
  const auto s = static_cast<TCGColorID>(item);
  std::uint32_t c = ColorToRGB(Which == 0 ? fData.GetColor(s) : Which == 1 ? fData.GetBkColor(s) : fData.GetSCIColor(s));
  if (!fChooseColour(c)) return;
  if (Which == 0) fData.SetColor(s, c);
  else if (Which == 1) fData.SetBkColor(s, c);
  else fData.SetSCIColor(s, c);
  Changed(false);
}

void TColourGroupEdit::Changed(bool Recalc) {
  if (fShowing) return;
  // The flag is raised here and lowered in RefreshSample. A later Changed(false) within the same
  // wait therefore does not lose the request to measure.
  if (Recalc) fRecalcHeight = true;
  tmUpdate->start();
}

void TColourGroupEdit::RefreshSample() {
  // The layout change calls this directly, so a pending timer is stopped to spare a second refresh
  // of the same data.
  tmUpdate->stop();
  CollectData();
  // The group column repeats the edited name, for messages in the group alone.
  for (int i = 0; i < xtSample->topLevelItemCount(); ++i)
    if (fItems[static_cast<std::size_t>(i)].InGroup) xtSample->topLevelItem(i)->setText(3, Q(fData.Name()));
  if (fRecalcHeight) {
    fRecalcHeight = false;
    const TCanvasFont list = ListFont(*xtSample);
    // One column: the group's summary height; four: the height of its own font.
    fItemHeight = std::max(16, fOneColumn ? fData.GetSummaryHeight(list, DefaultQtMeasurer())
                                          : fData.GetFontHeight(0, list, DefaultQtMeasurer()));
    // The rows are measured again.
    xtSample->doItemsLayout();
  }
  // Repaints even when the height is unchanged, since a new colour or style alters no item data
  // that would make the view redraw.
  xtSample->viewport()->update();
}

void TColourGroupEdit::UpdateSampleColumns() {
  // Page 2 is the third tab, "Single Column". The leading :: is needed because the member of the
  // same name would hide the free function.
  const bool one = ::SampleHasOneColumn(Book->currentIndex() == 2, cbColorItem->currentIndex());
  // The column count is tested too because a new tree has one column while fOneColumn starts as
  // false. Without that test the first call would return before setting up the four columns.
  if (one == fOneColumn && xtSample->columnCount() == (one ? 1 : 4)) return;
  if (!one) {
    xtSample->setColumnCount(4);
    xtSample->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Date"),
                               QStringLiteral("Colour Group")});
    for (int c = 0; c < 4; ++c) xtSample->setColumnWidth(c, fColumns[static_cast<std::size_t>(c)]);
    xtSample->setHeaderHidden(false);
  } else {
    // The user's widths come back with the four columns.
    if (!fOneColumn && xtSample->columnCount() == 4)
      for (int c = 0; c < 4; ++c) fColumns[static_cast<std::size_t>(c)] = xtSample->columnWidth(c);
    xtSample->setColumnCount(1);
    xtSample->setHeaderHidden(true);
    // Leaves room for the vertical scroll bar whether or not it shows: a viewport of 600 and a bar
    // of 17 give 581. The lower bound of 1 covers a list that is still very narrow.
    xtSample->setColumnWidth(0, std::max(xtSample->viewport()->width() - xtSample->verticalScrollBar()->sizeHint().width() - 2, 1));
  }
  // Set after the old widths were saved, which needs the previous layout, and before
  // RefreshSample, which picks the height formula by it.
  fOneColumn = one;
  fRecalcHeight = true;
  RefreshSample();
}

int TColourGroupEdit::SampleItemHeight() const { return fItemHeight; }

bool TColourGroupEdit::SampleHasOneColumn() const { return fOneColumn; }

// Collecting first means that a change still waiting for the timer is included. The reference is
// to the live copy, so later edits show through it.
const TColorGroup &TColourGroupEdit::Data() {
  CollectData();
  return fData;
}

TPrefColourGroup TColourGroupEdit::Group() {
  TPrefColourGroup g = PrefColourGroupOf(Data());
  // The handle as typed (the default group's shows as "<Default>").
  g.Handle = edHandle->text().trimmed().toStdU16String();
  return g;
}

// An existing group skips the check, its handle being read-only, and so does a new one when no
// check was given. An answer other than 0 keeps the dialog open with the handle selected for
// retyping. The identifier is of no use here and is dropped.
void TColourGroupEdit::accept() {
  if (fIsNew && fCheckHandle) {
    std::uint32_t id = 0;
    if (fCheckHandle(edHandle->text().trimmed().toStdU16String(), id) != 0) {
      edHandle->setFocus();
      edHandle->selectAll();
      return;
    }
  }
  TBasicForm::accept();
}

bool RunColourGroupEdit(TPrefColourGroup &Group, bool IsNew, const TColourGroupEdit::TCheckHandle &CheckHandle,
                        const TColourGroupEdit::TChooseColour &ChooseColour, QWidget *Owner) {
  TColourGroupEdit dialog(Group, IsNew, CheckHandle, ChooseColour, Owner);
  dialog.AfterConstruction();
  if (dialog.exec() != QDialog::Accepted) return false;
  // Group is written after OK alone, so a cancelled dialog leaves the caller's entry as it was.
  Group = dialog.Group();
  return true;
}
