/*
 * Builds and runs a dialog that edits a charset's names, script and code page together with two
 * byte translation tables shown as grids. Row r of a grid stands for byte r + 32; columns 0 and 1
 * show that byte, columns 2 and 3 the character and hex code it is translated to. Loading,
 * resetting and converting write whole grids with the widget's signals blocked, while a single
 * edit in the table into Windows makes the handler bring the other column along. Saving and
 * converting read the hex column. The grids have to be built and filled with the identity table
 * before any of this, as the code uses their items without checking for null.
 */
#include "msgformat/ui/xlt_editor.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/ui/dialog_utils.h"

namespace {

constexpr int kRows = 224;  // bytes 32 ... 255

QString Lng(int n) { return QString::fromStdU16String(GetLngString(n)); }

// Two lower-case digits with a leading zero: 10 gives "0a" and 224 gives "e0".
QString Hex2(int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')); }

// The character of a byte in the ANSI code page.
QString AnsiChar(std::uint8_t b) {
  const std::u16string s = CodePageToUnicode(std::string(1, static_cast<char>(b)), LegacyAnsiCodePage());
  // Where the code page yields nothing for the byte, the byte's own value serves as the code
  // point, so the cell is not left blank.
  return s.empty() ? QString(QChar(b)) : QString::fromStdU16String(s);
}

bool IsHexKey(QChar c) {
  // The ranges are spelled out because QChar's digit test would also let through the digits of
  // other scripts.
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Editors of the grid cells: one character in column 2, two letters or
// digits elsewhere; column 3 of the table into Windows takes hex digits only.
class TCellDelegate : public QStyledItemDelegate {
public:
  TCellDelegate(QObject *parent, bool hexOnly) : QStyledItemDelegate(parent), fHexOnly(hexOnly) {}
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    auto *edit = qobject_cast<QLineEdit *>(QStyledItemDelegate::createEditor(parent, option, index));
    if (!edit) edit = new QLineEdit(parent);
    edit->setMaxLength(index.column() == 2 ? 1 : 2);
    // The event filter sees only the editor and not the cell it belongs to, so the rule for the
    // column travels with the editor as a property.
    edit->setProperty("hexOnly", fHexOnly && index.column() == 3);
    return edit;
  }
  // The view installs its delegate as an event filter on each editor, so key presses arrive here
  // before the line edit gets them. Returning true swallows the key.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress && watched->property("hexOnly").toBool()) {
      // Keys without text, such as the arrows, are passed on, and so are control characters like
      // Backspace, which AcceptsKey lets through.
      const QString text = static_cast<QKeyEvent *>(event)->text();
      if (!text.isEmpty() && !TXTableEditor::AcceptsKey(3, text[0])) return true;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
  }

private:
  bool fHexOnly;
};

}  // namespace

