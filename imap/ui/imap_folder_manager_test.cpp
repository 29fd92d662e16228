/*
 * Drives the IMAP folder window against a live Dovecot server, and in some tests on its own, and
 * compares what the window shows with what doveadm reports and with the account's local folders. A
 * fixture scripts the message boxes, prepares mailboxes, opens the window and waits for its
 * listing before a test selects rows and runs commands. Server work finishes later than the call
 * that starts it, so results are waited for by running the event loop until a condition holds or
 * time runs out. Dialogs are filled in through the window's RunDialog callback. One screenshot
 * test starts a disabled test on a separate display and examines the picture it saved.
 */
#include "imap/ui/imap_folder_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <deque>

#include "config/window_sizes.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/xvfb_test_support.h"
#include "imap/imap_folder_ops.h"
#include "imap/imap_folder_test_support.h"
#include "imap/imap_hierarchy.h"
#include "imap/imap_ui_hooks.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace imap_folder_test;

// Records every box and answers the scripted buttons in turn (the default
// button once the script is used up).
class TScriptedBoxes : public TMessageBoxPresenter {
public:
  // The text is recorded before an answer is chosen, so a box counts as shown even when no answer
  // was scripted for it. With Answers holding just IDYES, the first box gets Yes and the second
  // gets the default button of its style.
  int Show(const TMessageBoxRequest &R) override {
    std::lock_guard<std::mutex> l(Lock);
    Texts.push_back(R.Text);
    if (Answers.empty()) return DefaultButtonOf(R.Style);
    const int a = Answers.front();
    Answers.pop_front();
    return a;
  }
  // Hands over the recorded texts and leaves the list empty, so a text is seen by one caller only.
  // An empty result therefore means no box since the previous call, not since the test began.
  std::vector<std::u16string> Taken() {
    std::lock_guard<std::mutex> l(Lock);
    return std::exchange(Texts, {});
  }
  std::mutex Lock;
  std::vector<std::u16string> Texts;
  std::deque<int> Answers;
};

