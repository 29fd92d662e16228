#include "templates/ui/qt_selector.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeWidget>

#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/template_stores.h"

namespace {

constexpr int kTemplateRole = Qt::UserRole + 1;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

TQTemplate *TemplateOf(const QTreeWidgetItem *It) {
  return It ? static_cast<TQTemplate *>(It->data(0, kTemplateRole).value<void *>()) : nullptr;
}

bool Matches(TQTemplate *T, const std::u16string &Upper) {
  return UpperCaseW(T->Handle()).find(Upper) != std::u16string::npos ||
         UpperCaseW(T->Name()).find(Upper) != std::u16string::npos;
}

}  // namespace

TQTSelector::TQTSelector(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Select Quick Template"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setMinimumSize(300, 180);
  resize(420, 260);
  fSearchLabel = new QLabel(QStringLiteral("&Quick search:"), this);
  eSearch = new QLineEdit(this);
  fSearchLabel->setBuddy(eSearch);
  fListLabel = new QLabel(QStringLiteral("&Available Templates:"), this);
  lvTemplates = new QTreeWidget(this);
  fListLabel->setBuddy(lvTemplates);
  lvTemplates->setRootIsDecorated(false);
  lvTemplates->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
  lvTemplates->setColumnCount(3);
  lvTemplates->setHeaderLabels({Q(GetLngString(3000)), Q(GetLngString(3010)), Q(GetLngString(2852))});
  lvTemplates->setColumnWidth(0, 100);
  lvTemplates->setColumnWidth(1, 200);
  lvTemplates->setColumnWidth(2, 100);
  // The selection stays visible when the list loses the focus.
  QPalette P = lvTemplates->palette();
  P.setColor(QPalette::Inactive, QPalette::Highlight, P.color(QPalette::Active, QPalette::Highlight));
  P.setColor(QPalette::Inactive, QPalette::HighlightedText, P.color(QPalette::Active, QPalette::HighlightedText));
  lvTemplates->setPalette(P);
  btnOK = new QPushButton(QStringLiteral("&OK"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lvTemplates, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (Selected()) accept();
  });
  SearchTimer = new QTimer(this);
  SearchTimer->setSingleShot(true);
  SearchTimer->setInterval(500);
  connect(SearchTimer, &QTimer::timeout, this, &TQTSelector::IncrementalSearch);
  connect(eSearch, &QLineEdit::textEdited, this, [this] { SearchTimer->start(); });
  eSearch->installEventFilter(this);
  if (Owner) {
    const QRect R = Owner->window()->geometry();
    move(R.center() - rect().center());
  }
  Arrange();
}

TQTSelector::~TQTSelector() = default;

void TQTSelector::SetData(const std::vector<TQTemplate *> &AList, const std::u16string &ASearchText) {
  QTList = AList;
  FillList();
  std::u16string S = ASearchText;
  while (!S.empty() && !SearchText(S, 0, true)) S.pop_back();
  eSearch->setText(Q(S));
  eSearch->setCursorPosition(eSearch->text().size());
  if (S.empty()) {
    lvTemplates->clearSelection();
    lvTemplates->setCurrentItem(nullptr);
    lvTemplates->setFocus();
  } else {
    eSearch->setFocus();
  }
}

void TQTSelector::FillList() {
  lvTemplates->clear();
  for (TQTemplate *T : QTList) {
    auto *It = new QTreeWidgetItem(lvTemplates);
    It->setText(0, Q(T->Handle()));
    It->setText(1, Q(T->Name()));
    It->setText(2, T->User ? Q(T->User->Name()) : QString());
    It->setData(0, kTemplateRole, QVariant::fromValue(static_cast<void *>(T)));
  }
}

