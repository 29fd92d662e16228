/*
 * Runs the folder create, rename and delete tasks against a private Dovecot and checks both what
 * they report to a recording updater and what doveadm lists afterwards. A server test calls Start
 * first, prepares mailboxes through doveadm, hands its task to Run, which returns once the updater
 * has heard that the task finished, and then reads the updater's fields. The test holds its own
 * use of the updater from before Run until after the last read. Subscription changes are mostly
 * polled with WaitUntil, since they may reach the server's list later than the mailbox change.
 */
#include "imap/imap_folder_ops.h"

#include <gtest/gtest.h>

#include "imap/imap_folder_test_support.h"

namespace {

using namespace imap_folder_test;
using namespace imap_test;

using ImapFolderOpsDovecot = ImapFolderListDovecot;

// The fixture's Doveadm inserts the user arguments after the first two words, so "mailbox list"
// has to come first and "-s" can only follow. The result is a set, which makes comparisons
// independent of the order in which the server lists its mailboxes.
std::set<std::string> List(ImapFolderOpsDovecot &T, bool Subscribed) {
  std::string out;
  std::vector<std::string> args = {"mailbox", "list"};
  if (Subscribed) args.push_back("-s");
  EXPECT_TRUE(T.Doveadm(args, &out));
  return Lines(out);
}

TEST(ImapFolderOps, NoNonexistentIsReadFromTheResponseCode) {
  struct TCase {
    const char *Line;
    bool Expected;
  };
  // Both the status and the bracketed code have to match: the fourth line has the word only in its
  // free text and the fifth has the code after OK, so both expect false. The second line shows
  // that the case of the code does not matter.
  const TCase cases[] = {
      {"7 NO [NONEXISTENT] Mailbox doesn't exist\r\n", true},
      {"7 NO [nonexistent] gone\r\n", true},
      {"7 NO [ALREADYEXISTS] there\r\n", false},
      {"7 NO Mailbox NONEXISTENT\r\n", false},
      {"7 OK [NONEXISTENT] odd\r\n", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Line);
    TImapBufferSource src(c.Line);
    TImapResponseReader reader(src);
    auto r = reader.ReadResponse(nullptr);
    ASSERT_TRUE(r);
    // Item 0 is the tag and item 1 the status word: in "7 NO [NONEXISTENT] ..." these are 7 and
    // NO.
    EXPECT_EQ(IsNoNonexistent(ImapStdResponseOf(r->GetSubItem(1)->GetTextA()), *r), c.Expected);
  }
}

TEST_F(ImapFolderOpsDovecot, CreateBelowAParentOfAnExistingNameAndWithAMissingParent) {
  Start({"slash"});
  ASSERT_TRUE(Doveadm({"mailbox", "create", "Parent"}));
  ASSERT_TRUE(Doveadm({"mailbox", "create", "Exists"}));
  struct TCase {
    const char16_t *Name, *Parent;
    bool Subscribe, MayExist;
    std::int32_t Error;           // 0: none
    const char16_t *Created;      // 1343, or null when none
    const char *Listed;           // expected on the server afterwards
    bool SubscribedOnServer;
  };
  // The cases share one server and must keep their order. The second one subscribes Exists, and
  // the last one, which asks for no subscription and is refused, still finds it subscribed because
  // of that.
  const TCase cases[] = {
      {u"Child", u"Parent", true, false, 0, u"Parent/Child", "Parent/Child", true},
      {u"Exists", u"", true, true, 0, u"Exists", "Exists", true},
      {u"Plain", u"", false, false, 0, u"Plain", "Plain", false},
      {u"Orphan", u"Missing", false, false, opsv::NoParent, nullptr, nullptr, false},
      {u"Exists", u"", false, false, opsv::CreateRefused, nullptr, "Exists", true},  // still subscribed
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    auto *Up = new TRecUpdater;
    Up->IncUse();
    auto *T = new TImapCreateFolderTask(c.Name, c.Subscribe, c.Parent);
    // Without this flag an existing mailbox is an error, as the last case shows; with it the same
    // name is reported as created with result 0.
    if (c.MayExist) T->SetBool(opsv::MayExist, true);
    Run(T, Up);
    if (c.Error) {
      ASSERT_EQ(Up->Errors.size(), 1u);
      EXPECT_EQ(Up->Errors[0].first, c.Error);
    } else {
      EXPECT_TRUE(Up->Errors.empty());
    }
    if (c.Created) {
      EXPECT_EQ(Up->Strs[opsv::CreatedName], c.Created);
      EXPECT_EQ(Up->Last(opsv::CreatedResult), 0);
      EXPECT_EQ(Up->Strs[hierv::Delimiter], u"/");
    } else {
      // After an error no created name may be reported, or a listener would take the folder for a
      // new one.
      EXPECT_EQ(Up->Strs.count(opsv::CreatedName), 0u);
    }
    if (c.Listed) {
      EXPECT_TRUE(List(*this, false).count(c.Listed));
      EXPECT_EQ(List(*this, true).count(c.Listed) > 0, c.SubscribedOnServer);
    }
    Up->DecUse();
  }
  // A missing parent sends no CREATE at all.
  for (const std::string &n : List(*this, false)) EXPECT_EQ(n.find("Orphan"), std::string::npos) << n;
}

TEST_F(ImapFolderOpsDovecot, ABranchPathNamesThisAccountInAnyCase) {
  Start({"slash"});
  // Another account's path does nothing.
  {
    auto *Up = new TRecUpdater;
    Up->IncUse();
    // The path names an account Other while the fixture's account is Work, so the task ends up
    // with an empty name, posts nothing and leaves the server with INBOX alone.
    auto *T = new TImapCreateFolderBranchTask(User, u"\\\\Other\\Lists\\New", true);
    EXPECT_EQ(T->Name(), u"");
    Run(T, Up);
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_EQ(List(*this, false), (std::set<std::string>{"INBOX"}));
    Up->DecUse();
  }
  auto *Up = new TRecUpdater;
  Up->IncUse();
  // The outer blanks and those around each part are dropped and wORK matches Work, so the path
  // comes down to Lists/New/Deep. The server then lists all three levels, although none existed
  // before.
  Run(new TImapCreateFolderBranchTask(User, u" \\\\wORK\\Lists\\ New \\Deep ", true), Up);
  EXPECT_TRUE(Up->Errors.empty());
  EXPECT_EQ(List(*this, false), (std::set<std::string>{"INBOX", "Lists", "Lists/New", "Lists/New/Deep"}));
  EXPECT_TRUE(WaitUntil([&] { return List(*this, true).count("Lists/New/Deep") > 0; }, 5000));

  // The merge on the main thread reports the target's new local folder.
  std::vector<TObject *> posted = TakePosted();
  // TakePosted empties the fixture's list, so TearDown no longer deletes this task and the test
  // has to do it.
  ASSERT_EQ(posted.size(), 1u);
  auto *merge = dynamic_cast<TUpdateImapFoldersTask *>(posted[0]);
  ASSERT_NE(merge, nullptr);
  // Nothing runs posted tasks in this fixture, so the test plays the main thread. The updater must
  // still be alive here, because the merge reports LinkedFolder to it.
  merge->_Execute();
  delete merge;
  auto *F = static_cast<TMailFolder *>(Up->Ptrs[hierv::LinkedFolder]);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F, FindDBImapFolder(*User, u"Lists/New/Deep", u"", false, nullptr));
  Up->DecUse();
}

