/*
 * Turns mailbox hierarchies, built by hand or listed by a live Dovecot, into an account's folder
 * tree and checks the folders, names, files and totals that result. TreeOf makes a tree of
 * TFakeItem from flat full names, a rebuild or an add walks that tree, and the fixture's lookups
 * then read the account's folder store and top level. Folders are found again by value 245, since
 * their display names may be changed on the way.
 */
#include "model/imap_folders.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>

#include <fstream>
#include <map>
#include <memory>

#include "foundation/text_utils.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "platform/utf.h"
#include "tests/support/peer_server.h"

namespace {

// A mailbox of a hierarchy as the IMAP client hands it over.
class TFakeItem : public TImapHierarchyItem {
public:
  TFakeItem(std::string AFull, std::u16string ACaption) : Full(std::move(AFull)), Cap(std::move(ACaption)) {}
  int Count() override { return static_cast<int>(Children.size()); }
  TImapHierarchyItem *Items(int Idx) override { return Children.at(static_cast<std::size_t>(Idx)).get(); }
  std::u16string Caption() override { return Cap; }
  std::string Separator() override { return "."; }
  // The C++ literal is a single backslash followed by NoSelect, the spelling IMAP uses; other
  // flags read as unset.
  bool GetFlag(const std::string &Flag) override { return Flag == "\\NoSelect" && NoSelect; }
  std::string GetAStr(std::int32_t Id) override { return Id == hierv::FullName ? Full : std::string(); }
  // The conditional binds loosest: value 11203 answers Chosen, 11300 answers OptionsChanged, and
  // other values are false.
  bool GetBool(std::int32_t Id) override { return Id == hierv::Chosen ? Chosen : Id == hierv::OptionsChanged && OptionsChanged; }
  void SetBool(std::int32_t Id, bool V) override {
    // Writes to other values are dropped. A test sets OptionsChanged and later reads it to see
    // that the model has cleared it.
    if (Id == hierv::OptionsChanged) OptionsChanged = V;
  }
  // The 7 stands under value 11204 alone, so a test can follow it to the folder value it is copied
  // to.
  std::int32_t GetInt(std::int32_t Id) override { return Id == hierv::Options[0] ? 7 : 0; }
  // The item borrows the folder and never frees it.
  void SetFolder(TMailFolder *F) override { Linked = F; }
  // The returned pointer stays good while more children are added, because the vector moves the
  // owning pointers and not the items.
  TFakeItem *Add(std::string AFull, std::u16string ACaption) {
    Children.push_back(std::make_unique<TFakeItem>(std::move(AFull), std::move(ACaption)));
    return Children.back().get();
  }

  std::string Full;
  std::u16string Cap;
  bool NoSelect = false, Chosen = true, OptionsChanged = false;
  TMailFolder *Linked = nullptr;
  std::vector<std::unique_ptr<TFakeItem>> Children;
};

// The tree of a flat list of full names with separator ".".
std::unique_ptr<TFakeItem> TreeOf(const std::vector<std::string> &Names) {
  auto root = std::make_unique<TFakeItem>("", u"");
  std::map<std::string, TFakeItem *> byName;
  for (const auto &n : Names) {
    const std::size_t dot = n.rfind('.');
    TFakeItem *parent = root.get();
    // A parent must come before its children in the list. "Archive.2024" splits at the dot into
    // parent "Archive" and caption "2024"; if "Archive" has not been seen yet, the item hangs
    // under the root with that same caption.
    if (dot != std::string::npos && byName.count(n.substr(0, dot))) parent = byName[n.substr(0, dot)];
    byName[n] = parent->Add(n, Utf8ToUtf16(dot == std::string::npos ? n : n.substr(dot + 1)));
  }
  return root;
}

// Adds an IMAP account and the lookups the tests share to the account fixture.
class ImapFoldersTest : public AccountFixture {
protected:
  TUser *ImapAccount() {
    TUser *U = Add(u"Imap", uptIMAP);
    // With INBOX as the root mailbox, its children are expected at the top of the tree and not
    // below the Inbox. Tests that need mailboxes beside INBOX add their account without this
    // setting.
    TAccountSettings(*U).SetImapRootUtf7Encoded("INBOX");
    AccountFiles(*U).LoadFolders(false);
    return U;
  }
  static std::vector<std::u16string> Top(TUser *U) {
    std::vector<std::u16string> out;
    for (TMailFolder *F : U->Folders->GetFolderList().Items()) out.push_back(F->GetSearchableName());
    return out;
  }
  // Searches the store and not the tree, so a folder is found wherever it hangs. The comparison is
  // exact, so "inbox" does not match "INBOX"; deleted folders are passed over, and an account
  // without a store gives null.
  static TMailFolder *ByFullName(TUser *U, const std::string &Full) {
    for (int i = 0; U->FolderDB && i < U->FolderDB->StoredItemCount(); ++i) {
      auto *F = dynamic_cast<TMailFolder *>(U->FolderDB->GetStoredItem(i));
      if (F && F->IsIMAP() && !F->IsDeleted() && F->GetAStr(imapv::FullName) == Full) return F;
    }
    return nullptr;
  }
  // Every file below Dir (relative names).
  static void Files(const std::string &Dir, const std::string &Rel, std::vector<std::string> &Out) {
    DIR *d = opendir(Dir.c_str());
    // A directory that does not exist adds no names, so a caller cannot tell it from an empty one.
    if (!d) return;
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      // Without this the walk would enter the directory itself and its parent again and again.
      if (n == "." || n == "..") continue;
      Out.push_back(Rel + n);
      // A directory is listed by its own name first and then walked, with Rel growing to "name/"
      // for its entries.
      if (e->d_type == DT_DIR) Files(Dir + "/" + n, Rel + n + "/", Out);
    }
    closedir(d);
  }
};

