/*
 * Shows the analysis rows in a tree and lets the user change, execute or drop them. fRows holds
 * the data and each tree item keeps just an index into it, so adding or removing rows has to be
 * followed by Refill, which rebuilds the items and ends in FocusItem. FocusItem derives the choice
 * box, the buttons, the information page and the main window's sender filter from the selection.
 * ApplySelected runs Execute row by row, has the changed accounts' filters written, then removes
 * the rows marked Executed. A 100 ms timer keeps checking the selection and the main window's
 * folder for as long as the window object lives.
 */
#include "filters/ui/inbox_analyzer_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "config/editor_sections.h"
#include "config/ui/window_sizes_qt.h"
#include "filters/ui/html_view.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/model_services.h"

namespace {

// Column 0 of an item keeps its row's index in fRows under this role; Refill writes it and RowOf
// reads it.
constexpr int kRowIndexRole = Qt::UserRole + 1;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// A value inserted into the page: &, < and > as numeric references.
std::u16string Escape(const std::u16string &S) {
  std::u16string r;
  // Each source character is looked at once, so the & of a reference just written is not escaped
  // again: "a&b" gives "a&#38;b".
  for (char16_t c : S) {
    if (c == u'&' || c == u'<' || c == u'>')
      r += u"&#" + QString::number(c).toStdU16String() + u";";
    else
      r += c;
  }
  return r;
}

// Returns S unchanged when What does not occur. Nested calls fill a text's placeholders in turn,
// the inner call taking the first one.
std::u16string ReplaceFirst(std::u16string S, const std::u16string &What, const std::u16string &With) {
  const std::size_t at = S.find(What);
  if (at != std::u16string::npos) S.replace(at, What.size(), With);
  return S;
}

// The suggested kind counts as well as the present one because ChangeAction may set Kind to
// akUserDefined. Without it, a correspondent whose action the user changed would lose the Sent
// half of its filters and moves.
bool WithSent(const TAnalyzerRow &R) { return R.Kind == akCorrespondent || R.Kind == akOldCorrespondent ||
                                              R.SuggestedKind == akCorrespondent ||
                                              R.SuggestedKind == akOldCorrespondent; }

// Where the window's size and position and the information pane's height
// are kept between runs.
const char16_t *const kPlacementKey = u"\\AnalyzeSenderV1";
const char16_t *const kInfoHeightKey = u"cpInfo_Height";

// The list's column widths as the settings keep them: "220,120,60,200,80".
QString ColumnSetup(const QTreeWidget *L) {
  QStringList w;
  for (int i = 0; i < L->columnCount(); ++i) w << QString::number(L->columnWidth(i));
  return w.join(QLatin1Char(','));
}

// Widths go to the columns by position. A part that is no number or lies outside 1 to 9999 leaves
// its column as it is, and an empty setup keeps the widths the constructor set.
void ApplyColumnSetup(QTreeWidget *L, const QString &Setup) {
  const QStringList w = Setup.split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (int i = 0; i < w.size() && i < L->columnCount(); ++i) {
    bool ok = false;
    const int v = w[i].trimmed().toInt(&ok);
    if (ok && v > 0 && v < 10000) L->setColumnWidth(i, v);
  }
}

// aaCreateFolder is not offered here, so for a row with that action findData gives -1 and the box
// shows its placeholder.
const std::int32_t kChoiceActions[] = {aaSkip,         aaDelete,        aaMoveToFolder, aaMarkAsSpam,
                                       aaMoveToArchive, aaMoveToIgnoreList, aaRecommended};

}  // namespace

