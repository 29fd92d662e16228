#include "templates/ui/list_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "templates/forms/form_submission.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }
std::u16string Num(int N) { return Utf8ToUtf16(std::to_string(N)); }

// The lines of a text file: its byte-order mark chooses the encoding,
// otherwise the ANSI code page.
bool ReadLines(const std::u16string &Path, std::vector<std::u16string> &Lines) {
  std::string raw;
  int error = 0;
  if (ReadFileToStrA(Path, raw, error) != 1) return false;
  std::u16string text;
  if (raw.rfind("\xEF\xBB\xBF", 0) == 0) text = Utf8ToUtf16(raw.substr(3));
  else if (raw.rfind("\xFF\xFE", 0) == 0) text = BytesAsWide(raw.substr(2));
  else if (raw.rfind("\xFE\xFF", 0) == 0) text = Utf16BeToWide(raw.substr(2));
  else text = CodePageToUnicode(raw, LegacyAnsiCodePage());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find_first_of(u"\r\n", at);
    if (e == std::u16string::npos) e = text.size();
    Lines.push_back(text.substr(at, e - at));
    if (e < text.size() && text[e] == u'\r' && e + 1 < text.size() && text[e + 1] == u'\n') ++e;
    at = e + 1;
  }
  return true;
}

// The struct string of a new list: "---", scope "default", read-only, key 0,
// one field "text" 100 wide in both widths.
std::u16string DefaultStructStr() {
  std::u16string s;
  for (const char16_t *t : {u"---", u"", u"default", u"yes", u"0", u"1", u"text", u"100", u"100"})
    s += std::u16string(t) + kListSep;
  return s;
}

QTableWidget *MakeGrid(QWidget *Parent) {
  auto *g = new QTableWidget(Parent);
  g->verticalHeader()->hide();
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  return g;
}

}  // namespace

// ============================================================================
// List data window

TfmListData::TfmListData(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("List data"));
  auto *layout = new QVBoxLayout(this);
  sg_Data = MakeGrid(this);
  layout->addWidget(sg_Data);
  auto *find = new QHBoxLayout;
  find->addWidget(new QLabel(QStringLiteral("Search"), this));
  ed_find = new QLineEdit(this);
  find->addWidget(ed_find);
  auto *next = new QPushButton(QStringLiteral("Next"), this);
  auto *prev = new QPushButton(QStringLiteral("Previous"), this);
  find->addWidget(next);
  find->addWidget(prev);
  layout->addLayout(find);
  auto *buttons = new QHBoxLayout;
  auto button = [&](const char *Text, std::function<void()> Do) {
    auto *b = new QPushButton(QString::fromUtf8(Text), this);
    connect(b, &QPushButton::clicked, this, [Do] { Do(); });
    buttons->addWidget(b);
    return b;
  };
  button("&Add", [this] { AddRow(); });
  button("Del", [this] { ToggleDeleted(sg_Data->currentRow()); });
  button("&Up", [this] { MoveRow(sg_Data->currentRow(), -1); });
  button("Do&wn", [this] { MoveRow(sg_Data->currentRow(), 1); });
  auto file = [this](bool Add, const char *Title) {
    std::u16string path;
    if (FormSubmissionServices().ChooseFile(std::u16string(), path) && !path.empty()) LoadFromFile(path, Add);
    (void)Title;
  };
  button("Load from file", [file] { file(false, "Load from file"); })->setToolTip(QStringLiteral("Clear current data after loading."));
  button("Add from file", [file] { file(true, "Add from file"); })->setToolTip(QStringLiteral("Add data without clear."));
  button("Cancel", [this] { reject(); });
  button("&OK", [this] { accept(); });
  layout->addLayout(buttons);
  connect(ed_find, &QLineEdit::textEdited, this, [this] { Find(U(ed_find->text()), true); });
  connect(next, &QPushButton::clicked, this, [this] { Find(U(ed_find->text()), true); });
  connect(prev, &QPushButton::clicked, this, [this] { Find(U(ed_find->text()), false); });
  connect(sg_Data, &QTableWidget::cellChanged, this, [this](int Row, int) {
    if (!fFilling && Row == sg_Data->rowCount() - 1 && Row > 0) AddRow();
  });
}