// Runs the event loop in short steps until Cond holds, and returns false once MaxMs has passed.
// Cond is tested first, so a condition that is already true returns without handling an event.
// Deferred deletions are sent explicitly because processEvents alone leaves them pending here;
// without that, a wait for a closed window's QPointer to become null would run into the time
// limit.
bool Pump(const std::function<bool()> &Cond, int MaxMs = 20000) {
  const auto until = Clock::now() + std::chrono::milliseconds(MaxMs);
  while (!Cond()) {
    if (Clock::now() > until) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The local IMAP folder of a server name, or null.
TMailFolder *LocalFolder(TUser *U, const std::u16string &Name) {
  TMailFolder *found = nullptr;
  // Walks depth first and stops looking once a folder is found. A folder whose name raises an
  // Exception counts as no match, but its sub-folders are still searched, as are those of folders
  // that aren't IMAP.
  std::function<void(TMailFolder *)> walk = [&](TMailFolder *F) {
    if (!F || found) return;
    if (F->IsIMAP()) {
      try {
        if (F->GetImapNameDecodedW() == Name) found = F;
      } catch (const Exception &) {
      }
    }
    TMailFolders &subs = F->GetFolderList();
    for (int i = 0; i < subs.Count(); ++i) walk(subs.Folders(i));
  };
  if (U->Folders) {
    TMailFolders &top = U->Folders->GetFolderList();
    for (int i = 0; i < top.Count(); ++i) walk(top.Folders(i));
  }
  return found;
}

// Adds the scripted boxes and the window to the server fixture. A test starts the account first,
// then opens the window, then works with its nodes.
class ImapFolderManagerDovecot : public ImapFolderListDovecot {
protected:
  void SetUp() override {
    ImapFolderListDovecot::SetUp();
    Boxes = std::make_shared<TScriptedBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    // Deleting runs the window's close handler, so that an opener forgets it too.
    if (Win) delete Win.data();
    // Handles what the deletion left queued while the scripted presenter and the account still
    // exist; both go only after the window.
    QApplication::processEvents();
    SetMessageBoxPresenter(nullptr);
    ImapFolderListDovecot::TearDown();
  }
  // Creates mailboxes and subscriptions on the server before a window exists, so that the first
  // listing already contains them. The online task moves into the account at the end, where
  // TheAccountTaskOpensOneWindow fetches it again. A failed ASSERT in here leaves only this
  // helper, not the calling test.
  void StartAccount(const std::vector<std::string> &Make = {}, const std::vector<std::string> &Subscribe = {}) {
    Start({"slash"});
    for (const std::string &m : Make) ASSERT_TRUE(Doveadm({"mailbox", "create", m})) << m;
    for (const std::string &s : Subscribe) ASSERT_TRUE(Doveadm({"mailbox", "subscribe", s})) << s;
    User->OnlineTask = std::move(Online);
  }
  // Opens the window and waits for the first listing.
  void Open() {
    Win = new TImapNewFolderManager;
    // SetUser returns false for an account that doesn't use IMAP, and the window then frees
    // itself.
    ASSERT_TRUE(Win->SetUser(User));
    ASSERT_TRUE(WaitListed());
  }
  // An idle updater alone proves nothing, since it is also idle when no task was ever queued; the
  // status text has to confirm that a listing ended. Win is tested first because it becomes null
  // if the window goes away during the wait.
  bool WaitListed() {
    return Pump([this] {
      return Win && Win->Tree() && Win->Updater() && Win->Updater()->TaskCount() == 0 &&
             Win->StatusText().startsWith(QStringLiteral("Listing completed"));
    });
  }
  // Asks the server through doveadm, independently of the window's connection, so a test can tell
  // what really arrived there. The result is a set, so the order of the output doesn't matter.
  std::set<std::string> List(bool Subscribed) {
    std::string Out;
    std::vector<std::string> Args = {"mailbox", "list"};
    if (Subscribed) Args.push_back("-s");
    Doveadm(Args, &Out);
    return Lines(Out);
  }
  // Takes the full path with its delimiters, such as "Lists/Work", and gives null when the tree
  // has no such node. Tests use that null to wait for a folder to appear or vanish.
  THierarchyItem *Node(const std::string &Name) { return Win->Tree()->FindItem(Utf8ToUtf16(Name)); }
  // The loop counts positions among the visible rows, and GetVisibleItem turns a position into the
  // row number that SetSelected expects.
  void Unselect() {
    TXTVNodes &rows = Win->xtFolders->Nodes();
    for (std::int32_t r = 0; r < rows.VisibleCount(); ++r) rows.SetSelected(rows.GetVisibleItem(r), false);
  }
  void Select(const std::vector<std::string> &Names) {
    Unselect();
    TXTVNodes &rows = Win->xtFolders->Nodes();
    for (const std::string &n : Names) {
      const std::int32_t r = Win->RowOf(Node(n));
      ASSERT_NE(r, 0) << n;
      // The row is made visible before it is selected, because Unselect visits visible rows only
      // and would later miss a selected row that is hidden.
      rows.SetVisible(r, true);
      rows.SetSelectedItem(r);
      rows.SetSelected(r, true);
    }
  }
  // A click of the mouse in a column of a folder's row.
  void ClickCell(THierarchyItem *I, int Col) {
    QWidget *vp = Win->xtFolders->viewport();
    // The rectangle is used as viewport coordinates, which is why the point goes into the event
    // unchanged and is mapped only for the global position. A cell with Left 100 and Width 40 is
    // clicked at x 120.
    const TRect c = Win->xtFolders->Core().ItemCellScreenRect(Win->RowOf(I), Col);
    ASSERT_FALSE(c.IsEmpty());
    const QPoint p(c.Left + c.Width() / 2, c.Top + c.Height() / 2);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // Qt distinguishes the button that caused the event from the buttons held down afterwards:
      // both events name the left button, but at the release none is held any more.
      QMouseEvent e(t, p, vp->mapToGlobal(p), Qt::LeftButton,
                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(vp, &e);
    }
  }
  // The names shown in the tree with their subscription column.
  std::map<std::string, bool> Shown() {
    std::map<std::string, bool> out;
    // Visits the nodes of the tree but keeps only those that have a row, so the result follows
    // what the current tab displays and not merely what was listed.
    Win->Tree()->ForEach(true, [&](THierarchyItem *, THierarchyItem *I, int, bool &) {
      if (Win->RowOf(I)) out[Utf16ToUtf8(I->GetWStr(hierv::FullName))] = Win->ShowsSubscribed(I);
    });
    return out;
  }
  // Takes the whole record even when the first text matches, so the other boxes shown so far are
  // dropped. A later Taken reports only boxes that came after this call.
  bool Logged(const std::u16string &Part) {
    for (const std::u16string &t : Boxes->Taken())
      if (t.find(Part) != std::u16string::npos) return true;
    return false;
  }

  // Shared with the presenter slot; the fixture keeps its own reference to set Answers and read
  // the texts.
  std::shared_ptr<TScriptedBoxes> Boxes;
  // Becomes null by itself when the window is destroyed, which is how tests notice that it has
  // closed.
  QPointer<TImapNewFolderManager> Win;
};

}  // namespace

TEST_F(ImapFolderManagerDovecot, TheTreeShowsTheServersFoldersAndSubscriptions) {
  std::vector<std::string> make, subscribe;
  for (int i = 0; i < 27; ++i) make.push_back("Box" + std::to_string(i));
  make.push_back("Lists/Work/2024");
  // The ampersand is special in IMAP's modified UTF-7 mailbox names and the quote in its quoted
  // strings, so this name also checks that names are decoded correctly on their way from the
  // server.
  make.push_back("<b>Bold<b> & \"more\"");
  subscribe = {"Box3", "Box17", "Lists/Work/2024", "<b>Bold<b> & \"more\""};
  StartAccount(make, subscribe);
  struct Case {
    const char *Root;
  } cases[] = {{""}, {"Nothing"}};  // a root prefix the server lists nothing under: listed again from the top
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Root);
    // Set before the window opens, so that its first listing uses this root.
    TAccountSettings(*User).SetImapRootUtf7Encoded(c.Root);
    Open();
    // With the root "Nothing", the wait in Open may already be satisfied by the empty listing
    // under that prefix. Waiting for Box3 as well covers the second listing, made from the top.
    ASSERT_TRUE(Pump([this] { return Node("Box3") && WaitListed(); }));
    const std::set<std::string> all = List(false), subscribed = List(true);
    // The 27 numbered boxes, the nested one, the one with markup and INBOX make 30. More is
    // allowed, as the server may list the implied parents too.
    ASSERT_GE(all.size(), 30u);
    std::map<std::string, bool> want;
    for (const std::string &n : all) want[n] = subscribed.count(n) > 0;
    std::map<std::string, bool> shown = Shown();
    for (const char *implied : {"Lists", "Lists/Work"}) {  // implied by the nested name
      EXPECT_TRUE(shown.count(implied)) << implied;
      // Removed from both sides, so the comparison doesn't depend on whether the server names
      // these parents in its own list; that they are shown was checked just before.
      shown.erase(implied);
      want.erase(implied);
    }
    EXPECT_EQ(shown, want);
    // A name from the server is shown as it is, never as markup.
    EXPECT_EQ(Win->CellText(Node("<b>Bold<b> & \"more\""), 0), u"<b>Bold<b> & \"more\"");
    EXPECT_EQ(Win->CellText(Node("Lists/Work/2024"), 0), u"2024");
    EXPECT_EQ(Win->xtFolders->Columns().GetColumnName(1), u"Subscription");
    Win->bCancel->click();
    // The old window has to be gone before the next round, because Open puts a new one into Win.
    ASSERT_TRUE(Pump([this] { return Win.isNull(); }));
  }
}