TEST_F(ImapFolderOpsDovecot, RenamingASubscribedFolderMovesItsSubscriptions) {
  Start({"slash"});
  // Oldies begins with the letters of Old but is not below it; it would show a rename that
  // compares names without the separator.
  for (const char *n : {"Old", "Old/Kid", "Oldies"}) {
    ASSERT_TRUE(Doveadm({"mailbox", "create", n}));
    ASSERT_TRUE(Doveadm({"mailbox", "subscribe", n}));
  }
  auto *Up = new TRecUpdater;
  Up->IncUse();
  // The folder manager's part: names below the new name that were subscribed
  // under the old one are marked for re-subscription.
  Up->OnPtr = [](std::int32_t Idx, void *V) {
    // This runs inside UpdatePtr with the updater's Lock held, so it must not call Last or
    // IsFinished, which take the same non-recursive mutex.
    if (Idx != opsv::NewTree) return;
    static_cast<THierarchyRootList *>(V)->ForEach(true, [](THierarchyItem *, THierarchyItem *I, int, bool &) {
      if (I->GetWStr(hierv::FullName) == u"New/Kid") I->SetBool(11214, true);
    });
  };
  auto *T = new TImapRenameFolderCmdTask(u"Old", true, u"New");
  // Each tree gets one use and the test keeps none for itself. That is why the checks after Run
  // only compare the reported pointers with null and do not look into the trees.
  T->fOldTree = new TImapFolderHRootItem;
  T->fOldTree->IncUse();
  T->fNewTree = new TImapFolderHRootItem;
  T->fNewTree->IncUse();
  Run(T, Up);
  EXPECT_TRUE(Up->Errors.empty());
  EXPECT_NE(Up->Ptrs[opsv::OldTree], nullptr);
  EXPECT_NE(Up->Ptrs[opsv::NewTree], nullptr);
  EXPECT_EQ(List(*this, false), (std::set<std::string>{"INBOX", "New", "New/Kid", "Oldies"}));
  // Only the renamed folder's own old subscription is dropped; the sibling
  // Oldies is untouched.
  EXPECT_TRUE(WaitUntil([&] {
    return List(*this, true) == std::set<std::string>{"New", "New/Kid", "Old/Kid", "Oldies"};
  }, 5000));
  Up->DecUse();
}

