/*
 * Runs the window in which a user lists, subscribes, creates, renames and deletes an account's
 * IMAP folders and picks how much of each to download. Server work goes out as tasks on the
 * account's online task, sharing one updater that collects their reports under a lock and hands
 * results back as jobs, run by the window's timer on the main thread. A finished listing replaces
 * MainRoot, and the rows are rebuilt from it. Subscription and download edits change only the
 * nodes until ApplyChanges. fRows points into MainRoot, so rows must be forgotten before nodes are
 * deleted.
 */
#include "imap/ui/imap_folder_manager.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "imap/imap_folder_list.h"
#include "imap/imap_folder_ops.h"
#include "imap/imap_hierarchy.h"
#include "imap/imap_ui_hooks.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/mail_tasks.h"
#include "msgformat/imap_utf7.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Folder values the window reads and writes.
constexpr std::int32_t kFolderDelimiter = 255;
constexpr std::int32_t kFolderNoSelect = 247;
constexpr std::int32_t kFolderSizeText = 9;
constexpr std::int32_t kFolderModes[3] = {1000000, 1000001, 1000002};  // source, unread, read
constexpr std::int32_t kAccountUnreadMode = 1000001, kAccountReadMode = 1000002;

// Own message texts of the name checks.
constexpr std::int32_t kMsgEmptyName = 5440, kMsgDelimiterInName = 5441, kMsgControlInName = 5442;

// The columns, in order, by value.
constexpr std::int32_t kColumns[] = {fmgrv::NameColumn, fmgrv::Subscribed, fmgrv::Source,   fmgrv::UnreadMode,
                                     fmgrv::ReadMode,   fmgrv::CacheSize,  fmgrv::CacheFiles};
// One width for each entry of kColumns, in the same order. The constructor adds a column per
// width, and the column's index then picks the entry in kColumns for its header, so the two arrays
// must grow together, along with the bound of 7 used where cells are read.
constexpr int kColumnWidths[] = {150, 30, 90, 100, 100, 100, 150};
// The position of Subscribed in kColumns. Click and drawing code compare with it, so moving that
// column means changing this too.
constexpr int kSubscriptionColumn = 1;

// A column value without a case gets a plain numbered title, so 42 would read "Column #42".
std::u16string ColumnHeader(std::int32_t Col) {
  switch (Col) {
    case fmgrv::NameColumn: return GetLngString(3325);
    case fmgrv::Flagged: return GetLngString(3323);
    case fmgrv::Subscribed: return GetLngString(3324);
    case fmgrv::Source: return GetLngString(3418);
    case fmgrv::ReadMode: return GetLngString(3420);
    case fmgrv::UnreadMode: return GetLngString(3419);
    case fmgrv::CacheFiles: return GetLngString(3274);
    case fmgrv::CacheSize: return GetLngString(3283);
    default: return FormatW(u"Column #%d", {Col});
  }
}

// Modes 1 and 2 have texts of their own; 0 and any other number take the default text, so an odd
// stored value still shows something.
std::u16string ModeText(std::int32_t M) {
  switch (M) {
    case 1: return GetLngString(3425);
    case 2: return GetLngString(3426);
    default: return GetLngString(3424);
  }
}

// The values match the tags of the download menu: 1 is own settings, 2 is sub-tree settings, and
// anything else reads as the default.
std::u16string SourceText(std::int32_t S) {
  switch (S) {
    case 1: return GetLngString(3421);
    case 2: return GetLngString(3422);
    default: return GetLngString(3423);
  }
}

// True for the node class that stands for an IMAP folder; renaming, deleting and subscribing skip
// any other node.
bool IsBasic(THierarchyItem *N) { return dynamic_cast<TImapFolderHBasicItem *>(N) != nullptr; }

// The local folder that TreeListed tied to this node by name, or null when there is none.
TMailFolder *LinkedFolder(THierarchyItem *N) { return static_cast<TMailFolder *>(N->GetPtr(hierv::LinkedFolder)); }

// The delimiter stored on the node wins; the tree's separator, kept as UTF-8, fills in when none
// was stored. The result can still be empty.
std::u16string NodeDelimiter(THierarchyItem *N) {
  std::u16string d = N->GetWStr(hierv::Delimiter);
  if (d.empty()) d = Utf8ToUtf16(N->Separator());
  return d;
}

// Cuts spaces and tabs at both ends and leaves those inside: "  A B " becomes "A B". A string of
// nothing else comes out empty, as b stops at e.
std::u16string Trimmed(const std::u16string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && (S[b] == u' ' || S[b] == u'\t')) ++b;
  while (e > b && (S[e - 1] == u' ' || S[e - 1] == u'\t')) --e;
  return S.substr(b, e - b);
}

// Changes only A to Z, which is enough for the inbox test: IMAP treats the name INBOX as
// case-insensitive.
std::u16string LowerAscii(std::u16string S) {
  for (char16_t &c : S)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return S;
}

// Whether the node or a node below it is subscribed; sets each node's 11209.
bool MarkSubscribedBelow(THierarchyItem *N, int Depth) {
  // The children are all visited even after a hit, because each needs its own flag set. The depth
  // limit ends the descent in an over-deep tree.
  bool below = false;
  if (Depth <= kMaxImapHierarchyDepth)
    for (int i = 0; i < N->Count(); ++i)
      if (MarkSubscribedBelow(N->GetIdxItem(i), Depth + 1)) below = true;
  // The flag covers descendants only, while the return value includes the node itself. For A
  // holding a subscribed A/B, A gets true and A/B gets false, and both calls return true; the
  // "Subscribed only" tab can so keep A as the path to its child.
  N->SetBool(fmgrv::SubscribedBelow, below);
  return below || N->GetBool(fmgrv::Subscribed);
}

// Visits a folder before its sub-folders. A null folder or one deeper than the limit ends that
// branch, so the recursion stays bounded.
void WalkFolders(TMailFolder *F, int Depth, const std::function<void(TMailFolder *)> &Proc) {
  if (!F || Depth > kMaxImapHierarchyDepth) return;
  Proc(F);
  TMailFolders &subs = F->GetFolderList();
  for (int i = 0; i < subs.Count(); ++i) WalkFolders(subs.Folders(i), Depth + 1, Proc);
}

// Holds one use of a shared tree for as long as a job needs it.
std::shared_ptr<THierarchyRootList> HoldTree(THierarchyRootList *T) {
  if (!T) return {};
  // The deleter gives back the use taken here, so the tree lives until the last copy of the
  // pointer is gone, including a copy inside a queued job that is thrown away without running.
  T->IncUse();
  return std::shared_ptr<THierarchyRootList>(T, [](THierarchyRootList *P) { P->DecUse(); });
}

// The starting value of the RunDialog member, which CreateNewFolder and RenameFolder call in place
// of exec.
bool RunDialogModal(QDialog &D) { return D.exec() == QDialog::Accepted; }

}  // namespace

// The folder list's columns: the data index of a column is its position;
// the texts and colours come from the window's rows, the subscription
// column draws the row's mark as a check image.
class TFolderColumns : public TXTVColumns {
public:
  explicit TFolderColumns(const TImapNewFolderManager &AWindow) : fWindow(AWindow) { UseGetTextEx = true; }
  std::u16string GetColumnName(std::int32_t AIndex) override {
    return AIndex >= 0 && AIndex < static_cast<std::int32_t>(std::size(kColumns)) ? ColumnHeader(kColumns[AIndex])
                                                                                    : std::u16string();
  }
  TXTVColumnFlags GetColumnFlags(std::int32_t AIndex) override {
    return AIndex == kSubscriptionColumn ? xtcImage | xtcCentre : xtcText;
  }
  // Data without a row, or an index outside the seven columns, gives empty text. Color is written
  // only when the row asks for something other than clWindowText; otherwise the colour passed in
  // by the caller stays.
  void GetItemTextEx(std::int32_t, TObject *AData, std::u16string &Text, TColor &Color, std::int32_t AIndex) override {
    const TImapNewFolderManager::TFolderRow *row = RowOf(AData);
    Text = row && AIndex >= 0 && AIndex < 7 ? row->Text[AIndex] : std::u16string();
    if (row && AIndex >= 0 && AIndex < 7 && row->Color[AIndex] != clWindowText) Color = row->Color[AIndex];
  }
  void DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R, TCanvas &Canvas,
                      std::int32_t) override {
    if (const TImapNewFolderManager::TFolderRow *row = RowOf(AData)) DrawCheckImage(Canvas, R, row->Subscribed, true);
  }
  // A click on the subscription mark counts on any row.
  bool CanItemClick(std::int32_t, std::int32_t AIndex, TShiftState, int, int) override {
    return AIndex == kSubscriptionColumn;
  }

private:
  const TImapNewFolderManager &fWindow;
  // Rows are keyed by node, so the cast has to give back the pointer AddRow stored. Data that is
  // no node casts to null, which has no row.
  const TImapNewFolderManager::TFolderRow *RowOf(TObject *AData) const {
    auto it = fWindow.fRows.find(dynamic_cast<THierarchyItem *>(AData));
    return it == fWindow.fRows.end() ? nullptr : &it->second;
  }
};

// Returns the message to show, or an empty string when no check objects. The order is blank after
// trimming, holding the delimiter, then holding a control character or DEL. With delimiter "/" the
// name "Work/Old" is refused, while an empty delimiter skips that test. The control check sees the
// untrimmed name, so a tab at its end is refused although the callers trim later.
std::u16string CheckTypedFolderName(const std::u16string &AName, const std::u16string &ADelimiter) {
  if (Trimmed(AName).empty()) return GetLngString(kMsgEmptyName);
  if (!ADelimiter.empty() && AName.find(ADelimiter) != std::u16string::npos)
    return FormatW(GetLngString(kMsgDelimiterInName), {ADelimiter});
  for (char16_t c : AName)
    if (c < u' ' || c == 0x7F) return GetLngString(kMsgControlInName);
  return {};
}