TEST_F(ImapFolderManagerDovecot, SubscriptionChangesReachTheServerOnApply) {
  StartAccount({"Alpha", "Beta", "Gamma", "Delta"}, {"Beta", "Delta"});
  Open();
  EXPECT_FALSE(Win->bApply->isEnabled());
  // Toggling twice leaves the count where it was and sends nothing for it.
  Select({"Gamma"});
  // Here -1 toggles. Gamma was listed as unsubscribed, so the first call makes one change and the
  // second returns it to the listed state. ChangeCount measures the distance from the listing, not
  // the number of actions.
  ASSERT_TRUE(Win->ExecProperty("Subscribe", -1));
  EXPECT_EQ(Win->ChangeCount(), 1);
  EXPECT_TRUE(Win->bApply->isEnabled());
  ASSERT_TRUE(Win->ExecProperty("Subscribe", -1));
  EXPECT_EQ(Win->ChangeCount(), 0);
  EXPECT_FALSE(Win->bApply->isEnabled());
  // Each way of changing a subscription: the command, the keys, a click in the column.
  Select({"Alpha"});
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(Win->xtFolders, &space);
  Select({"Beta"});
  // Key 1 subscribes and key 0 unsubscribes. Beta, listed as subscribed, goes off, on and off
  // again, which leaves one change for it.
  QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
  QApplication::sendEvent(Win->xtFolders, &zero);
  QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
  QApplication::sendEvent(Win->xtFolders, &one);  // subscribed already as listed: no change left
  QApplication::sendEvent(Win->xtFolders, &zero);
  // Column 1 is the subscription column; a click there toggles Delta from subscribed to
  // unsubscribed.
  ClickCell(Node("Delta"), 1);
  // Alpha switched on, Beta and Delta switched off: three changes. Gamma is back where it was
  // listed and adds none.
  EXPECT_EQ(Win->ChangeCount(), 3);
  EXPECT_EQ(Shown()["Alpha"], true);
  EXPECT_EQ(Shown()["Delta"], false);
  EXPECT_EQ(List(true), (std::set<std::string>{"Beta", "Delta"})) << "nothing goes out before Apply";
  Win->bApply->click();
  // The count drops to zero within the click itself, before the server has necessarily taken the
  // changes, so only the server's list is waited for below. Beta and Delta minus both, plus Alpha,
  // leaves Alpha alone.
  EXPECT_EQ(Win->ChangeCount(), 0);
  EXPECT_FALSE(Win->bApply->isEnabled());
  ASSERT_TRUE(Pump([this] { return List(true) == std::set<std::string>{"Alpha"}; }));
  // The local tree follows: the subscribed folder has a local folder, the others none.
  EXPECT_NE(LocalFolder(User, u"Alpha"), nullptr);
  EXPECT_EQ(LocalFolder(User, u"Gamma"), nullptr);
  EXPECT_TRUE(Boxes->Taken().empty()) << "no question and no error";
}

