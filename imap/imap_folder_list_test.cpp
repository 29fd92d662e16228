/*
 * Checks the folder-list tasks at three levels. The download walk runs on a tree built in memory,
 * the merge into local folders runs on hand-made LSUB lines without a server, and the remaining
 * tests drive the tasks against a Dovecot server. There doveadm prepares mailboxes and
 * subscriptions and afterwards serves as the independent view of what the server holds. A
 * TRecUpdater records what a task reports; each test takes a use of it first, so that it can still
 * be read when the task has let go.
 */
#include "imap/imap_folder_list.h"

#include <gtest/gtest.h>

#include <cctype>

#include "imap/imap_folder_test_support.h"

namespace {

using namespace imap_folder_test;
using namespace imap_test;

// ---- The walk of the download-all task

TEST(ImapDownloadAll, QueuesTheFoldersTheirSettingsName) {
  // Folder: name, IMAP?, source, own automatic, own manual; children below.
  struct TNode {
    const char *Name;
    bool Imap;
    int Source;
    bool Auto, Manual;
    std::vector<TNode> Subs;
  };
  // Each top folder stands for one rule: plain inheritance, a local folder, a choice for itself
  // alone, and a choice for the whole sub-tree switched off or on. OwnOn shows that a folder's own
  // flag wins below a branch that is switched off.
  const std::vector<TNode> tree = {
      {"Inherits", true, 0, false, false, {{"InheritsToo", true, 0, false, false, {}}}},
      {"Local", false, 0, false, false, {}},
      {"OwnAutoOnly", true, 1, true, false, {{"BelowOwn", true, 0, false, false, {}}}},
      {"SubtreeOff", true, 2, false, false, {{"KeptOut", true, 0, false, false, {}}, {"OwnOn", true, 1, true, true, {}}}},
      {"SubtreeManual", true, 2, false, true, {{"InheritsManual", true, 0, false, false, {}}}},
  };
  struct TCase {
    bool AccAuto, AccManual, IsManual;
    std::vector<std::string> Expected;
  };
  // In the first case, a manual check with both account flags on, OwnAutoOnly is missing because
  // its own manual flag is off, yet BelowOwn is there, since source 1 does not pass down and the
  // account's flag reaches it. With both account flags off, only own and sub-tree choices remain.
  const std::vector<TCase> cases = {
      {true, true, true, {"Inherits", "InheritsToo", "BelowOwn", "OwnOn", "SubtreeManual", "InheritsManual"}},
      {true, true, false, {"Inherits", "InheritsToo", "OwnAutoOnly", "BelowOwn", "OwnOn"}},
      {false, false, true, {"OwnOn", "SubtreeManual", "InheritsManual"}},
      {false, false, false, {"OwnAutoOnly", "OwnOn"}},
  };
  std::vector<std::unique_ptr<TMailFolder>> owned;
  std::map<TMailFolder *, std::string> names;
  TMailFolder root;
  // A std::function, because the lambda has to call itself for the children.
  std::function<void(TMailFolder &, const std::vector<TNode> &)> build = [&](TMailFolder &P,
                                                                              const std::vector<TNode> &Nodes) {
    for (const TNode &n : Nodes) {
      std::unique_ptr<TMailFolder> f;
      if (n.Imap)
        f = std::make_unique<TImapMailFolder>();
      else
        f = std::make_unique<TMailFolder>();
      f->SetInt(dlv::Source, n.Source);
      f->SetBool(dlv::Automatic, n.Auto);
      f->SetBool(dlv::Manual, n.Manual);
      names[f.get()] = n.Name;
      // The lists hold plain pointers to folders that the vector named owned keeps alive.
      P.GetFolderList().Add(f.get());
      build(*f, n.Subs);
      owned.push_back(std::move(f));
    }
  };
  build(root, tree);
  TUser U;
  U.Folders = &root;
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.AccAuto << c.AccManual << c.IsManual);
    U.SetBool(dlv::Automatic, c.AccAuto);
    U.SetBool(dlv::Manual, c.AccManual);
    std::vector<std::string> got;
    for (TMailFolder *F : TImapDownloadAllFoldersTask::FoldersToDownload(U, c.IsManual)) got.push_back(names[F]);
    // Compares the order as well as the names: a parent comes before its sub-folders.
    EXPECT_EQ(got, c.Expected);
  }
  // Everything is unlinked before the locals are destroyed: the account lets go of the root on the
  // stack, and the lists drop their pointers to folders held by owned.
  U.Folders = nullptr;
  for (auto &f : owned) f->GetFolderList().Clear();
  root.GetFolderList().Clear();
}