// Finds the download mode in force by walking up from the node. The nearest node with source 2
// supplies its mode to everything below it; source 1 counts only on the node asked about; if
// nothing decides, the account's mode is used. With A at source 2 and mode 2, a child A/B at
// source 0 gets 2. With A at source 1 instead, the child falls through to the account.
std::int32_t EffectiveDownloadMode(THierarchyItem *Node, bool Unread) {
  if (!Node) return 0;
  TUser *acc = nullptr;
  // The linked folder's account comes first. A node without a linked folder relies on the Account
  // pointer that FillTree and AddRow set; with neither, the answer is 0.
  if (TMailFolder *F = LinkedFolder(Node)) acc = F->User;
  if (!acc) acc = static_cast<TUser *>(Node->GetPtr(fmgrv::Account));
  if (!acc) return 0;
  const std::int32_t own = Unread ? fmgrv::UnreadMode : fmgrv::ReadMode;
  int depth = 0;
  for (THierarchyItem *n = Node; n && IsBasic(n) && depth <= kMaxImapHierarchyDepth; n = n->Parent(), ++depth) {
    const std::int32_t src = n->GetInt(fmgrv::Source);
    if (src == 2 || (src == 1 && n == Node)) return n->GetInt(own);
  }
  return acc->GetInt(Unread ? kAccountUnreadMode : kAccountReadMode);
}

// ---- TImapFldMgrTaskUpdater

TImapFldMgrTaskUpdater::TImapFldMgrTaskUpdater(TImapNewFolderManager *AManager) : fManager(AManager) {}

TImapFldMgrTaskUpdater::~TImapFldMgrTaskUpdater() {
  SetTree(fOldTree, nullptr);
  SetTree(fNewTree, nullptr);
}

// The new tree is taken before the old one is released, so setting the same tree again cannot
// destroy it in between. Callers hold fLock, apart from the destructor.
void TImapFldMgrTaskUpdater::SetTree(THierarchyRootList *&Slot, THierarchyRootList *ATree) {
  if (ATree) ATree->IncUse();
  THierarchyRootList *old = Slot;
  Slot = ATree;
  if (old) old->DecUse();
}

// Called as the window closes. Tasks may still report to this updater afterwards; with fManager
// null, Queue drops their jobs, and the jobs already waiting go too.
void TImapFldMgrTaskUpdater::Detach() {
  std::lock_guard<std::mutex> g(fLock);
  fManager = nullptr;
  fQTasks.clear();
}

// On the main thread the job runs at once; from any other thread it waits in fQTasks for the
// window's timer. The direct run happens after the lock is released, since a job can start new
// work that reports back here and takes the same lock.
void TImapFldMgrTaskUpdater::Queue(TJob AJob) {
  QPointer<TImapNewFolderManager> m;
  {
    std::lock_guard<std::mutex> g(fLock);
    if (!fManager) return;
    if (!IsMainThread()) {
      fQTasks.push_back(std::move(AJob));
      return;
    }
    m = fManager;
  }
  if (m) AJob(*m);
}

// Takes the whole list under the lock, so the jobs themselves run without it, and a job added
// meanwhile waits for the next tick.
std::vector<TImapFldMgrTaskUpdater::TJob> TImapFldMgrTaskUpdater::TakeJobs() {
  std::lock_guard<std::mutex> g(fLock);
  return std::exchange(fQTasks, {});
}

// Hands out each new text once. On false AText is left as it was.
bool TImapFldMgrTaskUpdater::TakeStatus(std::u16string &AText) {
  std::lock_guard<std::mutex> g(fLock);
  if (!fStatusStrChanged) return false;
  fStatusStrChanged = false;
  AText = fStatusStr;
  return true;
}

// Must be called before the rename task is queued, because UpdatePtr uses these names as soon as
// the new tree is reported. ARenSub holds names relative to the renamed folder. Trees from an
// earlier operation are dropped so they cannot be taken for this one's result.
void TImapFldMgrTaskUpdater::PrepareRename(std::u16string AOldName, std::u16string ANewName,
                                           std::vector<std::u16string> ARenSub) {
  std::lock_guard<std::mutex> g(fLock);
  fOldName = std::move(AOldName);
  fNewName = std::move(ANewName);
  fRenSub = std::move(ARenSub);
  fHaveRenSub = true;
  SetTree(fOldTree, nullptr);
  SetTree(fNewTree, nullptr);
}

// Both results are cleared ahead of the task, so a delete that fails before reporting anything
// leaves fDeletedOK false and the window keeps its node.
void TImapFldMgrTaskUpdater::PrepareDelete(std::u16string AName) {
  std::lock_guard<std::mutex> g(fLock);
  fOldName = std::move(AName);
  fDeletedOK = fAllDeleted = false;
  SetTree(fOldTree, nullptr);
  SetTree(fNewTree, nullptr);
}

void TImapFldMgrTaskUpdater::ClearNoSubscribe() {
  std::lock_guard<std::mutex> g(fLock);
  fNoSubscribe.clear();
}

void TImapFldMgrTaskUpdater::UpdateInt(TObject *, std::int32_t AIndex, std::int64_t AValue) {
  switch (AIndex) {
    case listv::FolderCount:
    case listv::SubscribedCount: fNumFolders = static_cast<std::int32_t>(AValue); break;
    case listv::Stage:
      fTaskStatus = static_cast<std::int32_t>(AValue);
      // Stage 100 keeps the last count for its closing text; any other stage counts from 0 again.
      if (AValue != 100) fNumFolders = 0;
      break;
    default: {
      std::lock_guard<std::mutex> g(fLock);
      if (AIndex == opsv::NameGone) fAllDeleted = AValue != 0;
      if (AIndex == opsv::Deleted) fDeletedOK = AValue != 0;
      if (AIndex == opsv::Subscribed) fSubscribed = AValue != 0;
      break;
    }
  }
}

// Texts are only stored here. The window picks up the status on its next tick, while the folder
// name and delimiter wait for TaskFinished.
void TImapFldMgrTaskUpdater::UpdateStr(TObject *, std::int32_t AIndex, const std::u16string &AValue) {
  std::lock_guard<std::mutex> g(fLock);
  if (AIndex == listv::StatusText) {
    fStatusStr = AValue;
    fStatusStrChanged = true;
  } else if (AIndex == hierv::FullName) {
    fFolderName = AValue;
  } else if (AIndex == hierv::Delimiter) {
    fFolderSeparator = AValue;
  }
}

// SetTree takes a use of the reported tree, so it stays valid after the task lets go of it. When A
// is renamed to B and A/x was subscribed, fRenSub holds "x" and the node B/x gets WasSubscribed; a
// relative name not found in the new tree is passed over.
void TImapFldMgrTaskUpdater::UpdatePtr(TObject *, std::int32_t AIndex, void *AValue) {
  std::lock_guard<std::mutex> g(fLock);
  auto *tree = static_cast<THierarchyRootList *>(AValue);
  if (AIndex == opsv::OldTree) {
    SetTree(fOldTree, tree);
  } else if (AIndex == opsv::NewTree) {
    SetTree(fNewTree, tree);
    // The names that were subscribed below the old name are marked in the
    // new tree, for the rename task to subscribe them again.
    if (fHaveRenSub && fNewTree)
      if (THierarchyItem *top = fNewTree->FindItem(fNewName))
        for (const std::u16string &rel : fRenSub)
          if (THierarchyItem *n = top->FindItem(rel)) n->SetBool(fmgrv::WasSubscribed, true);
  }
}

// Refused subscriptions are gathered, up to 1000 of them, for one box when the task ends, while
// any other error gets a box of its own. Either way the text also goes to the status line.
void TImapFldMgrTaskUpdater::PostError(TObject *ATask, std::int32_t ACode, const std::u16string &AError) {
  TTaskUpdater::PostError(ATask, ACode, AError);
  // Line breaks become spaces because the status line is a single line; the box gets the text as
  // it came.
  std::u16string line = AError;
  for (char16_t &c : line)
    if (c == u'\r' || c == u'\n') c = u' ';
  std::lock_guard<std::mutex> g(fLock);
  // Kept for TaskFinished: a failed listing may be incomplete, and ApplyChanges must then leave
  // unlisted local folders alone.
  if (dynamic_cast<TImapListFoldersTask *>(ATask)) fListFailed = true;
  if (ACode == listv::SubscribeError) {
    if (fNoSubscribe.size() < 1000) fNoSubscribe.push_back(AError);
  } else if (fManager) {
    QPointer<TImapNewFolderManager> m = fManager;
    // The box is queued, not opened here, because this call may come from another thread and holds
    // fLock. The QPointer is tested when the event runs, as the window may be gone by then.
    QMetaObject::invokeMethod(
        fManager.data(),
        [m, AError] {
          if (m) m->ShowError(AError);
        },
        Qt::QueuedConnection);
  }
  fStatusStr = line;
  fStatusStrChanged = true;
}

void TImapFldMgrTaskUpdater::TaskStarted(TObject *ATask) {
  TTaskUpdater::TaskStarted(ATask);
  fTaskCount.fetch_add(1);
  // A listing gets a fresh root to fill, and the flag is cleared first so that an earlier failed
  // run does not mark this one as failed.
  if (auto *T = dynamic_cast<TImapListFoldersTask *>(ATask)) {
    {
      std::lock_guard<std::mutex> g(fLock);
      fListFailed = false;
    }
    T->SetTree(std::make_unique<TImapFolderHRootItem>(), true);
  }
}