TXTableEditor::TXTableEditor(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("XTableEditor"));
  setWindowTitle(QStringLiteral("Edit Translation Table"));
  Book = new QTabWidget(this);
  Book->setObjectName(QStringLiteral("Book"));

  tsGeneral = new QWidget;
  tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
  auto *general = new QGridLayout(tsGeneral);
  Label1 = new QLabel(QStringLiteral("&Display name:"));
  eName = new QLineEdit;
  Label2 = new QLabel(QStringLiteral("&Character set name:"));
  eCharSet = new QLineEdit;
  Label3 = new QLabel(QStringLiteral("&Font script:"));
  cbScript = new QComboBox;
  lWinCP = new QLabel(QStringLiteral("&Windows Code Page:"));
  eWinCP = new QSpinBox;
  // A spin box stops at 99 by default, which is too small for code page numbers such as 1252.
  eWinCP->setRange(0, 99999);
  for (int i = 0; i < kFontScriptCount; ++i) cbScript->addItem(QString::fromStdU16String(FontScriptName(i)));
  const std::pair<QLabel *, QWidget *> rows[] = {{Label1, eName}, {Label2, eCharSet}, {Label3, cbScript},
                                                 {lWinCP, eWinCP}};
  int row = 0;
  for (const auto &[label, field] : rows) {
    // The buddy is what makes the letter marked with & in a label move the focus to its field.
    label->setBuddy(field);
    general->addWidget(label, row, 0);
    general->addWidget(field, row, 1);
    ++row;
  }
  // The loop leaves row one past the last field. Giving that empty row all the stretch keeps the
  // fields together at the top of the page.
  general->setRowStretch(row, 1);
  eName->setObjectName(QStringLiteral("eName"));
  eCharSet->setObjectName(QStringLiteral("eCharSet"));
  cbScript->setObjectName(QStringLiteral("cbScript"));
  eWinCP->setObjectName(QStringLiteral("eWinCP"));

  // Makes one page with a grid and a row of buttons, and stores the new widgets in the members
  // passed by reference or address. Those members are null until it returns, so the grid's name
  // and delegate are set afterwards.
  auto makeTablePage = [&](const char *name, QTableWidget *&grid, bool editable,
                           std::initializer_list<std::pair<QPushButton **, const char *>> buttons,
                           std::initializer_list<const char *> names) {
    auto *page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(page);
    grid = new QTableWidget(page);
    BuildGrid(grid, editable);
    layout->addWidget(grid);
    auto *row = new QHBoxLayout;
    // The iterator moves in step with the buttons, so names must have as many entries as buttons,
    // in the same order.
    auto n = names.begin();
    // Buttons in a dialog are auto-default unless told otherwise: a focused one would take over
    // Enter from OK, which is why that is switched off here.
    for (const auto &[button, text] : buttons) {
      *button = new QPushButton(QString::fromUtf8(text), page);
      (*button)->setObjectName(QString::fromLatin1(*n++));
      (*button)->setAutoDefault(false);
      row->addWidget(*button);
    }
    row->addStretch();
    layout->addLayout(row);
    return page;
  };
  tsTo = makeTablePage("tsTo", gXLT, true,
                       {{&bLoadXLT, "&Load..."}, {&dSaveXLT, "&Save..."}, {&bResetXLT, "&Reset"}},
                       {"bLoadXLT", "dSaveXLT", "bResetXLT"});
  gXLT->setObjectName(QStringLiteral("gXLT"));
  TabSheet1 = makeTablePage("TabSheet1", gBXT, true,
                            {{&bLoadBXT, "&Load..."}, {&bSaveBXT, "&Save..."}, {&bConvert, "&Convert XLAT"}},
                            {"bLoadBXT", "bSaveBXT", "bConvert"});
  gBXT->setObjectName(QStringLiteral("gBXT"));
  gXLT->setItemDelegate(new TCellDelegate(gXLT, true));
  gBXT->setItemDelegate(new TCellDelegate(gBXT, false));

  // The pages were created without a parent; addTab hands them over to the tab widget, which
  // deletes them with the dialog.
  Book->addTab(tsGeneral, QStringLiteral("General"));
  Book->addTab(tsTo, QStringLiteral("Translation INTO Windows"));
  Book->addTab(TabSheet1, QStringLiteral("Translation FROM Windows"));

  bOK = new QPushButton(QStringLiteral("&OK"));
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"));
  bCancel->setObjectName(QStringLiteral("bCancel"));
  bHelp = new QPushButton(QStringLiteral("Help"));
  bHelp->setObjectName(QStringLiteral("bHelp"));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bHelp);
  auto *main = new QVBoxLayout(this);
  main->addWidget(Book);
  main->addLayout(buttons);

  connect(bOK, &QPushButton::clicked, this, &TXTableEditor::bOKClick);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bLoadXLT, &QPushButton::clicked, this, &TXTableEditor::bLoadXLTClick);
  connect(dSaveXLT, &QPushButton::clicked, this, &TXTableEditor::dSaveXLTClick);
  connect(bResetXLT, &QPushButton::clicked, this, &TXTableEditor::bResetXLTClick);
  connect(bLoadBXT, &QPushButton::clicked, this, &TXTableEditor::bLoadBXTClick);
  connect(bSaveBXT, &QPushButton::clicked, this, &TXTableEditor::bSaveBXTClick);
  connect(bConvert, &QPushButton::clicked, this, &TXTableEditor::bConvertClick);
  connect(cbScript, &QComboBox::currentIndexChanged, this, &TXTableEditor::cbScriptChange);
  connect(gXLT, &QTableWidget::cellChanged, this, &TXTableEditor::OnXltCellChanged);

  cbScript->setCurrentIndex(0);
  FillIdentity(gXLT);
  FillIdentity(gBXT);
  Book->setCurrentWidget(tsGeneral);
  eName->setFocus();
}