// ---- The merge on the main thread, without a server

class ImapFolderMerge : public AccountFixture {};

TEST_F(ImapFolderMerge, ServerNamesNeverReachAFileName) {
  TUser *U = AddWithDir(u"Work", uptIMAP);
  AccountFiles(*U).LoadFolders(false);
  auto tree = std::make_unique<TImapFolderHRootItem>();
  tree->AutoCreateSelectable = true;
  // Listed names as a hostile server may send them: a path climb, a
  // control character, a slash inside a "."-delimited name, broken
  // modified UTF-7; each as LSUB gives it, subscribed.
  const std::vector<std::pair<std::string, std::string>> listed = {
      {"INBOX", "."}, {"..", "."}, {"a/../../b", "."}, {std::string("ctl\x01x"), "."}, {"&Jjo", "."}, {"x..y", "."}};
  for (const auto &[name, delim] : listed) {
    // Built in the shape of a parsed reply, with the delimiter at item 2 and the name at item 3,
    // where AddListedFolder looks for them.
    TImapTokenList r;
    r.Add(std::make_unique<TTokenAtom>("LSUB"));
    r.Add(std::make_unique<TImapTokenList>());
    r.Add(std::make_unique<TTokenString>(delim));
    r.Add(std::make_unique<TTokenString>(name));
    THierarchyItem *node = AddListedFolder(*tree, r);
    if (!node) continue;  // ".." is nothing but delimiters
    node->SetBool(hierv::Chosen, true);
  }
  auto *Up = new TRecUpdater;
  Up->IncUse();
  TUpdateImapFoldersTask task(U, std::move(tree));
  task.SetUpdater(Up);
  // Executed directly, as the main thread would do after receiving the posted task.
  task._Execute();
  int made = 0;
  for (int i = 0; i < U->FolderDB->StoredItemCount(); ++i) {
    auto *F = dynamic_cast<TMailFolder *>(U->FolderDB->GetStoredItem(i));
    if (!F || !F->IsIMAP() || F->IsDeleted()) continue;
    ++made;
    const std::u16string base = F->GetWStr(imapv::BaseFile);
    SCOPED_TRACE(F->GetAStr(imapv::FullName));
    // At least nine characters: eight hexadecimal digits, checked below, and something after them.
    // The file name thus starts with digits rather than with text from the server.
    ASSERT_GE(base.size(), 9u);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_TRUE(std::isxdigit(static_cast<int>(base[k]))) << Utf16ToUtf8(base);
    EXPECT_EQ(base.find_first_of(u"/\\"), std::u16string::npos);
  }
  // Six names are listed and ".." yields no node, so at least five folders must come out; parents
  // made for nested names can add more.
  EXPECT_GE(made, 5);
  Up->DecUse();
}

struct TProfile {
  std::vector<std::string> Options;
  std::string Prefix;  // of every created name
  std::string Sep;
};
// One server layout with "/" and no prefix, and one with "." where created names start with
// "INBOX.", so that delimiter and prefix are both put to the test.
const TProfile kProfiles[] = {{{"slash"}, "", "/"}, {{}, "INBOX.", "."}};