// Turns what the reports left behind into a job for the window, chosen by the kind of task. The
// values are copied or moved out under the lock first, because the job may run later, when the
// next task could already have overwritten the fields.
void TImapFldMgrTaskUpdater::TaskFinished(TObject *ATask) {
  TTaskUpdater::TaskFinished(ATask);
  fTaskCount.fetch_sub(1);
  if (dynamic_cast<TImapSubscribeFoldersTask *>(ATask)) {
    std::vector<std::u16string> refused;
    {
      std::lock_guard<std::mutex> g(fLock);
      refused = std::exchange(fNoSubscribe, {});
    }
    if (!refused.empty()) Queue([refused](TImapNewFolderManager &M) { M.ShowNoSubscribe(refused); });
  } else if (auto *L = dynamic_cast<TImapListFoldersTask *>(ATask)) {
    // The tree has a single owner, and a lambda holding it directly could not be copied. The
    // shared box makes the job copyable, and the job moves the tree out when it runs.
    auto box = std::make_shared<std::unique_ptr<TImapFolderHRootItem>>(L->TakeTree());
    bool failed;
    {
      std::lock_guard<std::mutex> g(fLock);
      failed = fListFailed;
    }
    // A root prefix under which the server lists nothing: list from the top.
    const bool again = !L->Root().empty() && (!*box || (*box)->Count() == 0);
    // The second listing has an empty root, for which again is false, so an account without
    // folders is listed at most once more.
    Queue([box, failed, again](TImapNewFolderManager &M) {
      if (*box) M.TreeListed(std::move(*box), failed);
      if (again) M.ListFolders(std::u16string());
    });
  } else if (dynamic_cast<TImapDeleteFolderCmdTask *>(ATask)) {
    std::shared_ptr<THierarchyRootList> rest;
    std::u16string name;
    bool ok, all;
    {
      std::lock_guard<std::mutex> g(fLock);
      // HoldTree takes a use of its own, so a later Prepare call may drop fOldTree while this job
      // still waits.
      rest = HoldTree(fOldTree);
      name = fOldName;
      ok = fDeletedOK;
      all = fAllDeleted;
    }
    Queue([rest, name, ok, all](TImapNewFolderManager &M) {
      // Balances the FolderOpChanged(1) made when the task was queued. It runs after a failed
      // delete too, or the folder commands would stay disabled.
      M.FolderOpChanged(-1);
      if (ok) M.FolderDeleted(name, rest.get(), all);
    });
  } else if (dynamic_cast<TImapRenameFolderCmdTask *>(ATask)) {
    std::shared_ptr<THierarchyRootList> oldTree, newTree;
    std::u16string name;
    {
      std::lock_guard<std::mutex> g(fLock);
      oldTree = HoldTree(fOldTree);
      newTree = HoldTree(fNewTree);
      name = fOldName;
      // Ends this rename: the relative names are forgotten and the updater's trees released, while
      // the job keeps its own uses of them.
      fHaveRenSub = false;
      fRenSub.clear();
      SetTree(fOldTree, nullptr);
      SetTree(fNewTree, nullptr);
    }
    Queue([oldTree, newTree, name](TImapNewFolderManager &M) {
      M.FolderOpChanged(-1);
      if (newTree) M.FolderRenamed(oldTree.get(), newTree.get(), name);
    });
  } else if (dynamic_cast<TImapCreateFolderTask *>(ATask)) {
    std::u16string name, sep;
    bool sub;
    {
      std::lock_guard<std::mutex> g(fLock);
      // Exchanged rather than copied, so a create that fails after a good one leaves an empty
      // name, which FolderCreated ignores, and does not show the earlier folder again.
      name = std::exchange(fFolderName, {});
      sep = std::exchange(fFolderSeparator, {});
      sub = fSubscribed;
    }
    Queue([name, sep, sub](TImapNewFolderManager &M) {
      M.FolderOpChanged(-1);
      M.FolderCreated(name, sep, sub);
    });
  }
}

// ---- Dialogs

namespace {
// The dialogs' OK (the default) and Cancel buttons, right-aligned in a row.
QHBoxLayout *OkCancelRow(QDialog *D, QPushButton *&OK, QPushButton *&Cancel) {
  auto *row = new QHBoxLayout;
  OK = new QPushButton(QStringLiteral("&OK"), D);
  OK->setDefault(true);
  Cancel = new QPushButton(QStringLiteral("Cancel"), D);
  row->addStretch();
  row->addWidget(OK);
  row->addWidget(Cancel);
  return row;
}
}  // namespace

TNewImapFld::TNewImapFld(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Create an IMAP folder"));
  // CreateNewFolder keeps this dialog on its stack and reads the fields after it closes, so
  // closing must not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto *L = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  auto *lb = new QLabel(QStringLiteral("&Name:"), this);
  eName = new QLineEdit(this);
  eName->setMaxLength(1000);
  lb->setBuddy(eName);
  row->addWidget(lb);
  row->addWidget(eName);
  L->addLayout(row);
  rbRoot = new QRadioButton(QStringLiteral("Create at the root level"), this);
  rbSub = new QRadioButton(QStringLiteral("Create as a sub-folder of"), this);
  rbRoot->setChecked(true);
  cbParent = new QComboBox(this);
  cbParent->setEditable(true);
  cbParent->setEnabled(false);
  cbSubscribe = new QCheckBox(QStringLiteral("Subscribe to this folder "), this);
  L->addWidget(rbRoot);
  L->addWidget(rbSub);
  L->addWidget(cbParent);
  L->addWidget(cbSubscribe);
  L->addLayout(OkCancelRow(this, bOK, bCancel));
  // The parent box can be used only while the sub-folder choice is on. It starts disabled because
  // the root choice is the one checked at first.
  connect(rbSub, &QRadioButton::toggled, cbParent, &QWidget::setEnabled);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// A failed check shows its message and returns before QDialog::accept, so the dialog stays open
// with the text as typed. A parent may be a whole path, so delimiters are allowed there and only
// blank text and control characters are refused.
void TNewImapFld::accept() {
  const std::u16string err =
      CheckTypedFolderName(eName->text().toStdU16String(), DelimiterOfChoice ? DelimiterOfChoice() : u"");
  if (!err.empty()) {
    ErrorBox(err);
    return;
  }
  if (rbSub->isChecked()) {
    const std::u16string parent = cbParent->currentText().toStdU16String();
    if (Trimmed(parent).empty()) {
      ErrorBox(GetLngString(kMsgEmptyName));
      return;
    }
    for (char16_t c : parent)
      if (c < u' ' || c == 0x7F) {
        ErrorBox(GetLngString(kMsgControlInName));
        return;
      }
  }
  QDialog::accept();
}

TImapFldRenamer::TImapFldRenamer(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Rename/Move IMAP Folder"));
  auto *L = new QFormLayout(this);
  eName = new QLineEdit(this);
  eName->setMaxLength(1000);
  cbParent = new QComboBox(this);
  L->addRow(QStringLiteral("&Name:"), eName);
  L->addRow(QStringLiteral("&Parent folder:"), cbParent);
  L->addRow(OkCancelRow(this, bOK, bCancel));
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The parent comes from a fixed list here, so only the name needs checking. The delimiter is asked
// for at this moment because it depends on the parent now chosen.
void TImapFldRenamer::accept() {
  const std::u16string err =
      CheckTypedFolderName(eName->text().toStdU16String(), DelimiterOfChoice ? DelimiterOfChoice() : u"");
  if (!err.empty()) {
    ErrorBox(err);
    return;
  }
  QDialog::accept();
}

// ---- TImapNewFolderManager

TImapNewFolderManager::TImapNewFolderManager() : QWidget(nullptr, Qt::Window), RunDialog(RunDialogModal) {
  // Closing deletes the window, so it has to be created with new, and a holder of its pointer
  // learns through OnCloseForm when to let go.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Manage IMAP Folders"));
  resize(820, 460);
  auto *main = new QVBoxLayout(this);
  auto *body = new QHBoxLayout;
  auto *left = new QVBoxLayout;
  Tabs = new QTabBar(this);
  Tabs->addTab(QStringLiteral("All"));
  Tabs->addTab(QStringLiteral("Subscribed only"));
  xtFolders = new TXTreeView(this);
  xtFolders->SetColumns(std::make_unique<TFolderColumns>(*this));
  xtFolders->Core().SetShowHeader(true);
  // Header clicks must not sort the rows; FillTree and AddRow order each branch through
  // SortBranch.
  xtFolders->Core().SetOptions(xtFolders->Core().Options() & ~(xtoHeaderClickSort | xtoMultiSort));
  for (int i = 0; i < static_cast<int>(std::size(kColumnWidths)); ++i) xtFolders->Columns().Add(i, kColumnWidths[i]);
  xtFolders->setContextMenuPolicy(Qt::CustomContextMenu);
  // Lets eventFilter see the keys before the tree control handles them.
  xtFolders->installEventFilter(this);
  left->addWidget(Tabs);
  left->addWidget(xtFolders);
  body->addLayout(left, 1);

  pnButtons = new QWidget(this);
  auto *pl = new QVBoxLayout(pnButtons);
  pl->setContentsMargins(0, 0, 0, 0);
  bNew = new QPushButton(QStringLiteral("&New"), pnButtons);
  bRename = new QPushButton(QStringLiteral("&Rename"), pnButtons);
  bDelete = new QPushButton(QStringLiteral("&Delete"), pnButtons);
  bDownload = new QToolButton(pnButtons);
  bDownload->setText(QStringLiteral("Download"));
  bDownload->setPopupMode(QToolButton::InstantPopup);
  bDownload->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  bOK = new QPushButton(QStringLiteral("&OK"), pnButtons);
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), pnButtons);
  bApply = new QPushButton(QStringLiteral("&Apply"), pnButtons);
  for (QWidget *w : {static_cast<QWidget *>(bNew), static_cast<QWidget *>(bRename), static_cast<QWidget *>(bDelete),
                     static_cast<QWidget *>(bDownload)})
    pl->addWidget(w);
  pl->addStretch();
  pl->addWidget(bOK);
  pl->addWidget(bCancel);
  pl->addWidget(bApply);
  body->addWidget(pnButtons);
  main->addLayout(body, 1);
  SBar = new QStatusBar(this);
  SBarText = new QLabel(SBar);
  SBarText->setTextFormat(Qt::PlainText);
  SBar->addWidget(SBarText, 1);
  SBarText->setText(Q(GetLngString(3275)));
  main->addWidget(SBar);

  // The download popup: the source choice and the two mode submenus.
  mDldPopup = new QMenu(this);
  auto *srcGroup = new QActionGroup(this);
  mDefaultDld = mDldPopup->addAction(QStringLiteral("Use Default settings"));
  mOwnDld = mDldPopup->addAction(QStringLiteral("Use Own settings"));
  mSubTreeDld = mDldPopup->addAction(QStringLiteral("Use Sub-Tree settings "));
  // The position in this array is the Source value itself: 0 for default, 1 for own, 2 for
  // sub-tree. It is passed on unchanged to SetDownloadSource.
  QAction *src[3] = {mDefaultDld, mOwnDld, mSubTreeDld};
  for (int tag = 0; tag < 3; ++tag) {
    src[tag]->setCheckable(true);
    srcGroup->addAction(src[tag]);
    connect(src[tag], &QAction::triggered, this, [this, tag] {
      if (CanChangeDld == 0) ExecProperty("ImapFolderDownloadMode", tag);
    });
  }
  mDldPopup->addSeparator();
  mUnreadDld = mDldPopup->addMenu(QStringLiteral("Unread messages"));
  mReadDld = mDldPopup->addMenu(QStringLiteral("Read messages"));
  const QString modeNames[3] = {QStringLiteral("Headers only"), QStringLiteral("Headers and Textual Parts"),
                                QStringLiteral("Entire messages")};
  auto *unreadGroup = new QActionGroup(this);
  auto *readGroup = new QActionGroup(this);
  for (int tag = 0; tag < 3; ++tag) {
    mUnreadModes[tag] = mUnreadDld->addAction(modeNames[tag]);
    mReadModes[tag] = mReadDld->addAction(tag == 0 ? QStringLiteral("Headers Only") : modeNames[tag]);
    mUnreadModes[tag]->setCheckable(true);
    mReadModes[tag]->setCheckable(true);
    unreadGroup->addAction(mUnreadModes[tag]);
    readGroup->addAction(mReadModes[tag]);
    connect(mUnreadModes[tag], &QAction::triggered, this, [this, tag] {
      if (CanChangeDld == 0) ExecProperty("ImapFolderDownloadUnread", tag);
    });
    connect(mReadModes[tag], &QAction::triggered, this, [this, tag] {
      if (CanChangeDld == 0) ExecProperty("ImapFolderDownloadRead", tag);
    });
  }
  bDownload->setMenu(mDldPopup);

  // The download menu must be complete by now, as BuildCommands puts its actions into the context
  // menu and uses both mode submenus.
  BuildCommands();

  connect(bOK, &QPushButton::clicked, this, [this] {
    // The order matters: ApplyChanges does nothing once SavedAlready is set, and closeEvent needs
    // the flag set so that it does not ask about the same changes again.
    ApplyChanges(false);
    SavedAlready = true;
    close();
  });
  connect(bCancel, &QPushButton::clicked, this, [this] {
    // With the flag set, closeEvent neither asks nor applies, so the pending edits are dropped.
    SavedAlready = true;
    close();
  });
  connect(bApply, &QPushButton::clicked, this, [this] {
    ApplyChanges(false);
    fChangeCount = 0;
    UpdateApplyState();
  });
  connect(bNew, &QPushButton::clicked, this, [this] { ExecProperty("FolderCreate"); });
  connect(bRename, &QPushButton::clicked, this, [this] { ExecProperty("FolderRename"); });
  connect(bDelete, &QPushButton::clicked, this, [this] { ExecProperty("FolderDelete"); });
  connect(Tabs, &QTabBar::currentChanged, this, [this](int) { FillTree(); });
  // The handler already in place is kept and called first, since assigning a new one would
  // otherwise cut it off.
  xtFolders->Nodes().OnRowSelect = [this, bound = xtFolders->Nodes().OnRowSelect](TObject *Sender) {
    if (bound) bound(Sender);
    UpdateCommandStates();
  };
  xtFolders->OnItemClick = [this](TXTreeView *, std::int32_t Row, TObject *, int Col, int, int, TShiftState,
                                  bool &) {
    if (Col != kSubscriptionColumn) return;
    THierarchyItem *n = NodeOf(Row);
    if (!n || !IsBasic(n)) return;
    // The change count compares with the server's state, not with the last click. On a folder
    // subscribed on the server, the first click adds 1 and the second takes it off again, which
    // can leave nothing to apply.
    const bool v = !n->GetBool(fmgrv::Subscribed);
    n->SetBool(fmgrv::Subscribed, v);
    ChangeCount(v == n->GetBool(hierv::ServerSubscribed) ? -1 : 1);
    UpdateRow(n);
    UpdateApplyState();
  };
  connect(xtFolders, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { mPopup->popup(xtFolders->viewport()->mapToGlobal(P)); });

  // With no tree and no changes yet, these two calls leave creating, editing, applying and
  // reverting disabled until a listing arrives.
  UpdateCommandStates();
  UpdateApplyState();
  PlaceWindow(true);
}