void TXTableEditor::BuildGrid(QTableWidget *Grid, bool Editable) {
  Grid->setColumnCount(4);
  Grid->setRowCount(kRows);
  // The four column headings come as one language string, separated by bars.
  Grid->setHorizontalHeaderLabels(Lng(835).split(u'|'));
  Grid->verticalHeader()->hide();
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  Grid->setFont(font);
  Grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 2);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < 4; ++c) {
      auto *item = new QTableWidgetItem;
      // The byte and its code are the key of a row and stay read-only in both grids; Editable
      // decides only about columns 2 and 3.
      if (c < 2 || !Editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      // The grid takes ownership of the item. Each cell needs one, because the methods that fill
      // and read the grids dereference item() directly.
      Grid->setItem(r, c, item);
    }
}

// Maps each byte to itself: row 33 stands for byte 65 and shows "A" and "41" twice. This is the
// only place that fills columns 0 and 1, so it has to run before ShowTable, which leaves them
// alone.
void TXTableEditor::FillIdentity(QTableWidget *Grid) {
  const QSignalBlocker block(Grid);
  for (int r = 0; r < kRows; ++r) {
    const int b = r + 32;
    Grid->item(r, 0)->setText(QString(QChar(b)));
    Grid->item(r, 1)->setText(Hex2(b));
    Grid->item(r, 2)->setText(QString(QChar(b)));
    Grid->item(r, 3)->setText(Hex2(b));
  }
}

void TXTableEditor::ShowTable(QTableWidget *Grid, const TXlatTable &Table) {
  // Without the block, OnXltCellChanged would answer each setText. With code page 1252, byte 80
  // hex shows as the euro sign, but the write to column 3 would then replace it with the plain
  // code point U+0080.
  const QSignalBlocker block(Grid);
  for (int r = 0; r < kRows; ++r) {
    const std::uint8_t v = Table[static_cast<std::size_t>(r + 32)];
    Grid->item(r, 2)->setText(AnsiChar(v));
    Grid->item(r, 3)->setText(Hex2(v));
  }
}

TXlatTable TXTableEditor::GridTable(QTableWidget *Grid) {
  // Starting from the identity table gives the bytes below 32, which have no row, and the rows
  // skipped below a defined value.
  TXlatTable t = IdentityXlatTable();
  for (int r = 0; r < kRows; ++r) {
    bool ok = false;
    const uint v = Grid->item(r, 3)->text().toUInt(&ok, 16);
    // Text that is empty or not hex, and the code 00, leave the byte mapped to itself. With "e0"
    // in row 160, entry 192 becomes 224.
    if (ok && (v & 0xFF) != 0) t[static_cast<std::size_t>(r + 32)] = static_cast<std::uint8_t>(v & 0xFF);
  }
  return t;
}

TXlatTable TXTableEditor::GridCharTable(QTableWidget *Grid) {
  TXlatTable t = IdentityXlatTable();
  for (int r = 0; r < kRows; ++r) {
    const QString cell = Grid->item(r, 2)->text();
    if (cell.isEmpty()) continue;
    const std::string bytes = UnicodeToCodePage(cell.left(1).toStdU16String(), LegacyAnsiCodePage());
    // A character that the code page cannot turn into bytes falls back to the low byte of its code
    // point.
    const std::uint8_t v = bytes.empty() ? static_cast<std::uint8_t>(cell[0].unicode() & 0xFF)
                                         : static_cast<std::uint8_t>(bytes[0]);
    // A result below 32 is a control code and is not accepted; the row then keeps its own byte.
    t[static_cast<std::size_t>(r + 32)] = v >= 32 ? v : static_cast<std::uint8_t>(r + 32);
  }
  return t;
}

bool TXTableEditor::AcceptsKey(int Column, QChar Key) {
  // Codes up to 32 cover Backspace, the other control keys and the blank; they must reach the
  // editor even in the hex column.
  if (Column != 3 || Key.unicode() <= 32) return true;
  return IsHexKey(Key);
}

void TXTableEditor::OnXltCellChanged(int Row, int Column) {
  // The setText calls below raise cellChanged again for the other column, and the flag makes that
  // nested call return at once. Otherwise a typed U+20AC, written as "ac" in column 3, would come
  // back to column 2 as U+00AC.
  if (fSyncing || (Column != 2 && Column != 3)) return;
  fSyncing = true;
  if (Column == 2) {
    const QString text = gXLT->item(Row, 2)->text();
    // Takes the low byte of the character's code point, so U+00E9 gives "e9"; an emptied cell
    // counts as a blank and gives "20".
    gXLT->item(Row, 3)->setText(Hex2(text.isEmpty() ? 32 : text[0].unicode() & 0xFF));
  } else {
    bool ok = false;
    const uint v = gXLT->item(Row, 3)->text().toUInt(&ok, 16);
    // Codes below 32 have no character to show, so column 2 keeps what it had.
    if (ok && v >= 32) gXLT->item(Row, 2)->setText(QString(QChar(static_cast<char16_t>(v))));
  }
  fSyncing = false;
}