TEST_F(ImapFolderOpsDovecot, DeletingFromTheManagerReportsWhatRemains) {
  Start({"slash"});
  // Work2 shares the leading letters of Work without being below it, so it must appear neither in
  // the reported tree nor among the lost subscriptions.
  for (const char *n : {"Work", "Work/A", "Work/B", "Work2"}) ASSERT_TRUE(Doveadm({"mailbox", "create", n}));
  for (const char *n : {"Work", "Work/A", "Work2"}) ASSERT_TRUE(Doveadm({"mailbox", "subscribe", n}));
  auto *Up = new TRecUpdater;
  Up->IncUse();
  auto *T = new TImapDeleteFolderCmdTask(u"Work");
  auto *tree = new TImapFolderHRootItem;
  tree->IncUse();
  tree->IncUse();  // the test's own use
  T->fSubTree = tree;
  Run(T, Up);
  EXPECT_TRUE(Up->Errors.empty());
  EXPECT_EQ(Up->Last(opsv::Deleted), 1);
  // The server keeps the children, and Work as their parent.
  EXPECT_TRUE(List(*this, false).count("Work/A"));
  // The number is what the updater's Last returns for an index that has no entry.
  EXPECT_EQ(Up->Last(opsv::NameGone), -12345);  // never reported
  // The task fills the tree it was given and reports that same tree as both the old and the new
  // one.
  EXPECT_EQ(Up->Ptrs[opsv::OldTree], tree);
  EXPECT_EQ(Up->Ptrs[opsv::NewTree], tree);
  std::set<std::string> names, subscribed;
  tree->ForEach(true, [&](THierarchyItem *S, THierarchyItem *I, int, bool &) {
    if (S == tree) return;
    names.insert(Utf16ToUtf8(I->GetWStr(hierv::FullName)));
    if (I->GetBool(hierv::Chosen)) subscribed.insert(Utf16ToUtf8(I->GetWStr(hierv::FullName)));
  });
  EXPECT_EQ(names, (std::set<std::string>{"Work", "Work/A", "Work/B"}));  // not Work2
  // Work was subscribed at the start and is no longer Chosen after the delete; Work/A keeps its
  // subscription and Work/B never had one.
  EXPECT_EQ(subscribed, (std::set<std::string>{"Work/A"}));
  EXPECT_TRUE(List(*this, true).count("Work2"));
  tree->DecUse();
  Up->DecUse();
}

TEST_F(ImapFolderOpsDovecot, DialogDeleteUnsubscribesBelowAndTakesNonexistentAsDone) {
  Start({"slash"});
  for (const char *n : {"Work", "Work/A", "Work2", "Workshop"}) {
    ASSERT_TRUE(Doveadm({"mailbox", "create", n}));
    ASSERT_TRUE(Doveadm({"mailbox", "subscribe", n}));
  }
  struct TCase {
    const char16_t *Name;
    bool OnServer;
  };
  // Work/A exists on both sides, while Gone is made only as a local folder. Both have to end with
  // result 0, so a mailbox the server does not know counts as deleted.
  for (const TCase &c : {TCase{u"Work/A", true}, TCase{u"Gone", false}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    TMailFolder *F = FindDBImapFolder(*User, c.Name, c.Name, true, User->Folders);
    ASSERT_NE(F, nullptr);
    // The separator is set by hand, as MakeInbox does, because these tests run no listing that
    // could bring it from the server.
    F->SetAStr(imapv::Separator, "/");
    auto *Up = new TRecUpdater;
    Up->IncUse();
    Run(new TImapDeleteFolderTask(F), Up);
    EXPECT_EQ(Up->Last(listv::Result), 0);
    Up->DecUse();
  }
  EXPECT_EQ(List(*this, false), (std::set<std::string>{"INBOX", "Work", "Work2", "Workshop"}));
  EXPECT_TRUE(WaitUntil([&] {
    // Work keeps its subscription although its child is gone, and so do Work2 and Workshop, which
    // only share its first letters.
    return List(*this, true) == std::set<std::string>{"Work", "Work2", "Workshop"};
  }, 5000));
}

}  // namespace