std::u16string TfmListData::Cell(int Col, int Row) const {
  QTableWidgetItem *it = sg_Data->item(Row, Col);
  return it ? U(it->text()) : std::u16string();
}

void TfmListData::SetCell(int Col, int Row, const std::u16string &Text) {
  QTableWidgetItem *it = sg_Data->item(Row, Col);
  if (!it) {
    it = new QTableWidgetItem;
    sg_Data->setItem(Row, Col, it);
  }
  it->setText(Q(Text));
}

void TfmListData::Renumber(int Row) { SetCell(0, Row, Num(Row)); }

void TfmListData::SetList(const TListData &ald) {
  SetStructure(ald.Name(), ald.FieldNames(), ald.EditWidths(), ald.VisualWidths());
  SetData(ald.Data());
}

void TfmListData::SetStructure(const std::u16string &Name, const std::vector<std::u16string> &FieldNames,
                               const std::vector<std::int32_t> &EditWidths,
                               const std::vector<std::int32_t> &VisualWidths) {
  fListName = Name;
  fFieldNames = FieldNames;
  fEditWidths = EditWidths;
  fVisualWidths = VisualWidths;
  fFilling = true;
  sg_Data->setColumnCount(static_cast<int>(FieldNames.size()) + 1);
  // Row 0 is the fixed row of captions.
  if (sg_Data->rowCount() < 1) sg_Data->setRowCount(1);
  SetCell(0, 0, u"N");
  for (std::size_t i = 0; i < FieldNames.size(); ++i) {
    SetCell(static_cast<int>(i) + 1, 0, FieldNames[i]);
    if (i < EditWidths.size() && EditWidths[i] > 0) sg_Data->setColumnWidth(static_cast<int>(i) + 1, EditWidths[i]);
  }
  fFilling = false;
}

void TfmListData::SetData(const TListColumns *aData) {
  fFilling = true;
  const int rows = aData && !aData->empty() ? static_cast<int>((*aData)[0].size()) : 0;
  sg_Data->setRowCount(rows + 2);
  for (int r = 1; r < rows + 2; ++r) {
    Renumber(r);
    for (int c = 0; c < static_cast<int>(fFieldNames.size()); ++c) {
      const bool have = aData && static_cast<std::size_t>(c) < aData->size() &&
                        static_cast<std::size_t>(r - 1) < (*aData)[static_cast<std::size_t>(c)].size();
      SetCell(c + 1, r, have ? (*aData)[static_cast<std::size_t>(c)][static_cast<std::size_t>(r - 1)] : u"");
    }
  }
  fFilling = false;
}

std::unique_ptr<TListColumns> TfmListData::GetData() const {
  auto out = std::make_unique<TListColumns>(fFieldNames.size());
  for (std::size_t c = 0; c < fFieldNames.size(); ++c)
    for (int r = 1; r < sg_Data->rowCount() - 1; ++r)
      if (Cell(0, r).rfind(u"-", 0) != 0) (*out)[c].push_back(Cell(static_cast<int>(c) + 1, r));
  return out;
}

std::vector<std::int32_t> TfmListData::GetEditWidths() const {
  std::vector<std::int32_t> out;
  for (std::size_t c = 0; c < fFieldNames.size(); ++c) out.push_back(sg_Data->columnWidth(static_cast<int>(c) + 1));
  return out;
}

void TfmListData::AddRow() {
  fFilling = true;
  const int r = sg_Data->rowCount();
  sg_Data->setRowCount(r + 1);
  Renumber(r);
  fFilling = false;
}

void TfmListData::ToggleDeleted(int Row) {
  if (Row < 1 || Row >= sg_Data->rowCount()) return;
  fFilling = true;
  SetCell(0, Row, Cell(0, Row).rfind(u"-", 0) == 0 ? Num(Row) : u"-" + Num(Row));
  fFilling = false;
}

void TfmListData::MoveRow(int Row, int Delta) {
  const int other = Row + Delta;
  if (Row < 1 || other < 1 || Row >= sg_Data->rowCount() || other >= sg_Data->rowCount()) return;
  fFilling = true;
  for (int c = 1; c < sg_Data->columnCount(); ++c) {
    const std::u16string a = Cell(c, Row);
    SetCell(c, Row, Cell(c, other));
    SetCell(c, other, a);
  }
  // The numbers stay in place; each deletion mark goes with its row.
  const bool markA = Cell(0, Row).rfind(u"-", 0) == 0, markB = Cell(0, other).rfind(u"-", 0) == 0;
  SetCell(0, Row, (markB ? u"-" : u"") + Num(Row));
  SetCell(0, other, (markA ? u"-" : u"") + Num(other));
  sg_Data->setCurrentCell(other, sg_Data->currentColumn() < 0 ? 1 : sg_Data->currentColumn());
  fFilling = false;
}

