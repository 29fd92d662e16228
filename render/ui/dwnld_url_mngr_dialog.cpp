/*
 * Builds the manager window and passes its commands to the model, which does the real work. A
 * command reads the selection as row or rule numbers, calls the model and refills the lists it
 * changed, because the numbers held by the tree items fit the model only until it rebuilds.
 * Editing values and confirming a deletion go through replaceable functions. Closing the dialog
 * ends in done, which hands the final state to the model.
 */
#include "render/ui/dwnld_url_mngr_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "render/ui/download_rule_dialog.h"

namespace {

// Runs a command of a button; nothing may leave a Qt slot.
template <class F> void Guarded(QWidget *W, F Run) {
  try {
    Run();
  } catch (const std::exception &e) {
    QMessageBox::warning(W, W->windowTitle(), QString::fromUtf8(e.what()));
  }
}

}  // namespace

Tfm_DwnldUrlMngr::Tfm_DwnldUrlMngr(TDLManager &Manager, TImgRulesMngr &Rules, TIntegerSaverAbstract *Sizes,
                                   QWidget *Parent)
    : QDialog(Parent), fRules(Rules), fModel(Manager, Rules, Sizes), fSizes(Sizes) {
  setWindowTitle(QStringLiteral("Image Download Manager"));
  auto *Outer = new QVBoxLayout(this);
  auto *Top = new QHBoxLayout;
  Top->addWidget(new QLabel(QStringLiteral("Sorted By:"), this));
  cbSort = new QComboBox(this);
  cbSort->addItems({QStringLiteral("URL"), QStringLiteral("Subject"), QStringLiteral("Folder"), QStringLiteral("Sender")});
  Top->addWidget(cbSort);
  Top->addStretch(1);
  Outer->addLayout(Top);
  xtvUrls = new QTreeWidget(this);
  xtvUrls->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Outer->addWidget(xtvUrls, 1);
  auto *UrlButtons = new QHBoxLayout;
  // Run is copied into the slot, so it outlives the constructor. The button is returned so that a
  // caller can add a tooltip.
  auto Button = [this](QHBoxLayout *L, const char *Caption, std::function<void()> Run) {
    auto *B = new QPushButton(QString::fromUtf8(Caption), this);
    connect(B, &QPushButton::clicked, this, [this, Run] { Guarded(this, Run); });
    L->addWidget(B);
    return B;
  };
  Button(UrlButtons, "Create Rule", [this] { CreateRule(); });
  Button(UrlButtons, "Download", [this] { DownloadSelected(); });
  Button(UrlButtons, "Remove", [this] { RemoveSelected(); })->setToolTip(QStringLiteral("Remove url from list"));
  // Selects group rows along with address rows; the model still handles an address only once.
  Button(UrlButtons, "Download All", [this] { xtvUrls->selectAll(); DownloadSelected(); });
  Button(UrlButtons, "Clear List", [this] { xtvUrls->selectAll(); RemoveSelected(); });
  Outer->addLayout(UrlButtons);
  auto *RuleTop = new QHBoxLayout;
  RuleTop->addWidget(new QLabel(QStringLiteral("Filter Type:"), this));
  cbFilter = new QComboBox(this);
  // The order must follow TMainRule, because the index is cast from it below and back to it in the
  // model's Close.
  cbFilter->addItems({QStringLiteral("Deny all"), QStringLiteral("Allow all"), QStringLiteral("Deny unknown")});
  RuleTop->addWidget(cbFilter);
  RuleTop->addStretch(1);
  Outer->addLayout(RuleTop);
  xtvRules = new QTreeWidget(this);
  xtvRules->setHeaderLabels({QStringLiteral("Enable"), QStringLiteral("A/F"), QStringLiteral("Source"),
                             QStringLiteral("Condition"), QStringLiteral("Text")});
  xtvRules->setRootIsDecorated(false);
  Outer->addWidget(xtvRules, 1);
  auto *RuleButtons = new QHBoxLayout;
  Button(RuleButtons, "New", [this] { NewRule(); });
  Button(RuleButtons, "Edit", [this] { EditRule(); });
  Button(RuleButtons, "Delete", [this] { DeleteRule(); });
  Button(RuleButtons, "Move Up", [this] { MoveRule(true); });
  Button(RuleButtons, "Move Down", [this] { MoveRule(false); });
  RuleButtons->addStretch(1);
  Button(RuleButtons, "Close", [this] { reject(); });
  Outer->addLayout(RuleButtons);

  EditValues = [this](TDownloadRuleValues &V) {
    std::vector<std::u16string> Examples;
    // Group rows are left out, since their text is a host, subject, folder or sender and not an
    // address to classify.
    for (const auto &R : fModel.Rows())
      if (!R.Group) Examples.push_back(R.Text);
    TfmDownloadRule D(V, Examples, this, fSizes);
    if (D.exec() != QDialog::Accepted) return false;
    // V is written only after OK; a cancelled dialog leaves the caller's values as they were.
    V = D.Values();
    return true;
  };
  ConfirmDelete = [this](const std::u16string &Q) {
    return QMessageBox::question(this, windowTitle(), QString::fromStdU16String(Q)) == QMessageBox::Yes;
  };

  const TMainRule Main = Rules.MainRule();
  // A main rule beyond mrDenyUnknown has no entry here. The box then shows no selection, and
  // unless the user picks one, closing passes -1 and the rule stays.
  cbFilter->setCurrentIndex(Main <= mrDenyUnknown ? static_cast<int>(Main) : -1);
  fModel.Open();
  // Set before the signal is connected, so restoring the grouping does not rebuild and refill;
  // FillWaiting below does the first fill.
  cbSort->setCurrentIndex(fModel.Grouping());
  connect(cbSort, &QComboBox::currentIndexChanged, this, [this](int I) {
    fModel.SetGrouping(I);
    FillWaiting();
  });
  connect(xtvRules, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *It, int Column) {
    // Only a click in the "Enable" column switches a rule; clicks in other columns just select it.
    if (Column == 0) ToggleRule(xtvRules->indexOfTopLevelItem(It));
  });
  FillWaiting();
  FillRules();
}