TEST_F(ImapFolderManagerDovecot, ClosingAsksWhetherToApply) {
  StartAccount({"Alpha", "Beta"}, {"Beta"});
  // The order of the cases matters. Cancel and No leave Alpha unsubscribed, so the next round
  // starts from the same server state; Yes changes it and has to come last, since subscribing
  // Alpha again would be no change and would raise no question.
  struct Case {
    int Answer;
    bool Closes;
    std::set<std::string> Subscribed;
  } cases[] = {
      {IDCANCEL, false, {"Beta"}},
      {IDNO, true, {"Beta"}},
      {IDYES, true, {"Alpha", "Beta"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Answer);
    Open();
    Select({"Alpha"});
    ASSERT_TRUE(Win->ExecProperty("Subscribe", 1));
    Boxes->Answers = {c.Answer};
    Win->close();
    EXPECT_TRUE(Logged(GetLngString(3278)));
    // A window that must stay open can only be shown by waiting in vain, so that case gets a short
    // limit of 300 ms and expects Pump to fail.
    EXPECT_EQ(Pump([this] { return Win.isNull(); }, c.Closes ? 5000 : 300), c.Closes);
    if (!c.Closes) {
      Win->bCancel->click();  // Cancel asks nothing and sends nothing
      ASSERT_TRUE(Pump([this] { return Win.isNull(); }));
      EXPECT_TRUE(Boxes->Taken().empty());
    }
    if (c.Answer == IDYES) {
      EXPECT_TRUE(Pump([&] { return List(true) == c.Subscribed; }));
    } else {
      // There is no event to wait for when nothing should happen; the pause gives a wrongly sent
      // change time to reach the server before its list is read.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(List(true), c.Subscribed);
      EXPECT_EQ(LocalFolder(User, u"Alpha"), nullptr) << "nothing was rebuilt";
    }
  }
}

TEST_F(ImapFolderManagerDovecot, CreateRenameAndDeleteReachTheServer) {
  StartAccount({"Parent"}, {"Parent"});
  Open();
  // Create below the selected folder, subscribed.
  Select({"Parent"});
  // RunDialog stands in for the user: the window hands over the dialog it has filled in, the
  // callback enters values and returns whether it was accepted. The reference cast throws
  // std::bad_cast if the window offers a different dialog.
  Win->RunDialog = [](QDialog &D) {
    auto &N = dynamic_cast<TNewImapFld &>(D);
    EXPECT_TRUE(N.rbSub->isChecked()) << "the selected folder is the parent offered";
    EXPECT_EQ(N.cbParent->currentText(), QStringLiteral("Parent"));
    N.eName->setText(QStringLiteral("Child"));
    N.cbSubscribe->setChecked(true);
    N.accept();
    // accept can refuse the input and leave the dialog unaccepted, so the result is read back
    // instead of returning true.
    return N.result() == QDialog::Accepted;
  };
  // Returns while the server work is still running; until that ends, the command to create a
  // folder is disabled.
  ASSERT_TRUE(Win->ExecProperty("FolderCreate"));
  EXPECT_FALSE(Win->PropertyEnabled("FolderCreate")) << "one folder operation at a time";
  ASSERT_TRUE(Pump([this] {
    return Win->FolderOpsInProgress() == 0 && Node("Parent/Child") && Win->RowOf(Node("Parent/Child"));
  }));
  EXPECT_TRUE(List(false).count("Parent/Child"));
  EXPECT_TRUE(List(true).count("Parent/Child"));
  // The new folder is now the selected one, and the rename below relies on that: it makes no
  // selection of its own.
  EXPECT_EQ(Win->SelectedNode(), Node("Parent/Child"));
  EXPECT_EQ(Shown()["Parent/Child"], true);

  // Rename to the top level: the subscription goes along, the tree is listed again.
  Win->RunDialog = [](QDialog &D) {
    auto &R = dynamic_cast<TImapFldRenamer &>(D);
    EXPECT_EQ(R.eName->text(), QStringLiteral("Child"));
    EXPECT_EQ(R.cbParent->currentText(), QStringLiteral("Parent"));
    // Changing the parent as well as the name turns "Parent/Child" into "Moved" in a single
    // rename.
    R.cbParent->setCurrentIndex(0);  // < Root >
    R.eName->setText(QStringLiteral("Moved"));
    R.accept();
    return R.result() == QDialog::Accepted;
  };
  ASSERT_TRUE(Win->ExecProperty("FolderRename"));
  ASSERT_TRUE(Pump([this] { return Win->FolderOpsInProgress() == 0 && Node("Moved") && !Node("Parent/Child"); }));
  // The end of the operation isn't the end of the new listing, so the listing is waited for
  // separately before the tree is compared.
  ASSERT_TRUE(WaitListed());
  EXPECT_TRUE(List(false).count("Moved"));
  EXPECT_FALSE(List(false).count("Parent/Child"));
  EXPECT_TRUE(List(true).count("Moved"));
  EXPECT_EQ(Shown()["Moved"], true);

  // Delete, after the question.
  Select({"Moved"});
  Boxes->Answers = {IDYES};
  ASSERT_TRUE(Win->ExecProperty("FolderDelete"));
  EXPECT_TRUE(Logged(u"OK to delete the folder named \"Moved\"?"));
  ASSERT_TRUE(Pump([this] { return Win->FolderOpsInProgress() == 0 && !Node("Moved"); }));
  EXPECT_FALSE(List(false).count("Moved"));
  EXPECT_EQ(Shown().count("Moved"), 0u);
  // No to the question sends nothing.
  Select({"Parent"});
  Boxes->Answers = {IDNO};
  // ExecProperty returns true although the user declined: the result says that the command ran,
  // not that a folder was deleted.
  ASSERT_TRUE(Win->ExecProperty("FolderDelete"));
  EXPECT_EQ(Win->FolderOpsInProgress(), 0);
  EXPECT_TRUE(List(false).count("Parent"));
}

TEST_F(ImapFolderManagerDovecot, DeletingAParentKeepsItsNodeForTheSubFolders) {
  StartAccount({"Top", "Top/Sub"}, {"Top", "Top/Sub"});
  Open();
  ASSERT_EQ(Win->ApplyChanges(false), 1);  // builds the local folders of the listed tree
  TMailFolder *top = LocalFolder(User, u"Top");
  ASSERT_NE(top, nullptr);
  // Checked while the folder still exists on the server, so that the true value at the end can be
  // put down to the deletion.
  ASSERT_FALSE(top->GetBool(247));
  Select({"Top"});
  // Two answers are scripted so that a second question would get Yes too, instead of its default
  // button.
  Boxes->Answers = {IDYES, IDYES};
  ASSERT_TRUE(Win->ExecProperty("FolderDelete"));
  EXPECT_TRUE(Logged(u"contains subfolders"));
  ASSERT_TRUE(Pump([this] { return Win->FolderOpsInProgress() == 0; }));
  std::string out;
  Doveadm({"mailbox", "list"}, &out);
  const std::set<std::string> left = Lines(out);
  EXPECT_TRUE(left.count("Top/Sub"));
  THierarchyItem *node = Node("Top");
  ASSERT_NE(node, nullptr) << "the node stays for its sub-folders";
  EXPECT_NE(Win->RowOf(node), 0);
  EXPECT_NE(Win->RowOf(Node("Top/Sub")), 0);
  EXPECT_EQ(node->GetWStr(hierv::FullName), u"Top");
  // The same pointer as before: the local folder is kept and marked, not replaced by a new object,
  // so pointers held elsewhere stay valid.
  EXPECT_EQ(LocalFolder(User, u"Top"), top);
  EXPECT_TRUE(top->GetBool(247)) << "its local folder can no longer be selected";
}

TEST_F(ImapFolderManagerDovecot, TypedNamesAreCheckedBeforeAnythingGoesOut) {
  StartAccount({"Parent"});
  Open();
  const std::set<std::string> before = List(false);
  // Blank names give 5440, names containing the delimiter 5441 and names with control characters
  // 5442, for both choices of parent. In the last row, a line break sent as it stands would end
  // the IMAP command, and the rest would be read as a command of its own.
  struct Case {
    const char16_t *Name;
    bool Sub;
    std::int32_t Message;
  } cases[] = {
      {u"", false, 5440},
      {u"   ", true, 5440},
      {u"A/B", false, 5441},
      {u"A/B", true, 5441},
      {u"Tab\there", false, 5442},
      {u"Line\r\nA002 DELETE Parent", true, 5442},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    Select({"Parent"});
    // Starts as true, so that the check below also fails if the dialog was never run.
    bool accepted = true;
    Win->RunDialog = [&](QDialog &D) {
      auto &N = dynamic_cast<TNewImapFld &>(D);
      (c.Sub ? N.rbSub : N.rbRoot)->setChecked(true);
      N.eName->setText(QString::fromStdU16String(c.Name));
      N.accept();
      accepted = N.result() == QDialog::Accepted;
      return accepted;
    };
    // The command counts as executed even though its dialog refused the name; what matters is that
    // no folder operation was started.
    ASSERT_TRUE(Win->ExecProperty("FolderCreate"));
    EXPECT_FALSE(accepted) << "the dialog stays open";
    const std::vector<std::u16string> boxes = Boxes->Taken();
    ASSERT_EQ(boxes.size(), 1u);
    // Only the first 12 characters are compared, so text filled in further on in the message
    // doesn't matter.
    EXPECT_EQ(boxes[0].substr(0, 12), GetLngString(c.Message).substr(0, 12));
    EXPECT_EQ(Win->FolderOpsInProgress(), 0);
  }
  // The rename dialog checks the same way.
  Select({"Parent"});
  bool accepted = true;
  Win->RunDialog = [&](QDialog &D) {
    auto &R = dynamic_cast<TImapFldRenamer &>(D);
    R.eName->setText(QStringLiteral("X/Y"));
    R.accept();
    accepted = R.result() == QDialog::Accepted;
    return accepted;
  };
  ASSERT_TRUE(Win->ExecProperty("FolderRename"));
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(Logged(u"delimiter"));
  // Leaves time for a command sent by mistake to take effect before the server's folders are
  // compared with those from the start.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(List(false), before);
}

TEST_F(ImapFolderManagerDovecot, ServerErrorsAreShown) {
  StartAccount({"Taken", "Other"});
  Open();
  const std::set<std::string> before = List(false);
  struct Case {
    const char *What;
    std::function<void()> Do;
    const char16_t *Shows;
  } cases[] = {
      {"create an existing name",
       [this] {
         Win->RunDialog = [](QDialog &D) {
           auto &N = dynamic_cast<TNewImapFld &>(D);
           N.rbRoot->setChecked(true);
           N.eName->setText(QStringLiteral("Taken"));
           N.accept();
           return N.result() == QDialog::Accepted;
         };
         Unselect();
         ASSERT_TRUE(Win->ExecProperty("FolderCreate"));
       },
       u"Taken"},
      {"rename onto an existing name",
       [this] {
         Select({"Other"});
         Win->RunDialog = [](QDialog &D) {
           auto &R = dynamic_cast<TImapFldRenamer &>(D);
           R.eName->setText(QStringLiteral("Taken"));
           R.accept();
           return R.result() == QDialog::Accepted;
         };
         ASSERT_TRUE(Win->ExecProperty("FolderRename"));
       },
       u"Taken"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    c.Do();
    std::u16string shown;
    // Taken empties the record on every round, so the text is kept in shown until the operation
    // has ended as well. If several boxes come, the last text that isn't empty is the one checked.
    ASSERT_TRUE(Pump([&] {
      for (const std::u16string &t : Boxes->Taken())
        if (!t.empty()) shown = t;
      return !shown.empty() && Win->FolderOpsInProgress() == 0;
    }));
    EXPECT_NE(shown.find(c.Shows), std::u16string::npos) << Utf16ToUtf8(shown);
    EXPECT_NE(Win->StatusText().toStdU16String().find(c.Shows), std::u16string::npos);
    EXPECT_TRUE(Node("Other")) << "the tree keeps the folders";
  }
  // Both refused operations left the server's folders exactly as they were.
  EXPECT_EQ(List(false), before);
}

// In IMAP, renaming INBOX moves its messages and leaves INBOX itself in place, unlike the rename
// of an ordinary folder. The command and the button both have to follow the selection, in each
// direction.
TEST_F(ImapFolderManagerDovecot, InboxIsNotOfferedForRenaming) {
  StartAccount({"Work"});
  Open();
  Select({"INBOX"});
  EXPECT_FALSE(Win->PropertyEnabled("FolderRename"));
  EXPECT_FALSE(Win->bRename->isEnabled());
  EXPECT_TRUE(Win->PropertyEnabled("FolderDelete"));
  Select({"Work"});
  EXPECT_TRUE(Win->PropertyEnabled("FolderRename"));
  EXPECT_TRUE(Win->bRename->isEnabled());
}

TEST_F(ImapFolderManagerDovecot, DownloadSettingsAndTheSubscribedTab) {
  StartAccount({"Lists/Work", "Lists/Fun", "Solo", "Other/Deep/Down"}, {"Lists/Work", "Other/Deep/Down"});
  Open();
  // "Entire messages" for unread messages on a default node gives it its own settings.
  Select({"Solo"});
  ASSERT_EQ(Node("Solo")->GetInt(fmgrv::Source), 0);
  // The unread mode can't apply while the node uses the default, so choosing it also switches
  // Source from 0 to 1. Menu entry 2 becomes UnreadMode 2, shown as "Full".
  Win->mUnreadModes[2]->trigger();
  EXPECT_EQ(Node("Solo")->GetInt(fmgrv::Source), 1);
  EXPECT_EQ(Node("Solo")->GetInt(fmgrv::UnreadMode), 2);
  EXPECT_EQ(Win->CellText(Node("Solo"), 2), u"Own settings");
  EXPECT_EQ(Win->CellText(Node("Solo"), 3), u"Full");
  EXPECT_TRUE(Win->mOwnDld->isChecked());
  // Download settings are counted together with subscription changes, and several values changed
  // on one node make one change.
  EXPECT_EQ(Win->ChangeCount(), 1);
  // Sub-tree settings pass down to the nodes below.
  Select({"Lists"});
  // Mode 2 makes the settings of Lists valid for its sub-tree; the mode for read messages is set
  // afterwards, on the same node.
  ASSERT_TRUE(Win->ExecProperty("ImapFolderDownloadMode", 2));
  ASSERT_TRUE(Win->ExecProperty("ImapFolderDownloadRead", 1));
  // Nothing was set on Lists/Fun itself; the 1 comes from Lists above it. The false asks for read
  // messages, whose mode was just set.
  EXPECT_EQ(EffectiveDownloadMode(Node("Lists/Fun"), false), 1);
  EXPECT_EQ(Win->CellText(Node("Lists/Fun"), 4), u"Headers+Text");
  EXPECT_EQ(Win->CellText(Node("Lists"), 2), u"Sub-tree");

  // The subscribed tab hides the branches without a subscription.
  Win->SetTab(1);
  std::set<std::string> shown;
  for (auto &[n, s] : Shown()) shown.insert(n);
  // Lists, Other and Other/Deep aren't subscribed themselves but stay as the path to a subscribed
  // folder. Solo and Lists/Fun have no subscription at or below them and disappear.
  EXPECT_EQ(shown, (std::set<std::string>{"Lists", "Lists/Work", "Other", "Other/Deep", "Other/Deep/Down"}));
  Win->SetTab(0);
  EXPECT_TRUE(Win->RowOf(Node("Solo")));
  EXPECT_TRUE(Win->RowOf(Node("Lists/Fun")));
}

TEST_F(ImapFolderManagerDovecot, TheAccountTaskOpensOneWindow) {
  StartAccount({"Work"});
  auto *task = dynamic_cast<TImapConnectionCentreMailTask *>(User->GetOnlineTask());
  ASSERT_NE(task, nullptr);
  task->InvokeFolderManager(nullptr);
  // The window was opened by the task, not by Open, so it is stored in Win for the helpers and for
  // the deletion in TearDown.
  Win = static_cast<TImapNewFolderManager *>(task->FolderManager());
  ASSERT_TRUE(Win);
  EXPECT_TRUE(Win->isVisible());
  ASSERT_TRUE(WaitListed());
  task->InvokeFolderManager(nullptr);
  EXPECT_EQ(task->FolderManager(), Win.data()) << "a second call opens no other window";
  Win->bCancel->click();
  ASSERT_TRUE(Pump([this] { return Win.isNull(); }));
  // The task has to forget the window when it closes; otherwise it would keep a pointer to a
  // deleted object.
  EXPECT_EQ(task->FolderManager(), nullptr);
}

// For tests that need an account but no running server.
class ImapFolderManagerAccounts : public AccountFixture {};

TEST_F(ImapFolderManagerAccounts, AnAccountWithoutImapIsRefused) {
  auto boxes = std::make_shared<TScriptedBoxes>();
  SetMessageBoxPresenter(boxes);
  TUser &U = *AddWithDir(u"Pop account", uptPop);
  QPointer<TImapNewFolderManager> W = new TImapNewFolderManager;
  EXPECT_FALSE(W->SetUser(&U));
  EXPECT_TRUE(Pump([&] { return W.isNull(); }, 2000)) << "the window frees itself";
  // Taken before the second attempt below, so only the box of the direct SetUser call is counted.
  const std::vector<std::u16string> texts = boxes->Taken();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], u"The account Pop account does not use IMAP protocol");
  bool closed = false;
  EXPECT_EQ(ImapUiHooks().OpenFolderManager(&U, [&closed] { closed = true; }), nullptr);
  // Runs the pending deletion of the refused window while closed still exists, because the
  // callback holds a reference to it. A wrong report of closing would show up here.
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(closed) << "a window that never opened reports no closing";
  SetMessageBoxPresenter(nullptr);
}