void TfmListData::FillRowFromLine(int Row, const std::u16string &Line) {
  Renumber(Row);
  std::size_t at = 0;
  for (int c = 0; c < static_cast<int>(fFieldNames.size()); ++c) {
    std::u16string v;
    if (at <= Line.size()) {
      std::size_t e = Line.find(u'\t', at);
      if (e == std::u16string::npos) e = Line.size();
      v = at < Line.size() || (at == Line.size() && c == 0) ? Line.substr(at, e - at) : u"";
      at = e + 1;
    }
    SetCell(c + 1, Row, v);
  }
}

bool TfmListData::LoadFromFile(const std::u16string &Path, bool Add) {
  std::vector<std::u16string> lines;
  if (!ReadLines(Path, lines)) return false;
  fFilling = true;
  int first = 1;
  if (Add) {
    first = sg_Data->rowCount() - 1;
    sg_Data->setRowCount(sg_Data->rowCount() + static_cast<int>(lines.size()));
  } else {
    sg_Data->setRowCount(static_cast<int>(lines.size()) + 2);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) FillRowFromLine(first + static_cast<int>(i), lines[i]);
  const int last = sg_Data->rowCount() - 1;
  Renumber(last);
  for (int c = 1; c < sg_Data->columnCount(); ++c) SetCell(c, last, u"");
  fFilling = false;
  return true;
}

bool TfmListData::SaveToFile(const std::u16string &Path) const {
  std::unique_ptr<TListColumns> data = GetData();
  if (fFieldNames.empty() || data->empty() || (*data)[0].empty()) return false;
  std::string out;
  for (std::size_t r = 0; r < (*data)[0].size(); ++r) {
    std::u16string line;
    for (std::size_t c = 0; c < data->size(); ++c) line += (c ? u"\t" : u"") + (*data)[c][r];
    out += Utf16ToUtf8(line) + "\r\n";
  }
  int error = 0;
  return WriteFileAtomically(Path, out, error);
}

bool TfmListData::Find(const std::u16string &Text, bool Forward) {
  const std::u16string t = UpperCaseW(TrimW(Text));
  if (t.empty()) return false;
  const int cur = std::max(sg_Data->currentRow(), 0);
  for (int r = Forward ? cur + 1 : cur - 1; Forward ? r < sg_Data->rowCount() : r >= 1; r += Forward ? 1 : -1)
    for (int c = 1; c < sg_Data->columnCount(); ++c)
      if (UpperCaseW(Cell(c, r)).find(t) != std::u16string::npos) {
        sg_Data->setCurrentCell(r, c);
        return true;
      }
  QApplication::beep();
  return false;
}

// ============================================================================
// Structure dialog

TCfListStuct::TCfListStuct(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("List structure"));
  auto *layout = new QVBoxLayout(this);
  sg_ListSruct = MakeGrid(this);
  sg_ListSruct->setColumnCount(4);
  sg_ListSruct->setRowCount(1);
  const char16_t *captions[] = {u"Pos", u"Name", u"Edit width", u"Visual width"};
  for (int c = 0; c < 4; ++c) sg_ListSruct->setItem(0, c, new QTableWidgetItem(Q(captions[c])));
  layout->addWidget(sg_ListSruct);
  auto *buttons = new QHBoxLayout;
  auto button = [&](const char *Text, std::function<void()> Do) {
    auto *b = new QPushButton(QString::fromUtf8(Text), this);
    if (Do) connect(b, &QPushButton::clicked, this, [Do] { Do(); });
    buttons->addWidget(b);
  };
  button("&Add", [this] { AddRow(); });
  button("&Del", [this] { DeleteRow(sg_ListSruct->currentRow()); });
  button("&Up", [this] { MoveRow(sg_ListSruct->currentRow(), -1); });
  button("Do&wn", [this] { MoveRow(sg_ListSruct->currentRow(), 1); });
  button("&Test", nullptr);
  button("Data", nullptr);
  button("&OK", [this] { accept(); });
  button("Cancel", [this] { reject(); });
  layout->addLayout(buttons);
}