void Tfm_DwnldUrlMngr::FillWaiting() {
  static const QString kNames[] = {QStringLiteral("Url"), QStringLiteral("Subject"), QStringLiteral("Folder"),
                                   QStringLiteral("Sender")};
  xtvUrls->clear();
  xtvUrls->setHeaderLabels({kNames[fModel.Grouping()], QStringLiteral("Path")});
  QTreeWidgetItem *Group = nullptr;
  int Index = 0;
  for (const auto &R : fModel.Rows()) {
    // The model puts a group row in front of its addresses, so an address goes under the last
    // group seen. Without a group it becomes a top-level item rather than getting a null parent.
    QTreeWidgetItem *It = R.Group || !Group ? new QTreeWidgetItem(xtvUrls) : new QTreeWidgetItem(Group);
    It->setText(R.Group ? 0 : 1, QString::fromStdU16String(R.Text));
    // The tree position is not the row number: with two addresses under the first group, the
    // second group is top-level item 1 but row 3. The item therefore carries its row for
    // SelectedRows.
    It->setData(0, Qt::UserRole, Index++);
    if (R.Group) Group = It;
  }
  xtvUrls->expandAll();
}

// Items stand in the order of Rules(), so a top-level index is also the rule index that editing,
// deleting, moving and switching rely on. Clearing also drops the current item.
void Tfm_DwnldUrlMngr::FillRules() {
  xtvRules->clear();
  for (const auto &R : fRules.Rules())
    new QTreeWidgetItem(xtvRules, {R->fEnabled ? QStringLiteral("Enable") : QStringLiteral("Disable"),
                                   R->fPermit ? QStringLiteral("Allow") : QStringLiteral("Forbid"),
                                   QString::fromStdU16String(RuleSourceName(R->fSourceType)),
                                   QString::fromStdU16String(RuleCheckName(R->fUrlCheckType)),
                                   QString::fromStdU16String(R->fWstr)});
}