TEST_F(ImapFolderListDovecot, ListingEqualsTheServersOwnList) {
  for (const TProfile &P : kProfiles) {
    SCOPED_TRACE(P.Sep);
    // The framework prepares the fixture once per test, so each further profile needs a fresh
    // account and server made by hand.
    TearDown();
    SetUp();
    Start(P.Options);
    // 3 + 9 + 18 mailboxes on three levels; every other one subscribed, and
    // one subscription of a name that does not exist.
    std::vector<std::string> names;
    for (int a = 1; a <= 3; ++a) {
      const std::string top = P.Prefix + "T" + std::to_string(a);
      names.push_back(top);
      for (int b = 1; b <= 3; ++b) {
        const std::string mid = top + P.Sep + "M" + std::to_string(b);
        names.push_back(mid);
        for (int c = 1; c <= 2; ++c) names.push_back(mid + P.Sep + "L" + std::to_string(c));
      }
    }
    ASSERT_EQ(names.size(), 30u);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(Doveadm({"mailbox", "create", names[i]}));
      // Indexes 0, 2, up to 28 are subscribed, 15 of the 30 names. As parents and children
      // alternate, some subscribed mailboxes have unsubscribed parents and the other way round.
      if (i % 2 == 0) {
        ASSERT_TRUE(Doveadm({"mailbox", "subscribe", names[i]}));
      }
    }
    const std::string ghost = P.Prefix + "Ghost";
    ASSERT_TRUE(Doveadm({"mailbox", "subscribe", ghost}));
    std::string listed, subscribed;
    ASSERT_TRUE(Doveadm({"mailbox", "list"}, &listed));
    ASSERT_TRUE(Doveadm({"mailbox", "list", "-s"}, &subscribed));

    auto *Up = new TRecUpdater;
    Up->IncUse();
    auto *T = new TImapListFoldersTask(u"", u"*");
    // The second argument asks for the LSUB after the LIST, which the comparison with the
    // subscribed names needs.
    T->SetTree(std::make_unique<TImapFolderHRootItem>(), true);
    Run(T, Up);
    ASSERT_TRUE(Up->Tree);
    EXPECT_TRUE(Up->Errors.empty());
    EXPECT_EQ(Up->Last(listv::Stage), 100);

    std::set<std::string> gotAll, gotSub;
    int noSelect = 0;
    Up->Tree->ForEach(true, [&](THierarchyItem *Sender, THierarchyItem *I, int, bool &) {
      if (Sender == Up->Tree.get()) return;  // a delimiter's root item
      const std::string full = Utf16ToUtf8(I->GetWStr(hierv::FullName));
      gotAll.insert(full);
      if (I->GetBool(hierv::Chosen)) gotSub.insert(full);
      EXPECT_EQ(I->GetBool(hierv::Chosen), I->GetBool(hierv::ServerSubscribed)) << full;
      EXPECT_EQ(Utf16ToUtf8(I->GetWStr(hierv::Delimiter)), P.Sep) << full;
      // The flag must agree with the tree: set exactly on items that have children.
      EXPECT_EQ(I->GetFlag("\\HasChildren"), I->Count() > 0) << full;
      noSelect += I->GetFlag("\\NoSelect");
    });
    std::set<std::string> wantAll = Lines(listed);
    wantAll.insert(ghost);  // the subscribed name the LIST lacks is added
    EXPECT_EQ(gotAll, wantAll);
    EXPECT_EQ(gotSub, Lines(subscribed));
    EXPECT_EQ(noSelect, 0);
    // Counted: the listed mailboxes and the subscription LIST lacked.
    EXPECT_EQ(Up->Last(listv::FolderCount), static_cast<std::int64_t>(Lines(listed).size() + 1));
    EXPECT_EQ(Up->Last(listv::SubscribedCount), static_cast<std::int64_t>(Lines(subscribed).size()));
    Up->DecUse();
  }
}

TEST_F(ImapFolderListDovecot, SubscriptionChangesRunInTurnAndARefusalDoesNotStopTheNext) {
  Start({"slash"});
  for (const char *n : {"A", "B", "C"}) ASSERT_TRUE(Doveadm({"mailbox", "create", n}));
  ASSERT_TRUE(Doveadm({"mailbox", "subscribe", "C"}));
  auto *Up = new TRecUpdater;
  Up->IncUse();
  // The server refuses the second name (an empty level) and still takes the third.
  Run(new TImapSubscribeFoldersTask({u"+A", u"+B//C", u"-C"}), Up);
  std::string subscribed;
  ASSERT_TRUE(Doveadm({"mailbox", "list", "-s"}, &subscribed));
  // "+A" adds A, "+B//C" is refused, and "-C" removes the subscription made beforehand, so A alone
  // remains. C would still be listed if the refusal had ended the task.
  EXPECT_EQ(Lines(subscribed), (std::set<std::string>{"A"}));
  ASSERT_EQ(Up->Errors.size(), 1u);
  EXPECT_EQ(Up->Errors[0].first, listv::SubscribeError);
  EXPECT_NE(Up->Errors[0].second.find(u"B//C"), std::u16string::npos);
  Up->DecUse();
}