QTreeWidgetItem *TQTSelector::SearchText(const std::u16string &S, int Dir, bool GoOnto) {
  const int n = lvTemplates->topLevelItemCount();
  if (n == 0) return nullptr;
  int start = -1;
  const auto sel = lvTemplates->selectedItems();
  if (!sel.isEmpty())
    start = lvTemplates->indexOfTopLevelItem(sel.first());
  else if (lvTemplates->currentItem())
    start = lvTemplates->indexOfTopLevelItem(lvTemplates->currentItem());
  // The order of the rows examined, per direction.
  std::vector<int> order;
  if (Dir < 0) {
    const int first = start < 0 ? n - 1 : start - 1;
    for (int i = first; i >= 0; --i) order.push_back(i);
    for (int i = n - 1; i > first; --i) order.push_back(i);
  } else if (Dir == 0) {
    const int first = start < 0 ? 0 : start;
    for (int i = first; i < n; ++i) order.push_back(i);
    for (int i = 0; i < first; ++i) order.push_back(i);
  } else {
    const int first = start < 0 ? 0 : start + 1;
    for (int i = first; i < n; ++i) order.push_back(i);
    for (int i = 0; i < first && i < n; ++i) order.push_back(i);
  }
  const std::u16string U = UpperCaseW(S);
  for (int i : order) {
    QTreeWidgetItem *It = lvTemplates->topLevelItem(i);
    if (!Matches(TemplateOf(It), U)) continue;
    if (GoOnto) {
      lvTemplates->setCurrentItem(It);
      It->setSelected(true);
      lvTemplates->scrollToItem(It);
    }
    return It;
  }
  return nullptr;
}

TQTemplate *TQTSelector::Selected() const {
  const auto sel = lvTemplates->selectedItems();
  return sel.isEmpty() ? nullptr : TemplateOf(sel.first());
}

void TQTSelector::IncrementalSearch() {
  SearchTimer->stop();
  const std::u16string S = eSearch->text().toStdU16String();
  SearchFailed = !S.empty() && !SearchText(S, 0, true);
  QPalette P = eSearch->palette();
  if (SearchFailed) {
    P.setColor(QPalette::Base, Qt::red);
    P.setColor(QPalette::Text, Qt::white);
  } else {
    P = palette();
  }
  eSearch->setPalette(P);
}

bool TQTSelector::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == eSearch && Event->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(Event);
    const bool enter = K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter;
    if (enter && (K->modifiers() & Qt::ControlModifier)) {
      const std::u16string S = eSearch->text().toStdU16String();
      if (!S.empty()) SearchText(S, (K->modifiers() & Qt::ShiftModifier) ? -1 : 1, true);
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TQTSelector::resizeEvent(QResizeEvent *Event) {
  QDialog::resizeEvent(Event);
  Arrange();
}

void TQTSelector::Arrange() {
  const int m = 8;
  const int w = width(), h = height();
  fSearchLabel->adjustSize();
  fSearchLabel->move(m, m + 3);
  const int sx = fSearchLabel->x() + fSearchLabel->width() + m;
  eSearch->setGeometry(sx, m, std::max(10, w - m - sx), eSearch->sizeHint().height());
  fListLabel->adjustSize();
  fListLabel->move(m, eSearch->y() + eSearch->height() + m);
  const QSize bs = btnCancel->sizeHint();
  btnCancel->setGeometry(w - m - bs.width(), h - 8 - bs.height(), bs.width(), bs.height());
  btnOK->setGeometry(btnCancel->x() - 8 - bs.width(), btnCancel->y(), bs.width(), bs.height());
  const int ly = fListLabel->y() + fListLabel->height() + 4;
  lvTemplates->setGeometry(m, ly, std::max(10, w - 2 * m), std::max(10, btnCancel->y() - 8 - ly));
}

TQTemplate *SelectQuickTemplate(QWidget *Owner, const std::vector<TQTemplate *> &AList,
                                const std::u16string &ASearchText) {
  TQTSelector Dlg(Owner);
  Dlg.SetData(AList, ASearchText);
  if (Dlg.exec() != QDialog::Accepted) return nullptr;
  return Dlg.Selected();
}