// Both references are kept, so the settings and the actions must outlive the window. The widgets
// have to exist before RestoreLayout and FocusItem run at the end, since both use them.
TAnalyzeSender::TAnalyzeSender(TInboxAnalysisSettings &ASettings, IAnalyzerActions &AActions, QWidget *Parent)
    : QDialog(Parent), fSettings(ASettings), fActions(AActions) {
  setWindowTitle(tr("Inbox Analyzer"));
  auto *top = new QVBoxLayout(this);
  auto *split = new QSplitter(Qt::Vertical, this);
  fSplit = split;
  top->addWidget(split, 1);

  auto *listPane = new QWidget(split);
  auto *listLayout = new QVBoxLayout(listPane);
  listLayout->setContentsMargins(0, 0, 0, 0);
  xtvEmails = new QTreeWidget(listPane);
  xtvEmails->setRootIsDecorated(false);
  xtvEmails->setSelectionMode(QAbstractItemView::ExtendedSelection);
  xtvEmails->setToolTip(tr("Analyzed e-mail addresses"));
  xtvEmails->setHeaderLabels({tr("Email address:"), tr("Tag"), tr("Account"), tr("Action"), tr("Message count")});
  const int widths[] = {220, 120, 60, 200, 80};
  for (int i = 0; i < 5; ++i) xtvEmails->setColumnWidth(i, widths[i]);
  listLayout->addWidget(xtvEmails, 1);

  auto *row = new QHBoxLayout();
  row->addWidget(new QLabel(tr("Change action for selected senders:"), listPane));
  cbMsgAction = new QComboBox(listPane);
  // The action number travels as item data, so handlers do not depend on the order of the entries.
  for (std::int32_t a : kChoiceActions) cbMsgAction->addItem(Q(AnalyzeActionChoiceText(a)), a);
  cbMsgAction->setPlaceholderText(QStringLiteral("..."));
  row->addWidget(cbMsgAction, 1);
  bApplaySel = new QPushButton(tr("&Execute for selected"), listPane);
  bDeleteSel = new QPushButton(tr("&Delete selected"), listPane);
  row->addWidget(bApplaySel);
  row->addWidget(bDeleteSel);
  listLayout->addLayout(row);

  // The second child of the splitter, after the list pane: SaveLayout and RestoreLayout rely on
  // index 1 being this pane.
  fInfo = CreateHtmlView(split);

  auto *buttons = new QHBoxLayout();
  bEditIgnoreList = new QPushButton(tr("&Edit ignore list"), this);
  bEditSettings = new QPushButton(tr("&Edit settings"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  buttons->addWidget(bEditIgnoreList);
  buttons->addWidget(bEditSettings);
  buttons->addStretch(1);
  buttons->addWidget(bCancel);
  top->addLayout(buttons);
  // The preferences pages come with the preferences window.
  bEditIgnoreList->setEnabled(false);
  bEditSettings->setEnabled(false);

  connect(xtvEmails, &QTreeWidget::itemSelectionChanged, this, [this] { FocusItem(); });
  // Only a choice the user makes changes the rows.
  connect(cbMsgAction, &QComboBox::activated, this, [this](int I) {
    if (!fChanging) ChangeAction(cbMsgAction->itemData(I).toInt());
  });
  connect(bApplaySel, &QPushButton::clicked, this, [this] { ApplySelected(); });
  connect(bDeleteSel, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { close(); });
  t_SelChecer.setInterval(100);
  connect(&t_SelChecer, &QTimer::timeout, this, [this] {
    const int n = static_cast<int>(xtvEmails->selectedItems().size());
    // The selection signal covers ordinary changes. This compares counts and catches a selection
    // whose size changed without FocusItem having run.
    if (n != FOldSelCount) FocusItem();
    AutoSelectInbox();
  });
  t_SelChecer.start();
  resize(720, 520);
  // Runs after resize, so that a stored size replaces the default 720 by 520 and is not
  // overwritten by it.
  RestoreLayout();
  FocusItem();
}

TAnalyzeSender::~TAnalyzeSender() = default;

void TAnalyzeSender::RestoreLayout() {
  ApplyColumnSetup(xtvEmails, QString::fromStdU16String(AnalyzeSettings().AnalyzSendersXtvSetup));
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::LoadFromRegistry(sized, kPlacementKey, false, [this](void *, bool Loading, TIntegerSaverAbstract &S) {
      // A missing value reads as -1, which the check below and showEvent take as no stored height.
      if (Loading) fInfoHeight = S.ReadIntegerDef(kInfoHeightKey, -1);
    });
  } catch (const std::exception &e) {
    WriteExLog(u"AnalyzeSender", u"RestoreLayout", &e);
  }
  if (fInfoHeight > 0) {
    // The splitter may not have been laid out yet, so the larger of the two heights counts. With
    // 520 and a stored 140, the list gets 380 and the pane 140; the list is never asked to go
    // below 20.
    const int total = std::max(fSplit->height(), height());
    fSplit->setSizes({std::max(20, total - fInfoHeight), fInfoHeight});
  }
}

void TAnalyzeSender::SaveLayout() {
  AnalyzeSettings().AnalyzSendersXtvSetup = ColumnSetup(xtvEmails).toStdU16String();
  const int info = fSplit->sizes().size() > 1 ? fSplit->sizes().at(1) : -1;
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::SaveToRegistry(sized, kPlacementKey, [info](void *, bool Loading, TIntegerSaverAbstract &S) {
      // A pane collapsed to height 0 is not written, so closing in that state does not replace a
      // usable height with zero.
      if (!Loading && info > 0) S.WriteInteger(kInfoHeightKey, info);
    });
  } catch (const std::exception &e) {
    WriteExLog(u"AnalyzeSender", u"SaveLayout", &e);
  }
}