void TCfListStuct::SetData(const std::vector<std::u16string> &afn, const std::vector<std::int32_t> &afEW,
                           const std::vector<std::int32_t> &afVW) {
  sg_ListSruct->setRowCount(static_cast<int>(afn.size()) + 1);
  for (std::size_t i = 0; i < afn.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    sg_ListSruct->setItem(r, 0, new QTableWidgetItem(Q(Num(r))));
    sg_ListSruct->setItem(r, 1, new QTableWidgetItem(Q(afn[i])));
    sg_ListSruct->setItem(r, 2, new QTableWidgetItem(Q(Num(i < afEW.size() ? afEW[i] : 0))));
    sg_ListSruct->setItem(r, 3, new QTableWidgetItem(Q(Num(i < afVW.size() ? afVW[i] : 0))));
  }
}

void TCfListStuct::GetData(std::vector<std::u16string> &afn, std::vector<std::int32_t> &afEW,
                           std::vector<std::int32_t> &afVW) const {
  afn.clear();
  afEW.clear();
  afVW.clear();
  auto text = [this](int R, int C) {
    QTableWidgetItem *it = sg_ListSruct->item(R, C);
    return it ? U(it->text()) : std::u16string();
  };
  auto number = [](const std::u16string &T) {
    const std::u16string t = TrimW(T);
    if (t.empty() || t.size() > 9) return 0;
    int v = 0;
    for (char16_t c : t) {
      if (c < u'0' || c > u'9') return 0;
      v = v * 10 + (c - u'0');
    }
    return v;
  };
  for (int r = 1; r < sg_ListSruct->rowCount(); ++r) {
    afn.push_back(text(r, 1));
    afEW.push_back(number(text(r, 2)));
    afVW.push_back(number(text(r, 3)));
  }
}

void TCfListStuct::AddRow() {
  const int r = sg_ListSruct->rowCount();
  sg_ListSruct->setRowCount(r + 1);
  sg_ListSruct->setItem(r, 0, new QTableWidgetItem(Q(Num(r))));
  sg_ListSruct->setItem(r, 1, new QTableWidgetItem);
  sg_ListSruct->setItem(r, 2, new QTableWidgetItem(QStringLiteral("100")));
  sg_ListSruct->setItem(r, 3, new QTableWidgetItem(QStringLiteral("100")));
}

void TCfListStuct::DeleteRow(int Row) {
  const int rows = sg_ListSruct->rowCount();
  if (Row < 1 || Row >= rows) return;
  // The later rows move up from column 1: the position numbers stay.
  for (int r = Row; r + 1 < rows; ++r)
    for (int c = 1; c < 4; ++c) {
      QTableWidgetItem *below = sg_ListSruct->item(r + 1, c);
      sg_ListSruct->setItem(r, c, new QTableWidgetItem(below ? below->text() : QString()));
    }
  sg_ListSruct->setRowCount(rows - 1);
}

void TCfListStuct::MoveRow(int Row, int Delta) {
  const int other = Row + Delta;
  if (Row < 1 || other < 1 || Row >= sg_ListSruct->rowCount() || other >= sg_ListSruct->rowCount()) return;
  for (int c = 1; c < 4; ++c) {
    QTableWidgetItem *a = sg_ListSruct->takeItem(Row, c);
    QTableWidgetItem *b = sg_ListSruct->takeItem(other, c);
    sg_ListSruct->setItem(Row, c, b);
    sg_ListSruct->setItem(other, c, a);
  }
  sg_ListSruct->setCurrentCell(other, std::max(1, sg_ListSruct->currentColumn()));
}

// ============================================================================
// List picker

TfmCfList::TfmCfList(QWidget *Owner) : QWidget(Owner, Qt::Popup | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *filter = new QWidget(this);
  auto *fl = new QHBoxLayout(filter);
  fl->addWidget(new QLabel(QStringLiteral("Filter "), filter));
  ed_filter = new QLineEdit(filter);
  fl->addWidget(ed_filter);
  filter->hide();  // collapsed until the user types
  layout->addWidget(filter);
  sg_Data = MakeGrid(this);
  sg_Data->setSelectionBehavior(QAbstractItemView::SelectRows);
  sg_Data->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(sg_Data);
  connect(ed_filter, &QLineEdit::textChanged, this, [this](const QString &T) { SetFilter(U(T)); });
  connect(sg_Data, &QTableWidget::cellDoubleClicked, this, [this](int Row, int) { Choose(Row); });
}