TEST_F(ImapFolderListDovecot, UnsubscribingAFolderLeavesSiblingsWithTheSameBeginning) {
  Start({"slash"});
  for (const char *n : {"Work", "Work/A", "Work/A/Deep", "Work/B", "Work2", "Workshop"}) {
    ASSERT_TRUE(Doveadm({"mailbox", "create", n}));
    ASSERT_TRUE(Doveadm({"mailbox", "subscribe", n}));
  }
  // Exists on the server but is not subscribed, so the LSUB should not bring it up.
  ASSERT_TRUE(Doveadm({"mailbox", "create", "Work/Unsubscribed"}));
  TMailFolder *F = FindDBImapFolder(*User, u"Work", u"Work", true, User->Folders);
  ASSERT_NE(F, nullptr);
  F->SetAStr(imapv::Separator, "/");
  auto *Up = new TRecUpdater;
  Up->IncUse();
  Run(new TImapUnsubscribeFoldersTask(F), Up);
  EXPECT_EQ(Up->Last(listv::Result), 0);
  // Polled, because the task finishes without awaiting its last command, the one for Work itself.
  // Work2 and Workshop must survive.
  ASSERT_TRUE(WaitUntil([&] {
    std::string s;
    Doveadm({"mailbox", "list", "-s"}, &s);
    return Lines(s) == std::set<std::string>{"Work2", "Workshop"};
  }, 5000));
  Up->DecUse();
}

TEST_F(ImapFolderListDovecot, SubscriptionUpdateMergesSubscribedBranchesOnce) {
  Start({"slash"});
  for (const char *n : {"Lists", "Lists/Work", "Lists/Work/2024", "Other", "Plain"})
    ASSERT_TRUE(Doveadm({"mailbox", "create", n}));
  // Of the branch only the leaf is subscribed, so its parents Lists and Lists/Work have to be
  // created locally without being listed.
  for (const char *n : {"INBOX", "Lists/Work/2024", "Plain"}) ASSERT_TRUE(Doveadm({"mailbox", "subscribe", n}));

  std::vector<std::u16string> bases;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto *Up = new TRecUpdater;
    Up->IncUse();
    Run(new TImapUpdateSubscription(u"", u"*"), Up);
    Up->DecUse();
    std::vector<TObject *> posted = TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    // The posted pointer is a TObject, and the receiver owns it; the test takes the main window's
    // part, running the merge and deleting it.
    auto *merge = dynamic_cast<TUpdateImapFoldersTask *>(posted[0]);
    ASSERT_NE(merge, nullptr);
    merge->_Execute();
    delete merge;

    std::vector<std::u16string> now;
    for (const char *full : {"INBOX", "Lists/Work/2024", "Plain"}) {
      TMailFolder *F = FindDBImapFolder(*User, Utf8ToUtf16(full), u"", false, nullptr);
      ASSERT_NE(F, nullptr) << full;
      const std::u16string base = F->GetWStr(imapv::BaseFile);
      EXPECT_FALSE(base.empty());
      now.push_back(base);
    }
    // The leaf sits two levels below the top, under the folders of its parents.
    TMailFolder *leaf = FindDBImapFolder(*User, u"Lists/Work/2024", u"", false, nullptr);
    // Two owners above the leaf must exist, standing for Lists/Work and Lists.
    ASSERT_TRUE(leaf->Owner && leaf->Owner->Owner);
    // Other exists on the server but is not subscribed, so the merge must not create it.
    EXPECT_EQ(FindDBImapFolder(*User, u"Other", u"", false, nullptr), nullptr);
    int imapFolders = 0;
    for (int i = 0; i < User->FolderDB->StoredItemCount(); ++i) {
      auto *F = dynamic_cast<TMailFolder *>(User->FolderDB->GetStoredItem(i));
      imapFolders += F && F->IsIMAP() && !F->IsDeleted();
    }
    // The number of live IMAP folders joins the base names, so the second round fails both when a
    // folder gets a new base and when a duplicate appears.
    now.push_back(Utf8ToUtf16(std::to_string(imapFolders)));
    if (round == 0)
      bases = now;
    else
      EXPECT_EQ(now, bases);  // nothing new the second time
  }

  // Without subscribed names nothing is posted.
  for (const char *n : {"INBOX", "Lists/Work/2024", "Plain"}) ASSERT_TRUE(Doveadm({"mailbox", "unsubscribe", n}));
  auto *Up = new TRecUpdater;
  Up->IncUse();
  Run(new TImapUpdateSubscription(u"", u"*"), Up);
  Up->DecUse();
  // With no LSUB line the task never makes a tree, and so has nothing to post.
  EXPECT_TRUE(TakePosted().empty());
}

}  // namespace