namespace {
// Where the window's size and position are kept between runs.
const char16_t *const kPlacementKey = u"\\ImapFolderManager";
}  // namespace

// A failure to load or save the placement must not stop the window from opening or closing, so a
// standard exception is logged and dropped. FormClose can also bring this call into the
// destructor, where an escaping exception would end the program.
void TImapNewFolderManager::PlaceWindow(bool Restore) {
  try {
    TQtSizedWindow sized(this);
    if (Restore)
      TFormSizesSaver::LoadFromRegistry(sized, kPlacementKey, false);
    else
      TFormSizesSaver::SaveToRegistry(sized, kPlacementKey);
  } catch (const std::exception &e) {
    WriteExLog(u"ImapFolderManager", Restore ? u"RestorePlacement" : u"SavePlacement", &e);
  }
}

TImapNewFolderManager::~TImapNewFolderManager() {
  // FormClose detaches the updater, and returns at once if the window was closed earlier. The rows
  // are then forgotten while MainRoot, a member, still exists.
  FormClose();
  ForgetRows();
}

// Adding the action to the window as well as to the menu makes its shortcut work while the menu is
// closed. The entry in fCommands is what SetEnabled and PropertyEnabled look at.
QAction *TImapNewFolderManager::AddCommand(const std::string &Name, const QString &Text, const QKeySequence &Key) {
  auto *a = new QAction(Text, this);
  if (!Key.isEmpty()) {
    a->setShortcut(Key);
    a->setShortcutContext(Qt::WindowShortcut);
  }
  addAction(a);
  mPopup->addAction(a);
  fCommands[Name].Action = a;
  return a;
}

void TImapNewFolderManager::BuildCommands() {
  mPopup = new QMenu(this);
  connect(AddCommand("FolderCreate", QStringLiteral("Create folder"), QKeySequence(Qt::Key_Insert)),
          &QAction::triggered, this, [this] { ExecProperty("FolderCreate"); });
  connect(AddCommand("FolderDelete", QStringLiteral("Delete folder"), QKeySequence(Qt::Key_Delete)),
          &QAction::triggered, this, [this] { ExecProperty("FolderDelete"); });
  connect(AddCommand("FolderRename", QStringLiteral("Rename folder"), QKeySequence(Qt::CTRL | Qt::Key_R)),
          &QAction::triggered, this, [this] { ExecProperty("FolderRename"); });
  mPopup->addSeparator();
  connect(AddCommand("ApplyChanges", QStringLiteral("Apply changes"), QKeySequence(Qt::CTRL | Qt::Key_Return)),
          &QAction::triggered, this, [this] { ExecProperty("ApplyChanges"); });
  connect(AddCommand("RevertChanges", QStringLiteral("Revert changes"), QKeySequence(Qt::ALT | Qt::Key_F5)),
          &QAction::triggered, this, [this] { ExecProperty("RevertChanges"); });
  connect(AddCommand("RefreshList", QStringLiteral("Refresh list"), QKeySequence(Qt::Key_F5)), &QAction::triggered,
          this, [this] { ExecProperty("RefreshList"); });
  mPopup->addSeparator();
  // The three subscription items share the one "Subscribe" command.
  auto *sub = new QAction(QStringLiteral("Subscribe"), this);
  sub->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  auto *unsub = new QAction(QStringLiteral("Unsubscribe"), this);
  unsub->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  auto *toggle = new QAction(QStringLiteral("Toggle subscription"), this);
  toggle->setShortcut(QKeySequence(Qt::Key_Space));
  toggle->setShortcutContext(Qt::WidgetShortcut);  // Space is read by the tree's own key handling
  for (QAction *a : {sub, unsub}) addAction(a);
  for (QAction *a : {sub, unsub, toggle}) mPopup->addAction(a);
  connect(sub, &QAction::triggered, this, [this] { ExecProperty("Subscribe", 1); });
  connect(unsub, &QAction::triggered, this, [this] { ExecProperty("Subscribe", 0); });
  connect(toggle, &QAction::triggered, this, [this] { ExecProperty("Subscribe", -1); });
  // The two names with a suffix exist so that SetEnabled can reach the other actions. ExecProperty
  // has no branch for them and returns false; all three actions run "Subscribe" with a value of 1,
  // 0 or -1.
  fCommands["Subscribe"].Action = sub;
  fCommands["Subscribe.Unsubscribe"].Action = unsub;
  fCommands["Subscribe.Toggle"].Action = toggle;
  QMenu *dl = mPopup->addMenu(QStringLiteral("Download"));
  // These are the same action objects as in the Download button's popup, so the check marks agree
  // in both places.
  dl->addActions(mDldPopup->actions());
  fCommands["ImapFolderDownloadMode"].Action = dl->menuAction();
  fCommands["ImapFolderDownloadUnread"].Action = mUnreadDld->menuAction();
  fCommands["ImapFolderDownloadRead"].Action = mReadDld->menuAction();
  mPopup->addSeparator();
  connect(AddCommand("Close", QStringLiteral("Close"), QKeySequence()), &QAction::triggered, this,
          [this] { ExecProperty("Close"); });
}

