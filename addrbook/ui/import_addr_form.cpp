/*
 * Builds the mapping dialog, runs it modally and hands the edited rows back if the user confirms.
 * RunImportAddrForm fills the grid, switches to the export look when asked, and reads the grid
 * after exec. While the form is open, an application-wide event filter sees key presses before the
 * controls do and turns Esc and some Enter presses into reject and accept. Both end in done, which
 * can refuse to confirm while a choice list is open.
 */
#include "addrbook/ui/import_addr_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "addrbook/delimited_contacts.h"
#include "filters/ui/filter_grid.h"
#include "foundation/messages.h"

namespace {

QString Lng(int Msg) { return QString::fromStdU16String(GetLngString(Msg)); }

// Walks up the parents, O itself included; a null O gives false. A choice list's pop-up is a
// window of its own but still has the form among its parents.
bool IsInside(const QObject *O, const QWidget *Form) {
  for (; O; O = O->parent())
    if (O == Form) return true;
  return false;
}

}  // namespace

TImportAddrForm::TImportAddrForm(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("ImportAddrForm"));
  setWindowTitle(Lng(6462));
  resize(520, 420);
  auto *outer = new QVBoxLayout(this);
  lItems = new TFilterGrid(this);
  lItems->setObjectName(QStringLiteral("lItems"));
  lItems->SetFixedRows(true);
  QStringList fields;
  for (const std::u16string &c : ImportFieldCaptions()) fields << QString::fromStdU16String(c);
  lItems->SetChoices({Lng(431), Lng(432), Lng(433)}, {Lng(172), Lng(173)}, fields);
  outer->addWidget(lItems, 1);
  cbExcelCompatible = new QCheckBox(Lng(6461), this);
  cbExcelCompatible->setObjectName(QStringLiteral("cbExcelCompatible"));
  cbExcelCompatible->setEnabled(false);
  outer->addWidget(cbExcelCompatible);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  // Dialog buttons are auto-default, so a focused Cancel would otherwise take Enter away from OK.
  bCancel->setAutoDefault(false);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  outer->addLayout(buttons);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Esc reaches the form from every control, the choice lists' pop-ups included.
  qApp->installEventFilter(this);
}

// Covers a form destroyed without passing through done; removing a filter twice does no harm.
TImportAddrForm::~TImportAddrForm() { qApp->removeEventFilter(this); }

void TImportAddrForm::SetRows(const std::vector<std::u16string> &Rows) {
  // The grid puts its own empty header entry first.
  lItems->SetItems(std::vector<std::u16string>(Rows.empty() ? Rows.begin() : Rows.begin() + 1, Rows.end()));
}

std::vector<std::u16string> TImportAddrForm::Rows() { return lItems->Items(); }

void TImportAddrForm::SetExportMode(bool ExcelBox) {
  setWindowTitle(Lng(6459));
  lItems->setHorizontalHeaderItem(1, new QTableWidgetItem(Lng(6460)));
  cbExcelCompatible->setEnabled(ExcelBox);
}

bool TImportAddrForm::eventFilter(QObject *Watched, QEvent *E) {
  // The filter sees the events of the whole application, so keys meant for other windows must pass
  // through untouched.
  if (E->type() != QEvent::KeyPress || !isVisible() || !IsInside(Watched, this))
    return TBasicForm::eventFilter(Watched, E);
  const int key = static_cast<QKeyEvent *>(E)->key();
  if (key == Qt::Key_Escape) {
    reject();
    return true;
  }
  // Enter in a cell's choice box whose list is closed confirms the form (the
  // grid would only end the cell's edit); with the list open it closes the list.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !lItems->EditorListVisible() &&
      qobject_cast<QComboBox *>(Watched) && IsInside(Watched, lItems)) {
    accept();
    return true;
  }
  return TBasicForm::eventFilter(Watched, E);
}

void TImportAddrForm::done(int Result) {
  // The first Enter while a choice list is open only closes the list.
  if (Result == QDialog::Accepted && lItems->EditorListVisible()) return;
  qApp->removeEventFilter(this);
  TBasicForm::done(Result);
}

bool RunImportAddrForm(std::vector<std::u16string> &Rows, bool Export, bool ExcelBox, bool *ExcelCompatible,
                       QWidget *Owner) {
  TImportAddrForm form(Owner);
  form.SetRows(Rows);
  if (Export) form.SetExportMode(ExcelBox);
  // On cancel both Rows and *ExcelCompatible keep the caller's values.
  if (form.exec() != QDialog::Accepted) return false;
  Rows = form.Rows();
  // A disabled box counts as unticked, so an import yields false. The pointer may be null.
  if (ExcelCompatible) *ExcelCompatible = form.cbExcelCompatible->isEnabled() && form.cbExcelCompatible->isChecked();
  return true;
}