// The private Dovecot of tests/peers/dovecot.sh and its mailboxes.
class DovecotPeer {
public:
  void Doveadm(const std::vector<std::string> &Args) { fServer.Run("doveadm", Args); }
  std::vector<std::string> Mailboxes() {
    std::string out;
    fServer.Run("doveadm", {"mailbox", "list", "-u", "tester"}, &out);
    std::vector<std::string> names;
    for (const std::string &l : peer_tool::SplitLines(out))
      if (!l.empty()) names.push_back(l);
    return names;
  }

private:
  TPeerServer fServer{"dovecot.sh", {}};
};

TEST_F(ImapFoldersTest, DovecotHierarchyBecomesTheTreeAndVanishedMailboxesLoseTheirFiles) {
  PELLAM_NEED_SERVER("dovecot-imapd", "dovecot");
  DovecotPeer peer;
  // INBOX.Sent and INBOX.SENT differ only in case, and the Sent name is also wanted for INBOX.Sent
  // Messages, so three mailboxes compete for one display name.
  peer.Doveadm({"mailbox", "create", "-u", "tester", "INBOX.Work", "INBOX.Work.Sub", "INBOX.Sent", "INBOX.SENT",
                "INBOX.Sent Messages"});
  TUser *U = ImapAccount();
  TAccountSettings S(*U);
  // Both settings are made before the rebuild, which has to know the remote Sent mailbox when it
  // places the utility folders.
  S.Set_ImapSent(true);
  S.SetImapSentUtf7Encoded("INBOX.Sent Messages");

  auto tree = TreeOf(peer.Mailboxes());
  RebuildImapFoldersDirect(*U, tree.get(), true);

  // The root mailbox INBOX is the Inbox; its children stand at the top.
  const auto top = Top(U);
  ASSERT_GE(top.size(), 4u);
  EXPECT_EQ(top[0], u"Inbox");
  EXPECT_EQ(U->Inbox, ByFullName(U, "INBOX"));
  EXPECT_NE(std::find(top.begin(), top.end(), u"Work"), top.end());
  EXPECT_EQ(std::find(top.begin(), top.end(), u"INBOX"), top.end());
  TMailFolder *work = ByFullName(U, "INBOX.Work");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->Owner, U->Folders);
  TMailFolder *sub = ByFullName(U, "INBOX.Work.Sub");
  ASSERT_NE(sub, nullptr);
  // The link is checked from both ends: the child's Owner and the parent's own list.
  EXPECT_EQ(sub->Owner, work);
  EXPECT_GE(work->FindSubfolder(sub), 0);

  // The remote Sent is "Sent"; the two local folders of that name step aside.
  EXPECT_EQ(U->SentBox, ByFullName(U, "INBOX.Sent Messages"));
  EXPECT_EQ(U->SentBox->GetSearchableName(), u"Sent");
  std::vector<std::u16string> renamed = {ByFullName(U, "INBOX.Sent")->GetSearchableName(),
                                         ByFullName(U, "INBOX.SENT")->GetSearchableName()};
  // Either mailbox may get either number. Sorting and comparing in upper case accepts "Sent.1"
  // with "SENT.2" as well as "SENT.1" with "Sent.2".
  std::sort(renamed.begin(), renamed.end(), [](const auto &a, const auto &b) { return CompareTextW(a, b) < 0; });
  EXPECT_EQ(UpperCaseW(renamed[0]), u"SENT.1");
  EXPECT_EQ(UpperCaseW(renamed[1]), u"SENT.2");

  // A server that names the Inbox in lower case finds the same folder.
  const std::size_t stored = static_cast<std::size_t>(U->FolderDB->StoredItemCount());
  auto lower = TreeOf(peer.Mailboxes());
  // Expects INBOX to be the first top-level item. Its full name changes while its caption and its
  // children's names stay.
  lower->Children[0]->Full = "inbox";
  RebuildImapFoldersDirect(*U, lower.get(), true);
  EXPECT_EQ(U->Inbox, ByFullName(U, "INBOX"));
  // An unchanged count shows that no second Inbox was stored beside the first.
  EXPECT_EQ(static_cast<std::size_t>(U->FolderDB->StoredItemCount()), stored);

  // The base of Work.Sub has files; the mailbox goes away on the server.
  const std::string imapDir = Utf16ToUtf8(ImapBaseDir(*U));
  // The directory has to exist before the streams below can create files in it.
  ForceDirectoriesLogged(ImapBaseDir(*U));
  // The stem is the first eight characters of value 246, and the base's files share it. It is read
  // now, while the folder still exists.
  const std::string stem = Utf16ToUtf8(sub->GetWStr(imapv::BaseFile)).substr(0, 8);
  for (const char *ext : {".EPB", ".EID"}) std::ofstream(imapDir + "/" + stem + ext) << "x";
  peer.Doveadm({"mailbox", "delete", "-u", "tester", "INBOX.Work.Sub"});

  // A listing that failed part way deletes nothing.
  auto partial = TreeOf(peer.Mailboxes());
  // The list no longer has Work.Sub, but Complete is false, so both the folder and its files must
  // stay.
  RebuildImapFoldersDirect(*U, partial.get(), false);
  EXPECT_NE(ByFullName(U, "INBOX.Work.Sub"), nullptr);
  EXPECT_TRUE(IsExistingFile(Utf8ToUtf16(imapDir + "/" + stem + ".EPB")));

  auto after = TreeOf(peer.Mailboxes());
  RebuildImapFoldersDirect(*U, after.get(), true);
  EXPECT_EQ(ByFullName(U, "INBOX.Work.Sub"), nullptr);
  EXPECT_EQ(work->Count(), 0);
  std::vector<std::string> left;
  Files(imapDir, "", left);
  // Searching backwards from position 0 tests for a prefix: 0 would mean that a file of the
  // removed base is still there.
  for (const auto &f : left) EXPECT_NE(f.rfind(stem, 0), 0u) << f;
  // An empty listing that claims to be complete never deletes the Inbox.
  auto empty = TreeOf({});
  RebuildImapFoldersDirect(*U, empty.get(), true);
  EXPECT_NE(ByFullName(U, "INBOX"), nullptr);
}