// The state of "Subscribe" is passed on to its two side entries. Their names differ from it, so
// the recursion goes one level deep.
void TImapNewFolderManager::SetEnabled(const std::string &Name, bool V) {
  TCommand &c = fCommands[Name];
  c.Enabled = V;
  if (c.Action) c.Action->setEnabled(V);
  if (Name == "Subscribe")
    for (const char *other : {"Subscribe.Unsubscribe", "Subscribe.Toggle"}) SetEnabled(other, V);
}

// A name that was never registered counts as disabled.
bool TImapNewFolderManager::PropertyEnabled(const std::string &Name) const {
  auto it = fCommands.find(Name);
  return it != fCommands.end() && it->second.Enabled;
}

// Buttons, menu items and keys all come through here, so a disabled command is stopped in one
// place. True means the command was started, not that it changed anything: the user may still
// decline a question or cancel a dialog.
bool TImapNewFolderManager::ExecProperty(const std::string &Name, std::int32_t Value) {
  if (!PropertyEnabled(Name)) return false;
  if (Name == "FolderCreate") {
    CreateNewFolder();
  } else if (Name == "FolderDelete") {
    DeleteFolder();
  } else if (Name == "FolderRename") {
    RenameFolder();
  } else if (Name == "ApplyChanges") {
    ApplyChanges(false);
    fChangeCount = 0;
    UpdateApplyState();
    // A folder unsubscribed in the "Subscribed only" tab keeps its row at the click and leaves the
    // list only with this rebuild.
    FillTree();
  } else if (Name == "RevertChanges") {
    RevertChanges();
  } else if (Name == "RefreshList") {
    RefreshList();
  } else if (Name == "Subscribe") {
    SetSubscription(Value);
  } else if (Name == "ImapFolderDownloadMode") {
    SetDownloadSource(Value);
  } else if (Name == "ImapFolderDownloadUnread") {
    SetDownloadMode(true, Value);
  } else if (Name == "ImapFolderDownloadRead") {
    SetDownloadMode(false, Value);
  } else if (Name == "Close") {
    // Closing deletes the window, so it is queued to run after this call and the action that made
    // it have returned.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  } else {
    return false;
  }
  return true;
}

std::u16string TImapNewFolderManager::RootPrefix() {
  if (!User) return {};
  // The setting is stored in IMAP's modified UTF-7, while the tasks queued here are given decoded
  // names.
  return DecodedImapUTF7(TAccountSettings(*User).GetImapRootUtf7Encoded());
}

TMailConnectionCentreTask *TImapNewFolderManager::OnlineIfAllowed() {
  if (!User || !User->WillExecuteImapAction(iaExplicitConnect)) return nullptr;
  return User->GetOnlineTask();
}

// Takes ownership of T in every case: it goes to the online task or is deleted here, so callers
// must not touch it afterwards. After false no finish report comes, and a caller that raised the
// operation count has to lower it itself.
bool TImapNewFolderManager::Queue(TImapCmdTask *T) {
  TMailConnectionCentreTask *online = User ? User->GetOnlineTask() : nullptr;
  if (!online || !fUpdater) {
    delete T;
    return false;
  }
  // Set before AddRequest, as the task may start reporting as soon as it has been added.
  T->SetUpdater(fUpdater);
  TProtocolCmdTask *r = T;
  if (!online->AddRequest(r)) {
    delete r;
    return false;
  }
  online->GetOnline();
  return true;
}

// Call this once, right after construction. Each refusal schedules the window's deletion, and the
// last one throws as well, so a caller that gets false or an exception must let go of the pointer.
bool TImapNewFolderManager::SetUser(TUser *U) {
  if (!U || U->ProtocolType() != uptIMAP) {
    ErrorBox(FormatW(GetLngString(3279), {U ? U->Name() : std::u16string()}));
    deleteLater();
    return false;
  }
  if (!U->GetOnlineTask()) {
    ErrorBox(FormatW(GetLngString(3282), {U->Name()}));
    deleteLater();
    return false;
  }
  if (!U->WillExecuteImapAction(iaExplicitConnect)) {
    deleteLater();
    throw Exception("TImapNewFolderManager.SetUser/U.WillExecuteImapAction(iaExplicitConnect)");
  }
  User = U;
  setWindowTitle(QStringLiteral("Manage IMAP Folders - %1").arg(Q(U->Name())));
  ListFolders(RootPrefix());
  show();
  raise();
  activateWindow();
  return true;
}

// Starts a listing; the present tree stays in use until TreeListed brings the new one. The updater
// is made on the first call and shared by the later tasks, with one use held by the window until
// FormClose.
void TImapNewFolderManager::ListFolders(const std::u16string &ImapRoot) {
  if (fClosed) return;
  if (!fUpdater) {
    fUpdater = new TImapFldMgrTaskUpdater(this);
    fUpdater->IncUse();
  }
  if (!Queue(new TImapListFoldersTask(ImapRoot, u"*"))) return;
  ImapState = 1;
  // The timer also serves the tasks that follow, and runs until FormClose stops it.
  if (!fTimer) fTimer = startTimer(100);
}

void TImapNewFolderManager::timerEvent(QTimerEvent *E) {
  if (E->timerId() == fTimer) {
    Tick();
    return;
  }
  QWidget::timerEvent(E);
}

void TImapNewFolderManager::Tick() {
  if (!fUpdater) return;
  // A job can close the window, which clears fUpdater, so the pointer is tested after each one.
  // The loop runs over a list already taken from the updater and is not disturbed by jobs that
  // arrive meanwhile.
  for (TImapFldMgrTaskUpdater::TJob &J : fUpdater->TakeJobs()) {
    J(*this);
    if (!fUpdater) return;
  }
  std::u16string status;
  if (fUpdater->TakeStatus(status)) SBarText->setText(Q(status));
  if (ImapState != 1) return;
  const std::int32_t st = fUpdater->TaskStatus();
  if (st != fLastTaskStatus) {
    fLastTaskStatus = st;
    // The count text is redrawn only when the number changes. -1 is a value no real count has, so
    // a stage that begins at 0 still gets its text.
    fLastFolderCount = -1;
    switch (st) {
      case 1: fUpdateCountFmt = GetLngString(3276); break;
      case 2: fUpdateCountFmt = GetLngString(3277); break;
      case 100: fUpdateCountFmt = GetLngString(3594); break;
      default: fUpdateCountFmt.clear(); break;
    }
  }
  const std::int32_t n = fUpdater->NumFolders();
  if (!fUpdateCountFmt.empty() && n != fLastFolderCount) {
    fLastFolderCount = n;
    SBarText->setText(Q(FormatW(fUpdateCountFmt, {n})));
  }
}

QString TImapNewFolderManager::StatusText() const { return SBarText->text(); }

// ---- The tree

std::int32_t TImapNewFolderManager::RowOf(THierarchyItem *Node) const {
  // 0 stands for a node without a row; real rows are above 0.
  auto it = fRows.find(Node);
  return it == fRows.end() ? 0 : it->second.Row;
}

THierarchyItem *TImapNewFolderManager::NodeOf(std::int32_t Row) const {
  if (Row <= 0 || !xtFolders->Nodes().GetValid(Row)) return nullptr;
  return dynamic_cast<THierarchyItem *>(xtFolders->Nodes().GetData(Row));
}

std::u16string TImapNewFolderManager::CellText(THierarchyItem *Node, int Col) const {
  auto it = fRows.find(Node);
  return it == fRows.end() || Col < 0 || Col >= 7 ? std::u16string() : it->second.Text[Col];
}

bool TImapNewFolderManager::ShowsSubscribed(THierarchyItem *Node) const {
  auto it = fRows.find(Node);
  return it != fRows.end() && it->second.Subscribed;
}

THierarchyItem *TImapNewFolderManager::SelectedNode() const {
  // The focused row counts only while it is selected.
  TXTVNodes &n = xtFolders->Nodes();
  const std::int32_t focused = n.SelectedItem();
  return n.GetValid(focused) && n.GetSelected(focused) ? NodeOf(focused) : nullptr;
}

std::vector<THierarchyItem *> TImapNewFolderManager::SelectedNodes() const {
  std::vector<THierarchyItem *> out;
  xtFolders->Nodes().ForEachSelectedEx(true, [&out](TObject *, std::int32_t, TObject *Data, bool &) {
    if (auto *n = dynamic_cast<THierarchyItem *>(Data)) out.push_back(n);
  });
  return out;
}

void TImapNewFolderManager::SelectNode(THierarchyItem *Node) {
  const std::int32_t r = RowOf(Node);
  if (r > 0)
    xtFolders->Nodes().MoveTo(r);
  else
    xtFolders->Nodes().NormalSelection();
  UpdateCommandStates();
}

void TImapNewFolderManager::ForgetRows() {
  // Must run while the nodes are alive, as it writes to each of them and the tree control holds
  // pointers to them. Code that deletes nodes or replaces MainRoot calls this first.
  for (auto &[node, row] : fRows) node->SetInt(fmgrv::Row, 0);
  fRows.clear();
  xtFolders->Nodes().Clear();
}

void TImapNewFolderManager::SaveExpansion() {
  // Copies the open or closed state from the control to the nodes, because the rows are about to
  // be thrown away; AddRow puts it back. It has to come before ForgetRows.
  for (auto &[node, row] : fRows)
    if (auto *b = dynamic_cast<TImapFolderHBasicItem *>(node)) b->fExpanded = xtFolders->Nodes().GetExpanded(row.Row);
}