void TAnalyzeSender::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Repeats the split with the splitter's height at showing time. fInfoHeight is set only in
  // RestoreLayout, so a later show event applies that height again, even if the user has moved the
  // handle since.
  if (fInfoHeight > 0 && fSplit->height() > fInfoHeight) fSplit->setSizes({fSplit->height() - fInfoHeight, fInfoHeight});
}

void TAnalyzeSender::changeEvent(QEvent *Event) {
  QDialog::changeEvent(Event);
  // The event also comes when the window loses activation; the second test lets only gaining it
  // through.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) AutoSelectInbox();
}

void TAnalyzeSender::closeEvent(QCloseEvent *Event) {
  // Saving and refreshing happen once, even if another close event arrives. The flag also stops
  // FocusItem from filtering the main list again, which matters because the timer is not stopped
  // by closing.
  if (!IsClosed) {
    IsClosed = true;
    SaveLayout();
    // After executing, the folder tree shows the analyser's new folders.
    if (fApplayWas) {
      // The root is looked up in the account of the folder shown now, whichever accounts the
      // executed rows belonged to. With no folder shown or no such path, nothing is refreshed.
      TMailFolder *cur = MainWindowServices().CurrentFolder();
      if (cur && cur->User)
        if (TMailFolder *root = FindFolderByPath(fSettings.RootFolder, cur->User))
          MainWindowServices().FolderBranchChanged(root);
    }
    SetListFilter(u"");
  }
  QDialog::closeEvent(Event);
}

void TAnalyzeSender::SetListFilter(const std::u16string &Address) {
  // fListFiltered tells "never asked" from "asked with an empty address". Without it a first
  // request with an empty address would equal the initial fListFilter and be dropped.
  if (fListFiltered && Address == fListFilter) return;
  fListFiltered = true;
  fListFilter = Address;
  MainWindowServices().FilterListBySender(Address);
}

// The current item decides first, then a single selected row. Because the timer calls this on
// every tick, the test for Inbox and SentBox is what lets the user stay in either folder; from
// another folder the window switches back to the Inbox.
void TAnalyzeSender::AutoSelectInbox() {
  if (!fSettings.SelectInbox) return;
  TAnalyzerRow *row = RowOf(xtvEmails->currentItem());
  if (!row) {
    const std::vector<TAnalyzerRow *> sel = SelectedRows();
    if (sel.size() == 1) row = sel.front();
  }
  if (!row || !row->Account || !row->Account->Inbox) return;
  TUser *u = row->Account;
  TMailFolder *cur = MainWindowServices().CurrentFolder();
  if (cur && (cur == u->Inbox || cur == u->SentBox)) return;
  MainWindowServices().ShowFolder(u->Inbox);
}