void TXTableEditor::cbScriptChange() {
  // Qt's fonts cover every script; the row height follows the font.
  for (QTableWidget *grid : {gXLT, gBXT})
    if (grid) grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(grid->font()).height() + 2);
}

// The grid is touched only after the file was read completely, so a cancelled dialog, a missing
// file or a failed read leaves the table as it was. The first two return silently; a failed read
// is thrown and ends up in the log just below.
void TXTableEditor::LoadInto(QTableWidget *Grid) {
  try {
    QString file;
    if (!FileDialog(Lng(923), QString::fromStdU16String(GetDefaultMailDir()), QString(), file, this, true,
                    QStringLiteral("xlt"), Lng(118)))
      return;
    if (!QFileInfo(file).isFile()) return;
    TXlatTable table{};
    if (!LoadXltFile(file.toStdU16String(), table)) throw Exception(u"Cannot read " + file.toStdU16String());
    ShowTable(Grid, table);
  } catch (const std::exception &e) {
    WriteExLog(u"XLTEdit", u"1", &e);
  }
}

void TXTableEditor::SaveFrom(QTableWidget *Grid) {
  try {
    QString file;
    if (!FileDialog(Lng(922), QString::fromStdU16String(GetDefaultMailDir()), QString(), file, this, false,
                    QStringLiteral("xlt"), Lng(118)))
      return;
    // The hex column is what gets written, so cells that GridTable skips are saved as bytes that
    // map to themselves.
    if (!SaveXltFile(file.toStdU16String(), GridTable(Grid))) throw Exception(u"Cannot write " + file.toStdU16String());
  } catch (const std::exception &e) {
    WriteExLog(u"XLTEdit", u"2", &e);
  }
}

void TXTableEditor::bLoadXLTClick() { LoadInto(gXLT); }
void TXTableEditor::dSaveXLTClick() { SaveFrom(gXLT); }
void TXTableEditor::bLoadBXTClick() { LoadInto(gBXT); }
void TXTableEditor::bSaveBXTClick() { SaveFrom(gBXT); }

void TXTableEditor::bResetXLTClick() {
  if (AskOkCancel(GetLngString(834))) FillIdentity(gXLT);
}

// Replaces the whole table from Windows without asking. If C0 is translated to e0 in the first
// grid, row E0 of the second one gets c0.
void TXTableEditor::bConvertClick() { ShowTable(gBXT, ConvertXlat(GridTable(gXLT))); }

QString TXTableEditor::CharsetName() const {
  // Narrowing turns characters outside ASCII into blanks, which may land at the ends, so the
  // result is trimmed a second time. A name made only of such characters comes out empty, and OK
  // refuses it.
  const std::string narrowed = NarrowToAsciiA(eCharSet->text().trimmed().toStdU16String(), ' ');
  return QString::fromLatin1(narrowed).trimmed();
}

// Both refusals are thrown and caught in this method, which skips accept() and keeps the dialog
// open. Another exception, for instance from the callback, is not caught here.
void TXTableEditor::bOKClick() {
  try {
    const QString name = CharsetName();
    if (name.isEmpty()) throw EXLatEditorError(GetLngString(2645));
    // With no callback set, the name is accepted without a check for duplicates. The callback
    // answers through its second argument, which starts as false.
    if (OnVerifyCSetName) {
      bool exists = false;
      OnVerifyCSetName(name.toStdString(), exists);
      if (exists) throw EXLatEditorError(GetLngString(2646));
    }
    if (eName->text().trimmed().isEmpty()) eName->setText(name);
    accept();
  } catch (const EXLatEditorError &e) {
    // The page has to be in front before the field can take the focus, since a widget on a hidden
    // page cannot. Both happen before the message box, so the user returns to the field to
    // correct.
    Book->setCurrentWidget(tsGeneral);
    eCharSet->setFocus();
    ErrorBox(e.Message());
    setResult(0);
  }
}