// Checks the name rules without a window or server. Whether a dot is allowed depends on the
// delimiter: "A.B" passes with "/" and is refused with ".". Letters outside ASCII pass, DEL counts
// as a control character, and control characters are refused even when the delimiter is empty.
TEST(ImapFolderManager, TypedNameChecks) {
  struct Case {
    const char16_t *Name;
    const char16_t *Delimiter;
    std::int32_t Message;  // 0: accepted
  } cases[] = {
      {u"Work", u"/", 0},        {u"Work 2024", u"/", 0}, {u"Ärger", u".", 0},     {u"A.B", u"/", 0},
      {u"", u"/", 5440},         {u" \t", u"/", 5440},    {u"A/B", u"/", 5441},    {u"A.B", u".", 5441},
      {u"a\x7F", u"/", 5442},    {u"x\ny", u"", 5442},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    const std::u16string r = CheckTypedFolderName(c.Name, c.Delimiter);
    if (c.Message == 0)
      EXPECT_EQ(r, u"");
    else
      EXPECT_EQ(r.substr(0, 12), GetLngString(c.Message).substr(0, 12));
  }
}

namespace {

// A cell of the shot, as the window on the display placed it.
struct TCell {
  int X = 0, Y = 0, W = 0, H = 0;
};

// The shot starts at the screen's corner, so screen coordinates can be used as pixel positions
// without conversion.
QImage Cut(const QImage &Shot, const TCell &C) { return Shot.copy(C.X, C.Y, C.W, C.H); }

// Whether some pixel of the picture differs from its first pixel by more than Tolerance.
bool HasDrawing(const QImage &I, int Tolerance) {
  if (I.isNull()) return false;
  // The top left pixel serves as the background. With a tolerance of 40, white paper and a pixel
  // of brightness 200 differ by 55 and count as drawing, while 230 differs by only 25 and doesn't.
  const QColor bg = I.pixelColor(0, 0);
  for (int y = 0; y < I.height(); ++y)
    for (int x = 0; x < I.width(); ++x) {
      const QColor c = I.pixelColor(x, y);
      if (std::abs(c.red() - bg.red()) > Tolerance || std::abs(c.green() - bg.green()) > Tolerance ||
          std::abs(c.blue() - bg.blue()) > Tolerance)
        return true;
    }
  return false;
}

}  // namespace