std::u16string TAnalyzeSender::ActionText(const TAnalyzerRow &Row) const {
  std::u16string t = AnalyzeActionName(Row.Action);
  if (Row.Action == aaCreateFolder) t += u" \"" + Row.FolderPath + u"\"";
  if (Row.Action == aaMoveToFolder && Row.ChosenFolder) t += u" \"" + fActions.FolderName(Row.ChosenFolder) + u"\"";
  return t;
}

// Leaves the index role alone, so it can be used again on an item that is already in the list.
void TAnalyzeSender::FillItem(QTreeWidgetItem *Item, const TAnalyzerRow &Row) {
  Item->setText(0, Q(Row.Address));
  Item->setText(1, Q(AnalyzeKindName(Row.Kind)));
  Item->setText(2, Row.Account ? Q(Row.Account->Name()) : QString());
  Item->setText(3, Q(ActionText(Row)));
  Item->setText(4, QString::number(Row.Count()));
}

// The incoming kind and action are kept as the suggestion, which aaRecommended later brings back.
// Row pointers taken before this call are no longer valid after it.
void TAnalyzeSender::SetEmails(std::vector<TAnalyzerRow> ARows) {
  fRows = std::move(ARows);
  for (std::size_t i = 0; i < fRows.size(); ++i) {
    TAnalyzerRow &r = fRows[i];
    r.SuggestedKind = r.Kind;
    r.SuggestedAction = r.Action;
    r.ChosenFolder = nullptr;
    r.Executed = false;
  }
  Refill();
}

TAnalyzerRow *TAnalyzeSender::RowOf(QTreeWidgetItem *Item) {
  if (!Item) return nullptr;
  // An item without the role would read as 0 and stand for the first row, so the role must be set
  // before an item is used.
  const int i = Item->data(0, kRowIndexRole).toInt();
  return i >= 0 && static_cast<std::size_t>(i) < fRows.size() ? &fRows[static_cast<std::size_t>(i)] : nullptr;
}

// Walks the items from the top, so the result follows list order and not the order of clicking.
// The pointers lead into fRows and hold until that vector is changed.
std::vector<TAnalyzerRow *> TAnalyzeSender::SelectedRows() {
  std::vector<TAnalyzerRow *> r;
  for (int i = 0; i < xtvEmails->topLevelItemCount(); ++i) {
    QTreeWidgetItem *item = xtvEmails->topLevelItem(i);
    if (item->isSelected())
      if (TAnalyzerRow *row = RowOf(item)) r.push_back(row);
  }
  return r;
}

void TAnalyzeSender::FocusItem() {
  const std::vector<TAnalyzerRow *> sel = SelectedRows();
  FOldSelCount = static_cast<int>(sel.size());
  fChanging = true;
  int index = -1;
  if (!sel.empty()) {
    const std::int32_t a = sel.front()->Action;
    // Rows with the same action show it in the box; if they differ, the index stays -1 and the
    // placeholder appears.
    const bool same = std::all_of(sel.begin(), sel.end(), [a](TAnalyzerRow *r) { return r->Action == a; });
    if (same) index = cbMsgAction->findData(a);
  }
  cbMsgAction->setCurrentIndex(index);
  fChanging = false;
  for (QWidget *w : {static_cast<QWidget *>(cbMsgAction), static_cast<QWidget *>(bApplaySel),
                     static_cast<QWidget *>(bDeleteSel)})
    w->setEnabled(!sel.empty());
  bApplaySel->setText(sel.size() == 1 ? tr("&Execute action") : tr("&Execute for selected"));
  fInfo->SetHtml(InfoPage(sel.size() == 1 ? sel.front() : nullptr));
  // One row: the main window's list shows only that address's messages.
  std::u16string address;
  if (sel.size() == 1) {
    address = sel.front()->Address;
    if (!address.empty() && address.front() == u'*') address.erase(0, 1);
  }
  // With no row or several, the filter is emptied, but only if one was asked for before. Until the
  // first single choice the main list is left alone.
  if (!IsClosed && (sel.size() == 1 || fListFiltered)) SetListFilter(address);
}