void TfmCfList::SetStructure(const std::vector<std::u16string> &aFieldNames,
                             const std::vector<std::int32_t> &aVisualWidths) {
  fFieldNames = aFieldNames;
  sg_Data->setColumnCount(static_cast<int>(aFieldNames.size()) + 1);
  QStringList captions{QStringLiteral("N")};
  for (const auto &n : aFieldNames) captions << Q(n);
  sg_Data->setHorizontalHeaderLabels(captions);
  for (std::size_t i = 0; i < aFieldNames.size() && i < aVisualWidths.size(); ++i)
    if (aVisualWidths[i] > 0) sg_Data->setColumnWidth(static_cast<int>(i) + 1, aVisualWidths[i]);
}

void TfmCfList::SetData(const TListColumns &aData) {
  fData = aData;
  ed_filter->blockSignals(true);
  ed_filter->clear();
  ed_filter->blockSignals(false);
  SetFilter(u"");
}

void TfmCfList::CalckSizes() {
  int w = 12;
  for (int c = 0; c < sg_Data->columnCount(); ++c) w += sg_Data->columnWidth(c) + 1;
  resize(w, height());
}

void TfmCfList::SetFilter(const std::u16string &Text) {
  const std::u16string f = UpperCaseW(Text);
  const std::size_t rows = fData.empty() ? 0 : fData[0].size();
  fShown.clear();
  if (!f.empty())
    for (std::size_t r = 0; r < rows; ++r)
      for (const auto &col : fData)
        if (r < col.size() && UpperCaseW(col[r]).find(f) != std::u16string::npos) {
          fShown.push_back(static_cast<int>(r));
          break;
        }
  if (fShown.empty())
    for (std::size_t r = 0; r < rows; ++r) fShown.push_back(static_cast<int>(r));
  // Row 0 stands for the fixed caption row, so grid rows count from 1.
  sg_Data->setRowCount(static_cast<int>(fShown.size()) + 1);
  for (std::size_t i = 0; i < fShown.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    sg_Data->setItem(row, 0, new QTableWidgetItem(Q(Num(row))));
    for (std::size_t c = 0; c < fData.size(); ++c) {
      const auto &col = fData[c];
      const std::size_t r = static_cast<std::size_t>(fShown[i]);
      sg_Data->setItem(row, static_cast<int>(c) + 1, new QTableWidgetItem(Q(r < col.size() ? col[r] : u"")));
    }
  }
}

std::u16string TfmCfList::ResultText(int Row) const {
  if (Row < 1 || Row > static_cast<int>(fShown.size())) return std::u16string();
  const std::size_t r = static_cast<std::size_t>(fShown[static_cast<std::size_t>(Row - 1)]);
  auto value = [&](std::size_t c) { return c < fData.size() && r < fData[c].size() ? fData[c][r] : std::u16string(); };
  std::u16string out;
  if (!TrimW(ResultNames).empty()) {
    std::u16string rest = ResultNames;
    while (true) {
      const std::size_t comma = rest.find(u',');
      const std::u16string name = TrimW(rest.substr(0, comma));
      std::u16string v;
      for (std::size_t c = 0; c < fFieldNames.size(); ++c)
        if (UpperCaseW(fFieldNames[c]) == UpperCaseW(name)) {
          v = value(c);
          break;
        }
      out += v + kListSep;
      if (comma == std::u16string::npos) break;
      rest = rest.substr(comma + 1);
    }
  } else {
    for (std::size_t c = 0; c < fData.size(); ++c) out += value(c) + kListSep;
  }
  return out;
}

void TfmCfList::Choose(int Row) {
  if (FListStrSelected) FListStrSelected(Row, ResultText(Row));
  close();
}

