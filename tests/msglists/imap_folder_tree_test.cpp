// The folder tree pane over an IMAP account of a private Dovecot: the
// account's mailboxes, merged from the server's subscriptions, are rows of
// the tree; messages saved with doveadm and synchronised raise the Inbox
// row's unread count by a repaint of that one row, without a refill.

#include <gtest/gtest.h>

#include "imap/imap_folder_test_support.h"
#include "imap/imap_sync.h"
#include "widgets/vista_tabs.h"
#include "model/folder_counters.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "platform/message_loop.h"
#include "tests/support/recording_canvas.h"

namespace {

using namespace imap_folder_test;

// Drives a folder tree pane over an account on a live server, with the pane built in the test body
// once the mailboxes have been merged. Online tasks run to their end through RunOnline, and what
// they post is then handled on the main thread, by hand or by the message loop. Folder changes
// reach the tree through the process-wide service table, which SetUp fills and TearDown puts back
// to its defaults.
class ImapFolderTreeDovecot : public ImapFolderListDovecot {
public:
  void SetUp() override {
    ImapFolderListDovecot::SetUp();
    // A skip inside the base SetUp returns only from that function, so it has to be tested again
    // here.
    if (IsSkipped()) return;
    SetMainThread();
    SetFolderTabStoreDir(Utf8ToUtf16(fDir + "/"));
    FolderTreeServices().InvalidateFolderInAllFrames = InvalidateFolderInAllFrames;
  }
  void TearDown() override {
    // The pane goes first, while the tree, the tabs and the services it was set up with still
    // exist. After a skip it is null and the reset does nothing.
    Pane.reset();
    CloseFolderTabStore();
    SetFolderTabStoreDir(u"");
    FolderTreeServices() = TFolderTreeServices();
    ProcessMessages();
    ImapFolderListDovecot::TearDown();
  }
  // Collects the path of each node in the tree's order; the cast relies on every node's data being
  // a TFolderTreeItem.
  std::vector<std::u16string> RowPaths() {
    std::vector<std::u16string> r;
    Pane->Nodes().ForEach([&r](TObject *, std::int32_t, TObject *D, bool &) {
      r.push_back(static_cast<TFolderTreeItem *>(D)->ObjectPath());
    });
    return r;
  }
  void RunOnline(TImapUpdaterTask *T) { RunToEnd(*static_cast<TImapConnectionCentreMailTask *>(User->GetOnlineTask()), T); }

  // Declaration order matters: Tree is built from Fixed, and Pane refers to Tree and Tabs, so Pane
  // stands last and is destroyed before them.
  TFixedTextMeasurer Fixed;
  TXTreeViewCore Tree{Fixed};
  TMxVistaTabSetCore Tabs;
  std::unique_ptr<TFolderTreePane> Pane;
};

TEST_F(ImapFolderTreeDovecot, TheTreeShowsTheMailboxesAndNewMailRepaintsOnlyTheInboxRow) {
  Start({"slash"});
  UseProgramOnlineTasks();
  TMailFolder *Inbox = MakeInbox();
  ASSERT_NE(Inbox, nullptr);
  for (const char *box : {"Lists", "Lists/Deep"}) {
    ASSERT_TRUE(Doveadm({"mailbox", "create", box}));
    ASSERT_TRUE(Doveadm({"mailbox", "subscribe", box}));
  }
  // The subscriptions merge into the account's folders on the main thread.
  RunOnline(new TImapUpdateSubscription(u"", u"*"));
  // The posted objects belong to this loop: tasks are executed, the other kinds are dropped, and
  // both are deleted.
  for (TObject *O : TakePosted()) {
    if (auto *merge = dynamic_cast<TSmallTask *>(O)) merge->_Execute();
    delete O;
  }
  // Checked before the pane exists, so that a row missing later points at the tree and not at the
  // merge.
  ASSERT_NE(FindDBImapFolder(*User, u"Lists/Deep", u"", false, nullptr), nullptr);

  User->SetExpanded(true);
  Root()->XList->push_back(User);
  Pane = std::make_unique<TFolderTreePane>(Tree, Tabs);
  std::u16string form = u"MainForm";
  Pane->Setup(form);
  ASSERT_EQ(Pane->ActiveTab()->Tag(), 6);
  const std::vector<std::u16string> paths = RowPaths();
  for (const std::u16string &p :
       std::vector<std::u16string>{u"\\\\Work", Inbox->FullUserNameSearchable(), u"\\\\Work\\Lists", u"\\\\Work\\Lists\\Deep"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), p), paths.end()) << Utf16ToUtf8(p);

  // Three new messages, synchronised.
  // Each repaint with the unread count the row shows then.
  std::vector<std::pair<int, std::int32_t>> repainted;
  int refills = 0;
  Pane->OnRepaintRow = [&](int Row) { repainted.push_back({Row, Inbox->Unread()}); };
  Pane->Nodes().OnClear = [&](TObject *) { ++refills; };
  const std::int32_t node = Pane->FindData(Inbox);
  ASSERT_GT(node, 0);
  const int row = Pane->Nodes().VisibleIndex(node);
  TObject *rowObject = Pane->Nodes().GetData(node);
  const std::int32_t before = Inbox->Unread();
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(Dovecot->Doveadm({"save", "-u", "tester", "-m", "INBOX"}, nullptr,
                        "From: s" + n + "@example.org\r\nTo: tester@example.org\r\nSubject: new " + n +
                            "\r\nMessage-ID: <tree" + n + "@example.org>\r\n\r\nbody " + n + "\r\n"));
  }
  RunOnline(new TImapDownloadFolderContentsUserInterfaceRescan_Task(nullptr, Inbox));
  // The wait looks at the last repaint and not at how many there were: with 0 unread before,
  // counts of 1 then 3 pass as well as a single 3.
  ASSERT_TRUE(DispatchingWait([&] { return !repainted.empty() && repainted.back().second == before + 3; }, 10000));
  // Lets messages still queued run, so that a late refill or a repaint of another row is counted
  // by the checks below.
  ProcessMessages();
  EXPECT_EQ(Inbox->Unread(), before + 3);
  for (auto [r, unread] : repainted) EXPECT_EQ(r, row);
  EXPECT_EQ(refills, 0);
  // The same object behind the node shows that the row was kept and not rebuilt.
  EXPECT_EQ(Pane->Nodes().GetData(Pane->FindData(Inbox)), rowObject);
  // The callback holds the local counter by reference and Pane outlives the test body, so clearing
  // the nodes in TearDown would write to a dead variable.
  Pane->Nodes().OnClear = nullptr;
}

}  // namespace