void TImapNewFolderManager::SetTab(int Index) { Tabs->setCurrentIndex(Index); }

// Rebuilds the rows from MainRoot for the current tab. The roots get no row of their own: their
// children are added at the top level. Without a tree the list is simply left empty.
void TImapNewFolderManager::FillTree() {
  SaveExpansion();
  ForgetRows();
  if (!MainRoot) return;
  const bool subscribedOnly = Tabs->currentIndex() == 1;
  int rowNo = 0;
  for (int i = 0; i < MainRoot->Count(); ++i) {
    THierarchyItem *root = MainRoot->GetIdxItem(i);
    root->SetPtr(fmgrv::Account, User);
    // The marking must come before AddRow, which reads SubscribedBelow to decide which folders to
    // keep. A root with nothing subscribed in it is skipped whole.
    if (subscribedOnly && !MarkSubscribedBelow(root, 0)) continue;
    root->SortBranch(false);
    for (int j = 0; j < root->Count(); ++j) AddRow(0, root->GetIdxItem(j), subscribedOnly, rowNo);
  }
  UpdateCommandStates();
}

// Adds a node and then its children. fRows keeps the control's row id, while the node's own Row
// value gets a running number in display order. A node skipped on the subscribed tab takes its
// branch with it, which hides nothing subscribed, as SubscribedBelow was false.
void TImapNewFolderManager::AddRow(std::int32_t ParentRow, THierarchyItem *Node, bool SubscribedOnly,
                                   int &RowNo) {
  Node->SetPtr(fmgrv::Account, User);
  if (SubscribedOnly && !Node->GetBool(fmgrv::Subscribed) && !Node->GetBool(fmgrv::SubscribedBelow)) {
    Node->SetInt(fmgrv::Row, 0);
    return;
  }
  const std::int32_t row = xtFolders->Nodes().Add(ParentRow, Node);
  fRows[Node].Row = row;
  Node->SetInt(fmgrv::Row, ++RowNo);
  UpdateRow(Node);
  Node->SortBranch(false);
  for (int i = 0; i < Node->Count(); ++i) AddRow(row, Node->GetIdxItem(i), SubscribedOnly, RowNo);
  // Set after the children are added, when the row has something to open.
  if (auto *b = dynamic_cast<TImapFolderHBasicItem *>(Node)) xtFolders->Nodes().SetExpanded(row, b->fExpanded);
}