void TfmCfList::keyPressEvent(QKeyEvent *E) {
  if (E->key() == Qt::Key_Escape) {
    close();
    return;
  }
  const QString t = E->text();
  if (!t.isEmpty() && t.at(0).isPrint()) {
    // Typing opens the filter with what was typed.
    ed_filter->parentWidget()->show();
    ed_filter->setFocus();
    ed_filter->setText(ed_filter->text() + t);
    ed_filter->setCursorPosition(ed_filter->text().size());
    return;
  }
  QWidget::keyPressEvent(E);
}

TfmCfList *ShowListPicker(QWidget *Owner, const TListColumns &Data, const std::vector<std::u16string> &FieldNames,
                          const std::u16string &ResultNames, TListStrSelected Callback,
                          const std::vector<std::int32_t> &VisualWidths) {
  auto *p = new TfmCfList(Owner);
  p->SetStructure(FieldNames, VisualWidths);
  p->SetData(Data);
  p->ResultNames = ResultNames;
  p->FListStrSelected = std::move(Callback);
  p->CalckSizes();
  const QPoint at = QCursor::pos();
  int left = at.x() - 100, top = at.y() - 100;
  if (left <= 30) left = 30;
  if (top <= 30) top = 30;
  if (QScreen *screen = QGuiApplication::primaryScreen())
    if (left + p->width() > screen->geometry().width()) left = screen->geometry().width() - p->width() - 30;
  p->move(left, top);
  p->show();
  return p;
}

// ============================================================================
// Test window

TfmListTest::TfmListTest(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Test list"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Double-clicks the left mouse in edit or grid"), this));
  ed_edit = new QLineEdit(this);
  layout->addWidget(ed_edit);
  ed_edit->installEventFilter(this);
}

void TfmListTest::SetStructure(const std::vector<std::u16string> &aFieldNames,
                               const std::vector<std::int32_t> &aEditWidths,
                               const std::vector<std::int32_t> &aVisualWidths, std::int32_t akey) {
  fFieldNames = aFieldNames;
  fEditWidths = aEditWidths;
  fVisualWidths = aVisualWidths;
  fKey = akey;
}

TfmCfList *TfmListTest::OpenPicker() {
  static const TListColumns none;
  const std::size_t key = static_cast<std::size_t>(std::max(fKey, 0));
  // The result holds every value of the chosen row, also under a filter:
  // the key field's value is the word at the key's position.
  return ShowListPicker(
      this, fData ? *fData : none, fFieldNames, u"",
      [this, key](int, const std::u16string &Data) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < key && at != std::u16string::npos; ++i) {
          at = Data.find(kListSep, at);
          if (at != std::u16string::npos) ++at;
        }
        if (at == std::u16string::npos) return;
        ed_edit->setText(Q(Data.substr(at, Data.find(kListSep, at) - at)));
      },
      fVisualWidths);
}

// ============================================================================
// Lists window