std::vector<int> Tfm_DwnldUrlMngr::SelectedRows() const {
  std::vector<int> R;
  for (QTreeWidgetItem *It : xtvUrls->selectedItems()) R.push_back(It->data(0, Qt::UserRole).toInt());
  return R;
}

void Tfm_DwnldUrlMngr::CreateRule() {
  const auto Sel = SelectedRows();
  // With several rows selected only the first one returned shapes the rule. With none, -1 yields
  // an equality rule with an empty pattern.
  TDownloadRuleValues V = fModel.CreateRulePreset(Sel.empty() ? -1 : Sel.front());
  if (!EditValues(V)) return;
  fModel.RuleAccepted(V, nullptr);
  FillRules();
  // The new rule may have decided some waiting addresses, so this list changes as well.
  FillWaiting();
}

void Tfm_DwnldUrlMngr::DownloadSelected() {
  fModel.Download(SelectedRows());
  FillWaiting();
}

void Tfm_DwnldUrlMngr::RemoveSelected() {
  fModel.Remove(SelectedRows());
  FillWaiting();
}

void Tfm_DwnldUrlMngr::NewRule() {
  // Starts from the defaults: an enabled, permitting rule for addresses beginning with an empty
  // pattern.
  TDownloadRuleValues V;
  if (!EditValues(V)) return;
  fModel.RuleAccepted(V, nullptr);
  FillRules();
  FillWaiting();
}

void Tfm_DwnldUrlMngr::EditRule() {
  const int I = xtvRules->indexOfTopLevelItem(xtvRules->currentItem());
  // Without a current item the index is -1 and nothing happens.
  if (I < 0 || I >= static_cast<int>(fRules.Rules().size())) return;
  TImgDlRule *R = fRules.Rules()[static_cast<std::size_t>(I)].get();
  // The order must match the fields of TDownloadRuleValues; the first two are both bool, so
  // swapping them would still compile.
  TDownloadRuleValues V{R->fEnabled, R->fPermit, R->fSourceType, R->fUrlCheckType, R->fWstr};
  if (!EditValues(V)) return;
  // Passing R changes this rule in place instead of adding a second one.
  fModel.RuleAccepted(V, R);
  FillRules();
  FillWaiting();
}

void Tfm_DwnldUrlMngr::DeleteRule() {
  const int I = xtvRules->indexOfTopLevelItem(xtvRules->currentItem());
  if (I < 0 || I >= static_cast<int>(fRules.Rules().size())) return;
  TImgDlRule *R = fRules.Rules()[static_cast<std::size_t>(I)].get();
  if (!ConfirmDelete(DeleteRuleQuestion(*R))) return;
  fModel.DeleteRule(R);
  // Deleting a rule does not touch the model's rows, so only the rule list is refilled.
  FillRules();
}

void Tfm_DwnldUrlMngr::MoveRule(bool Up) {
  const int I = xtvRules->indexOfTopLevelItem(xtvRules->currentItem());
  if (!fModel.MoveRule(I, Up)) return;
  FillRules();
  // Follows the rule to its new place, so pressing the button again moves the same rule further.
  xtvRules->setCurrentItem(xtvRules->topLevelItem(Up ? I - 1 : I + 1));
}

void Tfm_DwnldUrlMngr::ToggleRule(int Row) {
  fModel.ToggleEnabled(Row);
  FillRules();
}

void Tfm_DwnldUrlMngr::done(int Result) {
  try {
    // Both heights are read while the dialog is still open, before QDialog::done hides it.
    fModel.Close(cbFilter->currentIndex(), xtvRules->height(), xtvUrls->height());
  } catch (const std::exception &e) {
    QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
  }
  // Runs even when storing failed, so an error is shown but cannot keep the dialog open.
  QDialog::done(Result);
}