// Offers far more mailboxes than the bounds allow, and names made of path parts, then checks what
// was stored and written.
TEST_F(ImapFoldersTest, HostileHierarchyStaysInsideTheAccount) {
  TUser *U = ImapAccount();
  auto root = std::make_unique<TFakeItem>("", u"");
  TFakeItem *inbox = root->Add("INBOX", u"INBOX");
  // Deep nesting.
  TFakeItem *cur = inbox;
  std::string name = "INBOX";
  for (int i = 0; i < 10000; ++i) {
    name += ".d";
    // The chain goes 10000 levels down, against a bound of 64.
    cur = cur->Add(name, u"d");
  }
  // Many siblings.
  for (int i = 0; i < 100000; ++i) inbox->Add("INBOX.s" + std::to_string(i), u"s" + Utf8ToUtf16(std::to_string(i)));
  // Names that would be paths.
  for (const std::string &n : std::vector<std::string>{"INBOX./etc", "INBOX...", "INBOX.a/../../b", std::string("INBOX.n\0ul", 10)})
    inbox->Add(n, Utf8ToUtf16(n.substr(6)));
  // Here the caption alone carries the backslashes; the full name is plain.
  inbox->Add("INBOX.bs", u"..\\..\\x");

  RebuildImapFoldersDirect(*U, root.get(), true);

  int imap = 0;
  for (int i = 0; i < U->FolderDB->StoredItemCount(); ++i) {
    auto *F = dynamic_cast<TMailFolder *>(U->FolderDB->GetStoredItem(i));
    if (!F || !F->IsIMAP()) continue;
    ++imap;
    const std::u16string n = F->GetSearchableName();
    EXPECT_EQ(n.find_first_of(u"/\\"), std::u16string::npos);
    EXPECT_EQ(n.find(u'\0'), std::u16string::npos);
    // Fails for an empty name as well as for one made only of dots, such as "..".
    EXPECT_NE(n.find_first_not_of(u'.'), std::u16string::npos);
    const std::u16string base = F->GetWStr(imapv::BaseFile);
    EXPECT_EQ(base.find_first_of(u"/\\"), std::u16string::npos);
  }
  // The limit comes to 2 * 10000 + 64 + 10 = 20074 folders, while the hierarchy offers more than
  // 110000.
  EXPECT_LE(imap, 2 * kMaxImapSiblings + kMaxImapHierarchyDepth + 10);
  // Nothing was written outside the account's home directory.
  std::vector<std::string> all;
  Files(fDir + "/work", "", all);
  // Paths are relative to the work directory, so each has to begin with the account's name.
  for (const auto &f : all) EXPECT_EQ(f.rfind("Imap", 0), 0u) << f;
}

}  // namespace