// Runs on the Xvfb display only: shows the window over a listed account, saves
// the screen and where the header and two rows' cells are.
TEST_F(ImapFolderManagerDovecot, DISABLED_ShowAndGrab) {
  // The DISABLED_ prefix keeps this test out of normal runs; the screenshot test starts it by name
  // and reads the results from the directory it passed on.
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  StartAccount({"Work", "Private"}, {"Work"});
  LoadControlGlyphs();  // the check images of the subscription column
  Open();
  // At 820 by 460 from the corner, the window fits into the grabbed 900 by 520 pixels and leaves a
  // border. The screenshot test looks for the black root window there, at pixel 895, 515.
  Win->move(0, 0);
  Win->resize(820, 460);
  // The condition never holds, so this simply runs the event loop for 700 ms to let the window be
  // placed and painted.
  Pump([] { return false; }, 700);
  QFile geo(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("cells.txt")));
  ASSERT_TRUE(geo.open(QIODevice::WriteOnly));
  QWidget *vp = Win->xtFolders->viewport();
  auto cell = [&](std::int32_t Row, int Col) {
    const TRect r = Win->xtFolders->Core().ItemCellScreenRect(Row, Col);
    // Mapped to the screen because the picture is taken of the whole display and not of the
    // viewport. Each line holds x, y, width and height, separated by blanks.
    const QPoint p = vp->mapToGlobal(QPoint(r.Left, r.Top));
    return QStringLiteral("%1 %2 %3 %4\n").arg(p.x()).arg(p.y()).arg(r.Width()).arg(r.Height());
  };
  geo.write(cell(0, -1).toUtf8());  // the header
  geo.write(cell(Win->RowOf(Node("Work")), 0).toUtf8());
  geo.write(cell(Win->RowOf(Node("Work")), 1).toUtf8());
  geo.write(cell(Win->RowOf(Node("Private")), 1).toUtf8());
  geo.close();
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 900, 520).toImage();
  ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("shot.png")), "PNG"));
}