std::u16string TAnalyzeSender::InfoPage(const TAnalyzerRow *Row) const {
  std::u16string body;
  if (!Row) {
    body = u"Please select the _object_ for analysis";
  } else {
    const std::u16string account = Row->Account ? Row->Account->Name() : std::u16string();
    // The inner call puts the account into the first %s, the outer one the sender into the second.
    body = ReplaceFirst(ReplaceFirst(u"Messages have been sent to your address <b>%s</b> from <b>%s</b>", u"%s",
                                     Escape(account)),
                        u"%s", Escape(Row->Address));
    // Uses the suggested kind, since Kind may by now say akUserDefined, which is not what the
    // analysis found.
    body += ReplaceFirst(ReplaceFirst(u", after analyzing <b>%d</b> messages it can be assumed that they are "
                                      u"<b>%s</b>.<br>",
                                      u"%d", QString::number(Row->Count()).toStdU16String()),
                         u"%s", Escape(AnalyzeKindPaneText(Row->SuggestedKind)));
    body += Row->Kind == akUserDefined ? u"<b color=red>You decided:</b> " : u"<b>We suggest: </b> ";
    std::u16string folder;
    if (Row->Action == aaCreateFolder) folder = Row->FolderPath;
    if (Row->Action == aaMoveToFolder && Row->ChosenFolder) folder = fActions.FolderName(Row->ChosenFolder);
    // Stands in when neither folder action supplied a name; ReplaceFirst drops it if the
    // description has no %s.
    if (folder.empty()) folder = u"unknown";
    body += ReplaceFirst(AnalyzeActionDescription(Row->Action), u"%s", Escape(folder));
  }
  std::u16string page = u"<html><head><meta charset=\"us-ascii\"></head><body>" + body + u"</body></html>";
  // The page is written in ASCII: every other character as a reference.
  std::u16string out;
  for (char16_t c : page) {
    // ö, number 246, becomes "&#246;". The markup and the references from Escape are ASCII already
    // and pass through as they are.
    if (c > 127)
      out += u"&#" + QString::number(c).toStdU16String() + u";";
    else
      out += c;
  }
  return out;
}

void TAnalyzeSender::ChangeAction(std::int32_t AAction) {
  std::vector<TAnalyzerRow *> sel = SelectedRows();
  if (sel.empty()) return;
  void *folder = nullptr;
  if (AAction == aaMoveToFolder) {
    // One folder is asked for on behalf of the whole selection. Cancelling returns before a row
    // has been touched.
    folder = fActions.ChooseFolder(*sel.front());
    if (!folder) return;
  }
  for (TAnalyzerRow *r : sel) {
    const std::int32_t a = AAction == aaRecommended ? r->SuggestedAction : AAction;
    // An unchanged row keeps its kind. Moving to a different folder counts as a change even though
    // the action stays the same.
    if (a == r->Action && (a != aaMoveToFolder || folder == r->ChosenFolder)) continue;
    r->Action = a;
    if (a == aaMoveToFolder) r->ChosenFolder = folder;
    // Picking the suggested action by hand also restores the suggested kind. A newsletter set to
    // skip becomes user-defined, and is a newsletter again once its first action returns.
    r->Kind = a == r->SuggestedAction ? r->SuggestedKind : akUserDefined;
  }
  // The items are refilled in place because Refill would clear them and lose the selection.
  for (int i = 0; i < xtvEmails->topLevelItemCount(); ++i)
    if (TAnalyzerRow *r = RowOf(xtvEmails->topLevelItem(i))) FillItem(xtvEmails->topLevelItem(i), *r);
  FocusItem();
}