namespace {

TEST_F(ImapFoldersTest, AddingAHierarchyKeepsWhatIsThereAndMergesDuplicates) {
  TUser *U = Add(u"Imap", uptIMAP);
  AccountFiles(*U).LoadFolders(false);
  std::vector<std::pair<std::uintptr_t, std::uint32_t>> posted;
  MainWindowServices().MainWindowExists = [] { return true; };
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t) {
    // The pair holds the W argument first and the message second, the order the search further
    // down uses.
    posted.emplace_back(W, Msg);
    return true;
  };
  auto first = TreeOf({"INBOX", "Archive", "Archive.2024"});
  first->Children[1]->Chosen = false;  // chosen only through its child
  // Marks the child's options as changed, so that the add copies them to the folder and then
  // clears the mark.
  first->Children[1]->Children[0]->OptionsChanged = true;
  AddImapFoldersDirect(*U, first.get());
  const auto top = Top(U);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top[0], u"Inbox");
  TMailFolder *archive = ByFullName(U, "Archive");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->Owner, U->Folders);
  TMailFolder *y2024 = ByFullName(U, "Archive.2024");
  ASSERT_NE(y2024, nullptr);
  EXPECT_EQ(y2024->Owner, archive);
  EXPECT_EQ(first->Children[1]->Children[0]->Linked, y2024);
  // The item's value 11204 arrives as the folder's value 1000000.
  EXPECT_EQ(y2024->GetInt(imapv::DownloadOption[0]), 7);
  EXPECT_FALSE(first->Children[1]->Children[0]->OptionsChanged);
  EXPECT_NE(std::find(posted.begin(), posted.end(), std::make_pair(std::uintptr_t{112}, WM_MODEL_FOLDER_TREE_CHANGED)),
            posted.end());

  // A later list without 2024 removes nothing and adds the new mailbox.
  auto second = TreeOf({"INBOX", "Archive", "Archive.2025"});
  AddImapFoldersDirect(*U, second.get());
  // Comparing pointers shows that the same folder object is kept, not an equal one made anew.
  EXPECT_EQ(ByFullName(U, "Archive.2024"), y2024);
  EXPECT_GE(archive->FindSubfolder(y2024), 0);
  ASSERT_NE(ByFullName(U, "Archive.2025"), nullptr);
  EXPECT_EQ(ByFullName(U, "Archive.2025")->Owner, archive);

  // A plain folder of an IMAP folder's name gives way to it, its sub-folders move over.
  TMailFolder *plain = Sub(U, U->Folders, u"Archive");
  TMailFolder *inside = Sub(U, plain, u"Notes");
  FixupImapFolders(*U);
  int archives = 0;
  // Each match adds 1, so the sum counts the top folders of that name.
  for (TMailFolder *F : U->Folders->GetFolderList().Items()) archives += F->GetSearchableName() == u"Archive";
  EXPECT_EQ(archives, 1);
  EXPECT_GE(archive->FindSubfolder(inside), 0);
  EXPECT_EQ(U->Inbox, ByFullName(U, "INBOX"));
}

// The local Inbox that gives way to the server's INBOX takes its messages
// out of the account's totals: the account's row counts what its tree holds.
TEST_F(ImapFoldersTest, TheLocalInboxThatGivesWayLeavesTheAccountsTotals) {
  TUser *U = Add(u"Imap", uptIMAP);
  AccountFiles(*U).LoadFolders(false);
  // Held from before the add, because U->Inbox points to another folder afterwards.
  TMailFolder *local = U->Inbox;
  ASSERT_NE(local, nullptr);
  // The test means something only if the account starts with a local Inbox.
  ASSERT_FALSE(local->IsIMAP());
  local->SetTotal(1);
  local->SetUnread(1);
  ASSERT_EQ(U->TotalMsgs(), 1);
  auto tree = TreeOf({"INBOX"});
  AddImapFoldersDirect(*U, tree.get());
  ASSERT_EQ(U->Inbox, ByFullName(U, "INBOX"));
  // The old Inbox is marked deleted but its object still exists, so it can be asked here.
  EXPECT_TRUE(local->IsDeleted());
  // The one message counted before the add must leave the total with its folder: 1 becomes 0.
  EXPECT_EQ(U->TotalMsgs(), 0);
  EXPECT_EQ(U->UnreadMsgs(), 0);
}

}  // namespace