TEST(ImapFolderManagerScreenshot, TheTreeAndItsColumnsAreDrawn) {
  PELLAM_NEED_XVFB();
  TTempDir dir("fldmgr-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("ImapFolderManagerDovecot.DISABLED_ShowAndGrab", dir.Path(), 1024, 600));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_FALSE(shot.isNull());
  QFile geo(QString::fromStdString(dir / "cells.txt"));
  ASSERT_TRUE(geo.open(QIODevice::ReadOnly));
  std::vector<TCell> cells;
  // The text ends with a line break, so the last piece is empty; it has no four parts and is
  // skipped.
  for (const QByteArray &line : geo.readAll().split('\n')) {
    const QList<QByteArray> v = line.split(' ');
    if (v.size() == 4) cells.push_back({v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()});
  }
  // In the order written: the header, the name cell of Work, then the subscription cells of Work
  // and of Private.
  ASSERT_EQ(cells.size(), 4u);
  for (const TCell &c : cells) {
    EXPECT_GT(c.W, 0);
    EXPECT_GT(c.H, 0);
  }
  // The header carries the column names, the name cell its text.
  EXPECT_TRUE(HasDrawing(Cut(shot, cells[0]), 40));
  EXPECT_TRUE(HasDrawing(Cut(shot, cells[1]), 40));
  // The subscription column shows a subscribed row unlike an unsubscribed one.
  EXPECT_NE(Cut(shot, cells[2]), Cut(shot, cells[3]));
  // Outside the window the root window stays black.
  EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 5), QColor(Qt::black));
}