// Returns false when the target folder is not available, which ends the run in ApplySelected.
// R.Executed, not the return value, decides whether the row leaves the list.
bool TAnalyzeSender::Execute(TAnalyzerRow &R, std::vector<TUser *> &Changed) {
  // Enters the account once however many of its rows change filters, so its filters are written
  // once per run.
  auto changed = [&] {
    if (std::find(Changed.begin(), Changed.end(), R.Account) == Changed.end()) Changed.push_back(R.Account);
  };
  const std::u16string address = R.Address;
  switch (R.Action) {
    case aaSkip: break;
    case aaDelete: fActions.DeleteMessages(R, WithSent(R)); break;
    case aaCreateFolder:
    case aaMoveToFolder: {
      // Stays false for a folder the user chose, so only a folder found at the suggested path gets
      // SetAnalyzerView, and then only for correspondents.
      bool existed = false;
      void *folder = nullptr;
      if (R.Action == aaCreateFolder) {
        folder = fActions.FindOrCreateFolder(R.Account, R.FolderPath, existed);
        if (!folder) {
          fActions.Warning(u"Cannot create folder " + R.FolderPath);
          return false;
        }
      } else {
        folder = R.ChosenFolder;
        if (!folder) {
          fActions.Warning(u"Cannot find folder");
          return false;
        }
      }
      fActions.CreateMoveFilter(R, false, folder, u"Analyze move " + address, false);
      if (WithSent(R)) {
        fActions.CreateMoveFilter(R, true, folder, u"Analyze move " + address, false);
        if (existed) fActions.SetAnalyzerView(folder);
      }
      if (fSettings.MoveExisting) fActions.MoveMessages(R, folder, WithSent(R));
      changed();
      break;
    }
    case aaMarkAsSpam: {
      bool existed = false;
      void *folder = fActions.FindOrCreateFolder(R.Account, fSettings.SpamFolder, existed);
      if (!folder) {
        fActions.Warning(u"Cannot create folder " + fSettings.SpamFolder);
        return false;
      }
      fActions.CreateMoveFilter(R, false, folder, u"Analyze spam " + address, true);
      // As the description says: the collected messages go to the spam folder too.
      if (fSettings.MoveExisting) fActions.MoveMessages(R, folder, false);
      changed();
      break;
    }
    case aaMoveToArchive: {
      bool existed = false;
      void *folder = fActions.FindOrCreateFolder(R.Account, fSettings.ArchiveFolder, existed);
      if (!folder) {
        fActions.Warning(u"Cannot create folder " + fSettings.ArchiveFolder);
        return false;
      }
      // Archiving makes no filter, so the account is not entered as changed, and the messages move
      // whatever MoveExisting says.
      fActions.MoveMessages(R, folder, WithSent(R));
      break;
    }
    // fSettings is a reference, so the owner's ignore list changes at once.
    case aaMoveToIgnoreList: fSettings.IgnoreList = AddToIgnoreList(fSettings.IgnoreList, address); break;
    // An action not listed above leaves the row unmarked and in the list, while the run goes on.
    default: return true;
  }
  R.Executed = true;
  return true;
}

void TAnalyzeSender::ApplySelected() {
  std::vector<TUser *> changedUsers;
  for (TAnalyzerRow *r : SelectedRows()) {
    // Stopping here skips only the remaining rows: those already done still get their filters
    // written and leave the list.
    if (!Execute(*r, changedUsers)) break;
    if (r->Executed) fApplayWas = true;
  }
  for (TUser *u : changedUsers) fActions.WriteFilters(u);
  RemoveDone();
}

void TAnalyzeSender::DeleteSelected() {
  // Borrows the Executed mark without calling Execute, so messages, filters and fApplayWas stay
  // untouched.
  for (TAnalyzerRow *r : SelectedRows()) r->Executed = true;
  RemoveDone();
}

void TAnalyzeSender::RemoveDone() {
  // Erasing shifts the later rows: with row 1 of three done, old row 2 becomes row 1. The indices
  // in the items are then stale, so Refill has to follow.
  fRows.erase(std::remove_if(fRows.begin(), fRows.end(), [](const TAnalyzerRow &r) { return r.Executed; }),
              fRows.end());
  Refill();
}

void TAnalyzeSender::Refill() {
  xtvEmails->clear();
  for (std::size_t i = 0; i < fRows.size(); ++i) {
    auto *item = new QTreeWidgetItem(xtvEmails);
    item->setData(0, kRowIndexRole, static_cast<int>(i));
    FillItem(item, fRows[i]);
  }
  // The new items are unselected; this brings the buttons, the pane and the list filter in line
  // with that.
  FocusItem();
}