void TImapNewFolderManager::UpdateRow(THierarchyItem *Node) {
  auto it = fRows.find(Node);
  if (it == fRows.end() || it->second.Row <= 0) return;
  TFolderRow &row = it->second;
  // Text faded towards the list's background by Part.
  auto faded = [](double Part) {
    const TColor t = ColorToRGB(clWindowText), b = ColorToRGB(clWindow);
    TColor out = 0;
    // Each of the three colour bytes is mixed on its own and rounded by adding 0.5. For black text
    // on a white list and Part 0.5, a byte becomes 0 + 255 * 0.5 + 0.5 = 128.
    for (int shift : {0, 8, 16}) {
      const int tc = (t >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
      out |= static_cast<TColor>(tc + (bc - tc) * Part + 0.5) << shift;
    }
    return out;
  };
  // Names from the server are shown as plain text only.
  row.Text[0] = Node->Caption();
  row.Color[0] = Node->GetBool(hierv::ListedNoSelect) ? faded(0.5) : clWindowText;
  // The subscription column draws its check image in place of the text "+".
  row.Subscribed = Node->GetBool(fmgrv::Subscribed);
  const std::int32_t source = Node->GetInt(fmgrv::Source);
  row.Text[2] = SourceText(source);
  row.Text[3] = ModeText(EffectiveDownloadMode(Node, true));
  row.Text[4] = ModeText(EffectiveDownloadMode(Node, false));
  // Source 0 means the modes shown come from a folder above or from the account, so they are faded
  // to set them apart from the folder's own.
  row.Color[3] = row.Color[4] = source == 0 ? faded(0.6) : clWindowText;
  TMailFolder *F = LinkedFolder(Node);
  row.Text[5] = F ? F->GetWStr(kFolderSizeText) : std::u16string();
  std::u16string files = Node->GetWStr(fmgrv::CacheFiles);
  // The name is taken from the linked folder once and then kept on the node, so later updates
  // reuse it.
  if (files.empty() && F) {
    files = F->BaseName();
    Node->SetWStr(fmgrv::CacheFiles, files);
  }
  row.Text[6] = files;
  xtFolders->viewport()->update();
}

// The dialogs fill their parent lists from this and use the list index to get back to the node, so
// the order here is also the order there. Nodes without a full name are left out.
std::vector<std::pair<std::u16string, THierarchyItem *>> TImapNewFolderManager::NamedNodes() {
  std::vector<std::pair<std::u16string, THierarchyItem *>> out;
  if (!MainRoot) return out;
  MainRoot->ForEach(true, [&out](THierarchyItem *, THierarchyItem *I, int, bool &) {
    if (!IsBasic(I)) return;
    std::u16string name = I->GetWStr(hierv::FullName);
    if (!name.empty()) out.emplace_back(std::move(name), I);
  });
  return out;
}

// ---- Listing results

void TImapNewFolderManager::TreeListed(std::unique_ptr<TImapFolderHRootItem> ATree, bool Failed) {
  // Without a tree the old list stays as it is.
  if (!ATree) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Local folders are matched with the listing by decoded IMAP name, and a match copies its
  // delimiter and download settings to the node. Folders of another class, those whose name cannot
  // be read and those the server did not list are passed over.
  if (User && User->Folders) {
    TMailFolders &top = User->Folders->GetFolderList();
    for (int i = 0; i < top.Count(); ++i)
      WalkFolders(top.Folders(i), 0, [&ATree](TMailFolder *F) {
        if (!dynamic_cast<TImapMailFolder *>(F)) return;
        std::u16string name;
        try {
          name = F->GetImapNameDecodedW();
        } catch (const Exception &) {
          return;
        }
        THierarchyItem *node = ATree->FindItem(name);
        if (!node) return;
        node->SetPtr(hierv::LinkedFolder, F);
        node->SetWStr(fmgrv::LocalDelimiter, F->GetWStr(kFolderDelimiter));
        node->SetInt(fmgrv::Source, F->GetInt(kFolderModes[0]));
        node->SetInt(fmgrv::UnreadMode, F->GetInt(kFolderModes[1]));
        node->SetInt(fmgrv::ReadMode, F->GetInt(kFolderModes[2]));
      });
  }
  // The rows point into the old tree, so they have to go before the assignment below destroys it.
  ForgetRows();
  MainRoot = std::move(ATree);
  fListFailed = Failed;
  // Edits not yet applied lived in the old tree's nodes and went with it, so the count starts from
  // 0.
  fChangeCount = 0;
  FillTree();
  UpdateApplyState();
  QApplication::restoreOverrideCursor();
}

void TImapNewFolderManager::FolderOpChanged(std::int32_t Delta) {
  // The count is raised before a create, rename or delete is queued, and lowered by the finish job
  // or by the caller when queueing fails. Above 0 it keeps a second folder operation from
  // starting.
  fFolderOpInProgress.fetch_add(Delta);
  UpdateCommandStates();
}

void TImapNewFolderManager::ShowError(const std::u16string &AText) { ErrorBox(AText); }

void TImapNewFolderManager::ShowNoSubscribe(const std::vector<std::u16string> &ANames) {
  std::u16string text = GetLngString(3329) + u"\n";
  for (const std::u16string &n : ANames) text += u"\n" + n;
  ErrorBox(text);
}

// ---- Command states

void TImapNewFolderManager::UpdateCommandStates() {
  THierarchyItem *sel = SelectedNode();
  const bool basic = sel && IsBasic(sel);
  // Create, rename, delete and subscribe wait until no folder operation is running. The inbox
  // cannot be renamed, however its name is spelled, Inbox or INBOX.
  const bool idle = fFolderOpInProgress.load() == 0;
  const bool inbox = basic && LowerAscii(sel->Caption()) == u"inbox";
  SetEnabled("FolderCreate", idle && MainRoot != nullptr);
  SetEnabled("FolderRename", idle && basic && !inbox);
  SetEnabled("FolderDelete", idle && basic);
  SetEnabled("Subscribe", idle && basic);
  SetEnabled("Close", true);
  SetEnabled("RefreshList", true);
  bNew->setEnabled(idle && MainRoot != nullptr);
  bRename->setEnabled(idle && basic && !inbox);
  bDelete->setEnabled(idle && basic);
  // These edit only the nodes and send nothing by themselves, so they stay available during a
  // folder operation.
  for (const char *p : {"ImapFolderDownloadMode", "ImapFolderDownloadUnread", "ImapFolderDownloadRead"})
    SetEnabled(p, sel != nullptr);
  bDownload->setEnabled(sel != nullptr);
  if (!sel) return;
  // Raised around the setChecked calls; the menu handlers act only while it is 0, so marks set
  // here to match the selection are not taken for a choice by the user.
  ++CanChangeDld;
  const std::int32_t src = sel->GetInt(fmgrv::Source);
  (src == 1 ? mOwnDld : src == 2 ? mSubTreeDld : mDefaultDld)->setChecked(true);
  const std::int32_t unread = EffectiveDownloadMode(sel, true), read = EffectiveDownloadMode(sel, false);
  // The range test keeps an odd stored mode from indexing past the three menu items.
  if (unread >= 0 && unread < 3) mUnreadModes[unread]->setChecked(true);
  if (read >= 0 && read < 3) mReadModes[read]->setChecked(true);
  --CanChangeDld;
}

void TImapNewFolderManager::UpdateApplyState() {
  const bool changed = fChangeCount.load() > 0;
  bApply->setEnabled(changed);
  SetEnabled("ApplyChanges", changed);
  SetEnabled("RevertChanges", changed);
}

// ---- Editing

void TImapNewFolderManager::SetSubscription(std::int32_t V) {
  // V is 1 to subscribe and -1 to toggle; any other value unsubscribes. Folders already in the
  // wanted state are skipped, or the change count would move without a change.
  for (THierarchyItem *n : SelectedNodes()) {
    if (!IsBasic(n)) continue;
    const bool old = n->GetBool(fmgrv::Subscribed);
    const bool now = V == -1 ? !old : V == 1;
    if (now == old) continue;
    n->SetBool(fmgrv::Subscribed, now);
    ChangeCount(now == n->GetBool(hierv::ServerSubscribed) ? -1 : 1);
    UpdateRow(n);
  }
  UpdateApplyState();
}

void TImapNewFolderManager::SetDownloadSource(std::int32_t V) {
  THierarchyItem *n = SelectedNode();
  if (!n || V < 0 || V > 2 || n->GetInt(fmgrv::Source) == V) return;
  ChangeCount(1);
  n->SetBool(fmgrv::DownloadChanged, true);
  n->SetInt(fmgrv::Source, V);
  // The other rows are refreshed as well, since folders below this one may take their modes from
  // it.
  for (auto &[node, row] : fRows) UpdateRow(node);
  UpdateCommandStates();
  UpdateApplyState();
}

void TImapNewFolderManager::SetDownloadMode(bool Unread, std::int32_t V) {
  THierarchyItem *n = SelectedNode();
  if (!n || V < 0 || V > 2) return;
  const std::int32_t idx = Unread ? fmgrv::UnreadMode : fmgrv::ReadMode;
  // At source 0, picking the mode already stored is still a change, because it turns an inherited
  // setting into the folder's own.
  if (n->GetInt(idx) == V && n->GetInt(fmgrv::Source) != 0) return;
  ChangeCount(1);
  n->SetBool(fmgrv::DownloadChanged, true);
  n->SetInt(idx, V);
  // An own mode has no effect at source 0, so the source moves to 1. Source 2 is kept, and the new
  // mode then reaches the folders below too.
  if (n->GetInt(fmgrv::Source) == 0) n->SetInt(fmgrv::Source, 1);
  for (auto &[node, row] : fRows) UpdateRow(node);
  UpdateCommandStates();
  UpdateApplyState();
}

void TImapNewFolderManager::RevertChanges() {
  if (fChangeCount.load() < 1 || !AskOkCancel(GetLngString(3281))) return;
  fChangeCount = 0;
  if (MainRoot)
    MainRoot->ForEach(true, [](THierarchyItem *, THierarchyItem *I, int, bool &) {
      I->SetBool(fmgrv::Subscribed, I->GetBool(hierv::ServerSubscribed));
    });
  for (auto &[node, row] : fRows) UpdateRow(node);
  UpdateApplyState();
}

void TImapNewFolderManager::RefreshList() {
  // A new listing replaces the tree and with it any edits not yet applied, so the user is asked
  // first when there are some.
  if (fChangeCount.load() != 0 && !AskOkCancel(GetLngString(3281))) return;
  ListFolders(RootPrefix());
}

// Returns 2 only when the user backs out of the question, which makes closeEvent keep the window
// open; 1 covers the rest, including a No and having nothing to do.
int TImapNewFolderManager::ApplyChanges(bool Ask) {
  if (!MainRoot || SavedAlready || !User) return 1;
  std::vector<std::u16string> entries;
  std::vector<THierarchyItem *> nodes;
  bool downloadChanged = false;
  MainRoot->ForEach(true, [&](THierarchyItem *, THierarchyItem *I, int, bool &) {
    if (!IsBasic(I)) return;
    if (I->GetBool(fmgrv::DownloadChanged)) downloadChanged = true;
    const bool sub = I->GetBool(fmgrv::Subscribed);
    if (sub == I->GetBool(hierv::ServerSubscribed)) return;
    // One entry per folder whose wanted state differs from the server's, with the sign in front of
    // the full name: unsubscribing A/B gives "-A/B".
    entries.push_back((sub ? u"+" : u"-") + I->GetWStr(hierv::FullName));
    nodes.push_back(I);
  });
  if ((!entries.empty() || downloadChanged) && Ask) {
    const int r = AskYesNoCancelWarning(GetLngString(3278));
    if (r == IDNO) return 1;
    if (r != IDYES) return 2;
  }
  if (!entries.empty() && OnlineIfAllowed()) {
    // Emptied before queueing, so that the refusals shown at the end belong to this run.
    fUpdater->ClearNoSubscribe();
    // Once queued, the wanted state is taken as the server's, so applying again does not send the
    // same entries twice.
    if (Queue(new TImapSubscribeFoldersTask(std::move(entries))))
      for (THierarchyItem *n : nodes) n->SetBool(hierv::ServerSubscribed, n->GetBool(fmgrv::Subscribed));
  }
  TImapTreeView view(*MainRoot);
  // A listing that failed must not remove the local folders it did not list.
  RebuildImapFoldersDirect(*User, &view, !fListFailed);
  // The flags are cleared only after the rebuild, which is given a view of these same nodes.
  MainRoot->ForEach(true, [](THierarchyItem *, THierarchyItem *I, int, bool &) {
    I->SetBool(fmgrv::DownloadChanged, false);
  });
  return 1;
}

void TImapNewFolderManager::CreateNewFolder() {
  if (!MainRoot) return;
  TNewImapFld D(this);
  // The index in the parent box is also the index in this list, which is how the chosen lambda
  // gets from an entry to its node.
  const auto named = NamedNodes();
  THierarchyItem *sel = SelectedNode();
  for (std::size_t i = 0; i < named.size(); ++i) {
    D.cbParent->addItem(Q(named[i].first));
    if (named[i].second == sel) {
      D.rbSub->setChecked(true);
      D.cbParent->setCurrentIndex(static_cast<int>(i));
    }
  }
  // -1 leaves the box without a choice, so the first folder is not taken for a parent nobody
  // picked.
  if (!sel) D.cbParent->setCurrentIndex(-1);
  // The entry chosen in the list, or null for a typed parent.
  auto chosen = [&D, &named]() -> THierarchyItem * {
    const int idx = D.cbParent->currentIndex();
    if (idx < 0 || static_cast<std::size_t>(idx) >= named.size()) return nullptr;
    // An editable box can keep its old index while other text is typed, so the two are compared;
    // on a difference the text counts as a typed parent.
    if (D.cbParent->currentText() != D.cbParent->itemText(idx)) return nullptr;
    return named[static_cast<std::size_t>(idx)].second;
  };
  // The first separator found among the roots serves for a root-level name, a typed parent and a
  // listed parent without a delimiter of its own.
  std::u16string treeDelim;
  for (int i = 0; i < MainRoot->Count() && treeDelim.empty(); ++i)
    treeDelim = Utf8ToUtf16(MainRoot->GetIdxItem(i)->Separator());
  D.DelimiterOfChoice = [&]() -> std::u16string {
    if (D.rbSub->isChecked())
      if (THierarchyItem *p = chosen()) {
        const std::u16string d = NodeDelimiter(p);
        if (!d.empty()) return d;
      }
    return treeDelim;
  };
  if (!RunDialog(D)) return;
  std::u16string name = Trimmed(D.eName->text().toStdU16String()), parent;
  if (D.rbSub->isChecked()) {
    THierarchyItem *p = chosen();
    // A listed parent with a known delimiter is joined here: parent A/B, delimiter "/" and name
    // New give A/B/New, and the task gets an empty parent. Otherwise name and parent are passed on
    // separately.
    const std::u16string d = p ? NodeDelimiter(p) : std::u16string();
    if (p && !d.empty())
      name = p->GetWStr(hierv::FullName) + d + name;
    else
      parent = D.cbParent->currentText().toStdU16String();
  } else {
    parent = RootPrefix();
  }
  if (!OnlineIfAllowed()) return;
  // Raised before Queue, so that a quick finish cannot lower the count first. If the task was not
  // queued no finish job will come, and the count is taken back here.
  FolderOpChanged(1);
  if (!Queue(new TImapCreateFolderTask(name, D.cbSubscribe->isChecked(), parent))) FolderOpChanged(-1);
}

void TImapNewFolderManager::FolderCreated(const std::u16string &AName, const std::u16string &ASeparator,
                                          bool ASubscribed) {
  UpdateCommandStates();
  if (!MainRoot || AName.empty() || ASeparator.empty()) return;
  THierarchyItem *node = MainRoot->AddItem(AName, Utf16ToUtf8(ASeparator));
  if (!node) return;
  node->SetPtr(fmgrv::Account, User);
  // Both flags get the same value, so the new folder does not count as a pending change.
  node->SetBool(fmgrv::Subscribed, ASubscribed);
  node->SetBool(hierv::ServerSubscribed, ASubscribed);
  // The node may already be on show, for instance when the folder existed before; it is then
  // updated instead of getting a second row.
  if (RowOf(node)) {
    UpdateRow(node);
    SelectNode(node);
    return;
  }
  // Levels above the new node may lack a row as well. The walk climbs to the highest such folder
  // and adds the branch from there: for A/B/C with only A on show, it starts with B under A's row.
  THierarchyItem *top = node;
  while (top->Parent() && IsBasic(top->Parent()) && !RowOf(top->Parent())) top = top->Parent();
  const std::int32_t parentRow = top->Parent() ? RowOf(top->Parent()) : 0;
  int rowNo = static_cast<int>(fRows.size());
  // SubscribedOnly is false here, so the new folder appears whichever tab is open.
  AddRow(parentRow, top, false, rowNo);
  // The parents that have rows are opened, or the row selected next could be hidden.
  for (THierarchyItem *p = node->Parent(); p; p = p->Parent())
    if (const std::int32_t r = RowOf(p); r > 0) xtFolders->Nodes().Expand(r, false);
  SelectNode(node);
}

void TImapNewFolderManager::RenameFolder() {
  THierarchyItem *node = SelectedNode();
  if (!node || !IsBasic(node) || LowerAscii(node->Caption()) == u"inbox") return;
  TImapFldRenamer D(this);
  const auto named = NamedNodes();
  // This extra entry takes index 0, so index i in the box belongs to named[i - 1]. Choosing entry
  // 0 gives the folder a name without a parent.
  D.cbParent->addItem(Q(GetLngString(3330)));
  int selIdx = 0;
  for (std::size_t i = 0; i < named.size(); ++i) {
    D.cbParent->addItem(Q(named[i].first));
    if (named[i].second == node->Parent()) selIdx = static_cast<int>(i) + 1;
  }
  D.cbParent->setCurrentIndex(selIdx);
  D.eName->setText(Q(node->Caption()));
  const std::u16string ownDelim = NodeDelimiter(node);
  D.DelimiterOfChoice = [&]() -> std::u16string {
    const int idx = D.cbParent->currentIndex();
    if (idx > 0 && static_cast<std::size_t>(idx) <= named.size()) {
      const std::u16string d = NodeDelimiter(named[static_cast<std::size_t>(idx) - 1].second);
      if (!d.empty()) return d;
    }
    return ownDelim;
  };
  if (!RunDialog(D)) return;
  const std::u16string leaf = Trimmed(D.eName->text().toStdU16String());
  const int idx = D.cbParent->currentIndex();
  // Renaming A/B to leaf D with parent C chosen gives C/D; with entry 0 the new name is D alone.
  std::u16string newName = leaf;
  if (idx > 0 && static_cast<std::size_t>(idx) <= named.size()) {
    THierarchyItem *p = named[static_cast<std::size_t>(idx) - 1].second;
    newName = p->GetWStr(hierv::FullName) + NodeDelimiter(p) + leaf;
  }
  const std::u16string oldName = node->GetWStr(hierv::FullName);
  if (newName == oldName || !OnlineIfAllowed()) return;
  // The subscribed names below the node, relative to it.
  std::vector<std::u16string> renSub;
  // Builds paths without the renamed folder's own name: for A with A/x/y subscribed, renSub gets
  // "x/y". A folder that is not subscribed is still searched, since one below it may be.
  std::function<void(THierarchyItem *, const std::u16string &, int)> collect =
      [&](THierarchyItem *P, const std::u16string &Rel, int Depth) {
        if (Depth > kMaxImapHierarchyDepth) return;
        for (int i = 0; i < P->Count(); ++i) {
          THierarchyItem *c = P->GetIdxItem(i);
          const std::u16string rel = Rel.empty() ? c->Caption() : Rel + NodeDelimiter(P) + c->Caption();
          if (c->GetBool(fmgrv::Subscribed)) renSub.push_back(rel);
          collect(c, rel, Depth + 1);
        }
      };
  collect(node, std::u16string(), 0);
  FolderOpChanged(1);
  fUpdater->PrepareRename(oldName, newName, std::move(renSub));
  auto *T = new TImapRenameFolderCmdTask(oldName, node->GetBool(fmgrv::Subscribed), newName);
  // Each tree is counted as used once for the task's pointer to it; the updater adds uses of its
  // own when the trees are reported.
  T->fOldTree = new TImapFolderHRootItem;
  T->fOldTree->IncUse();
  T->fNewTree = new TImapFolderHRootItem;
  T->fNewTree->IncUse();
  if (!Queue(T)) FolderOpChanged(-1);
}

void TImapNewFolderManager::FolderRenamed(THierarchyRootList *AOldTree, THierarchyRootList * /*ANewTree*/,
                                          const std::u16string &AOldName) {
  if (!MainRoot) return;
  THierarchyItem *node = MainRoot->FindItem(AOldName);
  // An absent or empty old tree means nothing is left under the old name, so the node is removed
  // at once. Otherwise it stays until the listing requested below brings the tree up to date.
  if (node && (!AOldTree || AOldTree->Count() == 0)) {
    // Expansion is saved while the rows still exist, and the rows are dropped before the node they
    // point to is deleted. FillTree's own SaveExpansion then finds no rows and does nothing.
    SaveExpansion();
    ForgetRows();
    node->Parent()->DeleteItem(node);
    FillTree();
  }
  ListFolders(RootPrefix());
}

void TImapNewFolderManager::DeleteFolder() {
  THierarchyItem *node = SelectedNode();
  if (!node || !IsBasic(node)) return;
  const std::u16string name = node->GetWStr(hierv::FullName);
  if (name.empty()) return;
  if (!AskYesNoWarningDefNo(FormatW(GetLngString(3326), {name}))) return;
  if (node->Count() > 0 && !AskYesNoWarningDefNo(FormatW(GetLngString(3280), {name}))) return;
  if (!OnlineIfAllowed()) return;
  FolderOpChanged(1);
  fUpdater->PrepareDelete(name);
  auto *T = new TImapDeleteFolderCmdTask(name);
  T->fSubTree = new TImapFolderHRootItem;
  T->fSubTree->IncUse();
  if (!Queue(T)) FolderOpChanged(-1);
}

void TImapNewFolderManager::FolderDeleted(const std::u16string &AName, THierarchyRootList *ARemaining,
                                          bool AllDeleted) {
  if (!MainRoot) return;
  THierarchyItem *node = MainRoot->FindItem(AName);
  if (!node) return;
  TMailFolder *F = LinkedFolder(node);
  // The node is kept only when the name was not fully deleted and the remaining tree has entries.
  // In any other case the linked local folder, the node and the rows below it go.
  if (!AllDeleted && ARemaining && ARemaining->Count() > 0) {
    // The server keeps the name as the parent of remaining folders.
    if (F) F->SetBool(kFolderNoSelect, true);
    if (THierarchyItem *rest = ARemaining->FindItem(AName)) {
      // Assign overwrites the node's values with those of the server's tree, so the row number,
      // linked folder and account, which belong to this window, are put back afterwards.
      const std::int32_t row = node->GetInt(fmgrv::Row);
      node->TDataContainer::Assign(rest);
      node->SetInt(fmgrv::Row, row);
      node->SetPtr(hierv::LinkedFolder, F);
      node->SetPtr(fmgrv::Account, User);
    }
    UpdateRow(node);
  } else {
    if (F && User) User->DeleteFolder(F);
    SaveExpansion();
    ForgetRows();
    node->Parent()->DeleteItem(node);
    FillTree();
  }
}

// ---- Keys and closing

bool TImapNewFolderManager::eventFilter(QObject *O, QEvent *E) {
  if (O == xtFolders && E->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(E);
    if (K->modifiers() == Qt::NoModifier || K->modifiers() == Qt::KeypadModifier) {
      // 2 stands for no match. Space toggles when something is selected, 0 unsubscribes and 1
      // subscribes, on the keypad too; together with Ctrl, Alt or Shift the key is left to the
      // tree.
      std::int32_t v = 2;
      if (K->key() == Qt::Key_Space && !SelectedNodes().empty()) v = -1;
      if (K->key() == Qt::Key_0) v = 0;
      if (K->key() == Qt::Key_1) v = 1;
      if (v != 2) {
        ExecProperty("Subscribe", v);
        // Keeps the key from the tree even when the command was disabled and did nothing.
        return true;
      }
    }
  }
  return QWidget::eventFilter(O, E);
}

void TImapNewFolderManager::closeEvent(QCloseEvent *E) {
  // Only an answer of 2 keeps the window open. The OK and Cancel buttons set SavedAlready
  // beforehand, so the question comes when the window is closed some other way.
  if (!fClosed && !SavedAlready && ApplyChanges(true) == 2) {
    E->ignore();
    return;
  }
  FormClose();
  E->accept();
}

void TImapNewFolderManager::FormClose() {
  // Both closeEvent and the destructor call this; the flag lets the first one do the work and also
  // stops any further ListFolders.
  if (fClosed) return;
  fClosed = true;
  PlaceWindow(false);
  if (fTimer) killTimer(fTimer);
  fTimer = 0;
  if (OnCloseForm) {
    // Moved out and cleared before the call, so a callback that leads back here cannot run a
    // second time.
    std::function<void()> f = std::move(OnCloseForm);
    OnCloseForm = nullptr;
    f();
  }
  if (fUpdater) {
    // Detach comes before DecUse because tasks still running may keep the updater alive after the
    // window is gone, and it must no longer reach for it.
    fUpdater->Detach();
    TImapFldMgrTaskUpdater *U = std::exchange(fUpdater, nullptr);
    U->DecUse();
  }
}

// ---- The account task's door

namespace {

// Returns the window as an untyped pointer, or null when SetUser refused. In that case the
// callback is cleared, because the window deletes itself later and would otherwise announce the
// closing of a window the caller never received.
void *OpenFolderManagerQt(TUser *AUser, std::function<void()> OnClose) {
  auto *W = new TImapNewFolderManager;
  W->OnCloseForm = std::move(OnClose);
  if (!W->SetUser(AUser)) {
    W->OnCloseForm = nullptr;
    return nullptr;
  }
  return W;
}

// The constructor of the one global object fills in the hooks during static initialisation, so the
// window can be opened by code that does not know its class.
struct THookFiller {
  THookFiller() {
    ImapUiHooks().OpenFolderManager = OpenFolderManagerQt;
    // For a caller that goes away before the window: without the callback, a later close does not
    // call into it. The cast needs the very pointer OpenFolderManagerQt returned, with the window
    // still alive.
    ImapUiHooks().ForgetFolderManager = [](void *W) {
      if (W) static_cast<TImapNewFolderManager *>(W)->OnCloseForm = nullptr;
    };
  }
} gHookFiller;

}  // namespace