// The reports of the folder tasks as a connection thread delivers them, and
// what the window makes of them.
TEST(ImapFolderManager, ReportsFromAConnectionThreadReachTheWindow) {
  auto boxes = std::make_shared<TScriptedBoxes>();
  SetMessageBoxPresenter(boxes);
  QPointer<TImapNewFolderManager> W = new TImapNewFolderManager;
  auto tree = std::make_unique<TImapFolderHRootItem>();
  tree->AddItem(u"Work", "/");
  // The window takes over the tree, as it would after a listing, so no server is needed for the
  // nodes to get rows.
  W->TreeListed(std::move(tree), false);
  ASSERT_NE(W->RowOf(W->Tree()->FindItem(u"Work")), 0);
  // A listing without an account queues nothing but gives the window its updater.
  W->ListFolders(u"");
  TImapFldMgrTaskUpdater *Up = W->Updater();
  ASSERT_NE(Up, nullptr);
  Up->IncUse();  // as a running task holds it
  // Neither task is ever run. The objects only tell the reports apart, so they have to live until
  // the window has handled those reports and are deleted by the test at the end.
  auto *sub = new TImapSubscribeFoldersTask({u"+A", u"-B"});
  auto *create = new TImapCreateFolderTask(u"New", true, u"Work");
  // Counts the creation as started by hand, as no command did so; its TaskFinished brings the
  // count back to zero.
  W->FolderOpChanged(1);
  std::thread connection([&] {
    Up->TaskStarted(sub);
    Up->PostError(sub, -1008, u"Cannot subscribe the folder \"A\"");
    Up->PostError(sub, -1008, u"Cannot subscribe the folder \"B\",\r\nserver reply is \"NO\"");
    Up->TaskFinished(sub);
    Up->TaskStarted(create);
    Up->PostError(create, -1009, u"Cannot create\r\nthe folder");
    // From these reports the window adds Work/New, subscribed and selected, although the same task
    // has reported an error as well.
    Up->UpdateStr(create, 1335, u"Work/New");
    Up->UpdateStr(create, 1336, u"/");
    Up->UpdateInt(create, 11203, 1);
    Up->TaskFinished(create);
  });
  // After the join all reports have been handed in, so the empty record that follows proves that
  // they are queued and not shown straight away.
  connection.join();
  EXPECT_TRUE(boxes->Taken().empty()) << "nothing reaches the window from the connection thread itself";
  std::vector<std::u16string> shown;
  ASSERT_TRUE(Pump([&] {
    // Tick is called directly, so the queued reports are handled in this loop without relying on a
    // timer. The texts are gathered across rounds because Taken empties the record.
    W->Tick();
    for (std::u16string &t : boxes->Taken()) shown.push_back(std::move(t));
    return shown.size() >= 2 && W->Tree()->FindItem(u"Work/New");
  }));
  // The refused subscriptions come together in one box, once the task ended; the other error by itself.
  const std::set<std::u16string> want = {
      u"Cannot create\r\nthe folder",
      GetLngString(3329) + u"\n\nCannot subscribe the folder \"A\"\nCannot subscribe the folder \"B\",\r\n" +
          u"server reply is \"NO\""};
  // Compared as a set because the order of the two boxes isn't part of the check. The size is
  // compared separately, since a set would hide a box shown twice.
  EXPECT_EQ(std::set<std::u16string>(shown.begin(), shown.end()), want);
  EXPECT_EQ(shown.size(), 2u);
  // The carriage return and the line feed each become a blank, hence the two blanks in the
  // expected text.
  EXPECT_EQ(W->StatusText(), QStringLiteral("Cannot create  the folder")) << "one line in the status bar";
  THierarchyItem *made = W->Tree()->FindItem(u"Work/New");
  EXPECT_TRUE(made->GetBool(fmgrv::Subscribed));
  EXPECT_EQ(W->SelectedNode(), made);
  EXPECT_EQ(W->FolderOpsInProgress(), 0);
  EXPECT_TRUE(W->PropertyEnabled("FolderCreate"));
  delete sub;
  delete create;
  delete W.data();
  // The window's reference is gone and the test's own remains, which kept Up valid for this check.
  // Up isn't used after the DecUse that follows.
  EXPECT_EQ(Up->UseCount(), 1) << "the window let go of its updater";
  Up->DecUse();
  SetMessageBoxPresenter(nullptr);
}

TEST_F(ImapFolderManagerDovecot, TheNextWindowOpensWhereTheLastOneClosed) {
  TTempDir work("fldmgr-placement");
  const std::u16string dir = Utf8ToUtf16(work.Path() + "/");
  // Sends the window's stored placement to the temporary directory, so the test neither reads nor
  // changes settings from elsewhere. The path is copied into the callback, as the hook is global
  // and outlives this scope until it is reset.
  WorkplaceSectionHooks().WorkingDirectory = [dir] { return dir; };
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Measured from the available area, so panels or an offset screen don't push the window out of
  // place.
  const QRect placed(area.left() + 40, area.top() + 20, 700, 420);
  auto *first = new TImapNewFolderManager;
  first->setGeometry(placed);
  first->show();
  QApplication::processEvents();
  QPointer<TImapNewFolderManager> alive(first);
  first->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());

  TIntegerSaverIniFile store;
  store.SetSection(u"\\ImapFolderManager");
  EXPECT_EQ(store.ReadIntegerDef(u"Width", -1), placed.width());
  EXPECT_EQ(store.ReadIntegerDef(u"Left", -1), placed.left());

  auto *second = new TImapNewFolderManager;
  second->show();
  QApplication::processEvents();
  EXPECT_EQ(second->geometry().size(), placed.size());
  // Deleting a window runs its close handler, so this comes before the hook is reset. TearDown
  // wouldn't do it, as it knows only the window in Win.
  delete second;
  WorkplaceSectionHooks().WorkingDirectory = nullptr;
}