Tfm_CfLists::Tfm_CfLists(QWidget *Owner) : QDialog(Owner), fLDIO(TListDataIO::SaveFullName()) {
  setWindowTitle(QStringLiteral("Lists"));
  auto *layout = new QVBoxLayout(this);
  sg_ListNames = MakeGrid(this);
  sg_ListNames->setColumnCount(4);
  sg_ListNames->setHorizontalHeaderLabels(
      {Q(GetLngString(3119)), Q(GetLngString(3120)), Q(GetLngString(3121)), Q(GetLngString(3122))});
  sg_ListNames->setSelectionBehavior(QAbstractItemView::SelectRows);
  sg_ListNames->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(sg_ListNames);
  auto *group = new QGroupBox(QStringLiteral(" List "), this);
  auto *gl = new QHBoxLayout(group);
  auto button = [&](QLayout *L, QWidget *P, const char *Text, std::function<void()> Do) {
    auto *b = new QPushButton(QString::fromUtf8(Text), P);
    if (Do) connect(b, &QPushButton::clicked, this, [Do] { Do(); });
    L->addWidget(b);
  };
  button(gl, group, "&New", [this] { NewList(); });
  button(gl, group, "&Delete", [this] { DeleteCurrent(); });
  button(gl, group, "&Copy", nullptr);
  button(gl, group, "&Structure", [this] {
    if (!fcurld) return;
    TCfListStuct d(this);
    d.SetData(fcurld->FieldNames(), fcurld->EditWidths(), fcurld->VisualWidths());
    if (d.exec() != QDialog::Accepted) return;
    std::vector<std::u16string> names;
    std::vector<std::int32_t> ew, vw;
    d.GetData(names, ew, vw);
    SetStructure(names, ew, vw);
  });
  button(gl, group, "&Data", [this] {
    if (fcurld && fcurld->EditData() && fcurld->Status() == lstNoChanges) fcurld->SetStatus(lstModified);
    FillGrid();
  });
  button(gl, group, "&Test", [this] {
    if (!fcurld) return;
    TfmListTest t(this);
    t.SetStructure(fcurld->FieldNames(), fcurld->EditWidths(), fcurld->VisualWidths(), fcurld->Key());
    t.SetData(fcurld->Data());
    t.exec();
  });
  layout->addWidget(group);
  auto *settings = new QGroupBox(QStringLiteral("Settings"), this);
  auto *sl = new QHBoxLayout(settings);
  Ed_name = new QLineEdit(settings);
  ed_scope = new QLineEdit(settings);
  ed_info = new QLineEdit(settings);
  cb_key = new QComboBox(settings);
  cb_RO = new QCheckBox(QStringLiteral("Read Only"), settings);
  for (QWidget *w : {static_cast<QWidget *>(Ed_name), static_cast<QWidget *>(ed_scope),
                     static_cast<QWidget *>(ed_info), static_cast<QWidget *>(cb_key), static_cast<QWidget *>(cb_RO)})
    sl->addWidget(w);
  layout->addWidget(settings);
  for (QLineEdit *e : {Ed_name, ed_scope, ed_info}) connect(e, &QLineEdit::editingFinished, this, [this] { ApplySettings(); });
  connect(cb_RO, &QCheckBox::clicked, this, [this] { ApplySettings(); });
  connect(cb_key, qOverload<int>(&QComboBox::activated), this, [this](int I) {
    if (fcurld) fcurld->SetKey(I);
  });
  auto *bottom = new QHBoxLayout;
  button(bottom, this, "Save", [this] { SaveAll(); });
  button(bottom, this, "Cancel", [this] { reject(); });
  layout->addLayout(bottom);
  connect(sg_ListNames, &QTableWidget::currentCellChanged, this, [this](int Row, int, int, int) { SelectRow(Row + 1); });

  for (const std::u16string &key : fLDIO.ListDataNames()) {
    std::unique_ptr<TListData> ld = fLDIO.CreateLD(key);
    if (ld && !ld->Empty()) fListList.push_back(std::move(ld));
  }
  if (fListList.empty()) NewList();
  else FillGrid();
  SelectRow(1);
}

std::u16string Tfm_CfLists::StatusText(int Row) const {
  if (Row < 1 || Row > static_cast<int>(fListList.size())) return std::u16string();
  switch (fListList[static_cast<std::size_t>(Row - 1)]->Status()) {
    case lstNoChanges: return u"";
    case lstModified: return u"Modified";
    case lstNew: return u"New";
    case lsDelete: return u"Delete";
    case lsUnDelete: return u"Un delete";
  }
  return u"";
}

void Tfm_CfLists::FillGrid() {
  sg_ListNames->blockSignals(true);
  sg_ListNames->setRowCount(static_cast<int>(fListList.size()));
  for (std::size_t i = 0; i < fListList.size(); ++i) {
    const TListData &l = *fListList[i];
    const int r = static_cast<int>(i);
    sg_ListNames->setItem(r, 0, new QTableWidgetItem(Q(l.Name())));
    sg_ListNames->setItem(r, 1, new QTableWidgetItem(Q(StatusText(r + 1))));
    sg_ListNames->setItem(r, 2, new QTableWidgetItem(Q(l.Scope())));
    sg_ListNames->setItem(r, 3, new QTableWidgetItem(l.RO() ? QStringLiteral("yes") : QStringLiteral("no")));
  }
  sg_ListNames->blockSignals(false);
}

void Tfm_CfLists::SelectRow(int Row) {
  if (Row == fcurline) return;
  fcurline = Row;
  fcurld = Row >= 1 && Row <= static_cast<int>(fListList.size()) ? fListList[static_cast<std::size_t>(Row - 1)].get()
                                                                   : nullptr;
  ShowSettings();
}

