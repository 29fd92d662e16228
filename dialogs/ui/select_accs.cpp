/*
 * Lets the user tick accounts in a list and turns the ticks into text. The constructor takes the
 * accounts once and adds a row for each in the same order, so row i, tick i and fAccounts[i]
 * belong together; Ticks and the text functions rely on this. accept keeps the text in AccsWstr
 * before the window closes. InstallSelectAccs puts the dialog behind SelectAccsPresenter, and a
 * startup registration hands that function over.
 */
#include "dialogs/ui/select_accs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/account_choice.h"
#include "foundation/startup_mgr.h"
#include "model/account.h"

TSelectAccs::TSelectAccs(const std::u16string &Accs, const std::u16string &NoSelAccs, QWidget *Owner)
    : TBasicForm(Owner), fAccounts(SelectableAccounts()) {
  setObjectName(QStringLiteral("SelectAccs"));
  setWindowTitle(QStringLiteral("Select accounts"));
  auto *outer = new QVBoxLayout(this);
  auto *label = new QLabel(QStringLiteral("&Accounts to process:"), this);
  outer->addWidget(label);
  lAccounts = new QListWidget(this);
  lAccounts->setObjectName(QStringLiteral("lAccounts"));
  label->setBuddy(lAccounts);
  // One tick for each account, in the order of fAccounts, worked out from the two texts given.
  const std::vector<bool> ticks = InitialAccountTicks(fAccounts, Accs, NoSelAccs);
  for (std::size_t i = 0; i < fAccounts.size(); ++i) {
    auto *item = new QListWidgetItem(QString::fromStdU16String(fAccounts[i]->Name()), lAccounts);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Setting a check state is what makes the box appear, so unticked rows need the call too.
    item->setCheckState(ticks[i] ? Qt::Checked : Qt::Unchecked);
  }
  outer->addWidget(lAccounts);
  auto *row = new QHBoxLayout();
  bSelectAll = new QPushButton(QStringLiteral("&Select all"), this);
  bUnselectAll = new QPushButton(QStringLiteral("&Deselect all"), this);
  row->addWidget(bSelectAll);
  row->addWidget(bUnselectAll);
  row->addStretch(1);
  outer->addLayout(row);
  auto *buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  outer->addWidget(buttons);
  connect(bSelectAll, &QPushButton::clicked, this, [this] { TickAll(true); });
  connect(bUnselectAll, &QPushButton::clicked, this, [this] { TickAll(false); });
  connect(buttons, &QDialogButtonBox::accepted, this, &TSelectAccs::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TSelectAccs::reject);
}

// Reads the rows from top to bottom. Sorting or removing rows would break the match with
// fAccounts.
std::vector<bool> TSelectAccs::Ticks() const {
  std::vector<bool> ticks;
  for (int i = 0; i < lAccounts->count(); ++i) ticks.push_back(lAccounts->item(i)->checkState() == Qt::Checked);
  return ticks;
}

void TSelectAccs::TickAll(bool Tick) {
  for (int i = 0; i < lAccounts->count(); ++i) lAccounts->item(i)->setCheckState(Tick ? Qt::Checked : Qt::Unchecked);
}

std::u16string TSelectAccs::GetSelectedAccs(bool AllowStar) const {
  return SelectedAccountsText(fAccounts, Ticks(), AllowStar);
}

std::u16string TSelectAccs::GetNotSelAccs() const { return UnselectedAccountsText(fAccounts, Ticks()); }

void TSelectAccs::accept() {
  // Stored before the base accept ends the modal loop, as the presenter reads AccsWstr right after
  // exec(). This text is built with the star allowed.
  AccsWstr = GetSelectedAccs(true);
  TBasicForm::accept();
}

void InstallSelectAccs() {
  SelectAccsPresenter() = [](std::u16string &Accs) {
    // The incoming text sets the first ticks; the second text is empty because the presenter has
    // no accounts to exclude.
    TSelectAccs dialog(Accs, u"", QApplication::activeWindow());
    dialog.AfterConstruction();
    // On Cancel the caller's text is left as it was.
    if (dialog.exec() != QDialog::Accepted) return false;
    Accs = dialog.AccsWstr;
    return true;
  };
}

namespace {
// Installing stores a function and builds no widget; the dialog is created when the presenter is
// called.
TStartupRegistration gInstallSelectAccs(InstallSelectAccs, slmAppCreated, 3, u"InstallSelectAccs");
}  // namespace