void Tfm_CfLists::ShowSettings() {
  if (!fcurld) return;
  Ed_name->setText(Q(fcurld->Name()));
  ed_scope->setText(Q(fcurld->Scope()));
  ed_info->setText(Q(fcurld->Info()));
  cb_RO->setChecked(fcurld->RO());
  cb_key->clear();
  for (const auto &f : fcurld->FieldNames()) cb_key->addItem(Q(f));
  cb_key->setCurrentIndex(fcurld->Key());
}

void Tfm_CfLists::ApplySettings() {
  if (!fcurld) return;
  bool changed = false;
  auto take = [&](const std::u16string &Now, const std::u16string &Was, auto Set) {
    if (Now != Was) {
      Set(Now);
      changed = true;
    }
  };
  take(U(Ed_name->text()), fcurld->Name(), [this](const std::u16string &V) { fcurld->SetName(V); });
  take(U(ed_scope->text()), fcurld->Scope(), [this](const std::u16string &V) { fcurld->SetScope(V); });
  take(U(ed_info->text()), fcurld->Info(), [this](const std::u16string &V) { fcurld->SetInfo(V); });
  if (cb_RO->isChecked() != fcurld->RO()) {
    fcurld->SetRO(cb_RO->isChecked());
    changed = true;
  }
  if (changed && fcurld->Status() == lstNoChanges) fcurld->SetStatus(lstModified);
  if (changed) FillGrid();
}

void Tfm_CfLists::NewList() {
  auto ld = std::make_unique<TListData>();
  ld->LoadStructFromStr(DefaultStructStr());
  ld->SetStatus(lstNew);
  fListList.push_back(std::move(ld));
  FillGrid();
  fcurline = -1;
  SelectRow(static_cast<int>(fListList.size()));
}

void Tfm_CfLists::SetStructure(const std::vector<std::u16string> &Names, const std::vector<std::int32_t> &EditWidths,
                               const std::vector<std::int32_t> &VisualWidths) {
  if (!fcurld) return;
  // The data columns stay as they are.
  std::unique_ptr<TListColumns> data =
      fcurld->Data() ? std::make_unique<TListColumns>(*fcurld->Data()) : std::make_unique<TListColumns>();
  TListData rebuilt;
  rebuilt.SetName(fcurld->Name());
  rebuilt.SetInfo(fcurld->Info());
  rebuilt.SetScope(fcurld->Scope());
  rebuilt.SetRO(fcurld->RO());
  rebuilt.SetKey(fcurld->Key());
  for (std::size_t i = 0; i < Names.size(); ++i)
    rebuilt.AddFiled(Names[i], i < EditWidths.size() ? EditWidths[i] : 0, i < VisualWidths.size() ? VisualWidths[i] : 0);
  rebuilt.SetData(std::move(data));
  rebuilt.SetStatus(fcurld->Status() == lstNoChanges ? lstModified : fcurld->Status());
  *fcurld = std::move(rebuilt);
  FillGrid();
  ShowSettings();
}

void Tfm_CfLists::DeleteCurrent() {
  if (!fcurld) return;
  fcurld->Delete();
  FillGrid();
  ShowSettings();
}

void Tfm_CfLists::SaveAll() {
  fLDIO.FullReSaveBegin();
  for (const auto &l : fListList)
    if (l->Status() != lsDelete) fLDIO.SaveList(*l);
  fLDIO.SaveAll();
  accept();
}

// ============================================================================

void InstallListWindows() {
  ListWindowServices().EditData = [](TListData &L) {
    TfmListData w(QApplication::activeWindow());
    w.SetList(L);
    if (w.exec() != QDialog::Accepted) return false;
    L.SetData(w.GetData());
    L.SetEditWidths(w.GetEditWidths());
    return true;
  };
  FormSubmissionServices().ShowListPicker = [](TListData &L, const std::vector<std::u16string> &Fields,
                                               TFormListResult Result) {
    std::u16string names;
    for (std::size_t i = 0; i < Fields.size(); ++i) names += (i ? u"," : u"") + Fields[i];
    static const TListColumns none;
    ShowListPicker(QApplication::activeWindow(), L.Data() ? *L.Data() : none, L.FieldNames(), names,
                   [Result](int, const std::u16string &Data) {
                     if (Result) Result(Data);
                   },
                   L.VisualWidths());
  };
}

namespace {
// The program links every folder whole: the windows take their hooks at start.
const bool gListWindowsInstalled = (InstallListWindows(), true);
}  // namespace
