// The folder tree's drop rules over real accounts and folders: which rows go
// where, which dragged messages a folder takes and whether the drop copies
// or moves, where dropped files go, and what a favourite set's tab takes.

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/foldertree/folder_drops.h"
#include "msglist/foldertree/folder_sets.h"
#include "msglist/foldertree/folder_tree_fillers.h"
#include "platform/utf.h"

namespace {

// Reports the virtual flag through its class meta info, which is all the message test needs from a
// virtual target.
class TVirtualDropFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

// Gives each test a filled tree over two accounts: Work with Lists (holding Sub) and Archive
// (holding lists and News), and Remote with Box. Root only carries the display list; it is not
// made through Account(), so it stays out of UsersList().
class FolderDropsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fRoot = NewUser(u"Root");
    fRoot->XList = std::make_unique<std::vector<TObject *>>();
    // CanDropTreeRow reads the root account through this same reference, so it has to be set
    // before a test asks about drops.
    RootUser() = fRoot;
    fWork = Account(u"Work", uptPop);
    // Work is made before Remote, which fixes their order in UsersList(); the account swap test
    // starts from that order.
    fRemote = Account(u"Remote", uptIMAP);
    *fRoot->XList = {fWork, fRemote};
    fLists = Folder(fWork, nullptr, u"Lists");
    fSub = Folder(fWork, fLists, u"Sub");
    fArchive = Folder(fWork, nullptr, u"Archive");
    Folder(fWork, fArchive, u"lists");  // the physical name of Lists, in another case
    fNews = Folder(fWork, fArchive, u"News");
    fImapBox = Folder(fRemote, nullptr, u"Box");
    // Filled last, so that the rows cover all the folders made above; Node() finds only what is in
    // the tree by now.
    fAll.FillFolders(Nodes, 0);
  }
  void TearDown() override {
    ClearFolderTree(Nodes);
    // The movers that tests install capture their local counters by reference, so none may outlive
    // its test.
    FolderTreeMover() = nullptr;
    MsgActionsBaseTest::TearDown();
  }
  TUser *Account(const std::u16string &Name, TUserProtocolType T) {
    TUser *U = NewUser(Name);
    U->SetProtocolType(T);
    U->CreateFolders();
    U->UpdateFolders();
    UsersList().push_back(U);
    return U;
  }
  // A null Parent puts the folder at the top level of the account. SetData names the owner and
  // AddSubFolder enters the folder in the owner's list; both are needed for a consistent tree.
  TMailFolder *Folder(TUser *U, TMailFolder *Parent, const std::u16string &Name) {
    TMailFolder *P = Parent ? Parent : U->Folders;
    TMailFolder *F = U->NewFolderObject();
    F->SetData(U, P, Name);
    P->AddSubFolder(F);
    return F;
  }
  // Searches the rows by data object and stops at the first match. An object without a row gives
  // 0, which CanDropTreeRow takes as no row.
  std::int32_t Node(TObject *O) {
    std::int32_t n = 0;
    Nodes.ForEach([&](TObject *, std::int32_t N, TObject *D, bool &Stop) {
      if (static_cast<TFolderTreeItem *>(D)->DataObject() == O) {
        n = N;
        Stop = true;
      }
    });
    return n;
  }
  TFolderTreeItem *Row(TObject *O) { return static_cast<TFolderTreeItem *>(Nodes.GetData(Node(O))); }
  // fMessages owns the message, so the returned pointer stays valid while the vector grows and
  // until the fixture goes.
  TMailMessage *Message(TMailFolder *F) {
    fMessages.emplace_back(new TMailMessage());
    fMessages.back()->Folder = F;
    return fMessages.back().get();
  }

  TUser *fRoot = nullptr, *fWork = nullptr, *fRemote = nullptr;
  TMailFolder *fLists = nullptr, *fSub = nullptr, *fArchive = nullptr, *fNews = nullptr, *fImapBox = nullptr;
  TAllFoldersHandler fAll;
  TXTVNodes Nodes;
  std::vector<TMailMessagePtr> fMessages;
};

TEST_F(FolderDropsTest, RowsDropOnlyWhereTheRulesLetThem) {
  ASSERT_NE(fWork->Inbox, nullptr);
  struct TCase {
    const char *Name;
    TObject *Drag, *Target;
    bool DropIn, Allowed;
  };
  // DropIn false means joining the target's parent. Lists next to News would therefore land in
  // Archive, where "lists" already stands, and is refused; next to Archive it stays among Work's
  // top-level folders and is allowed.
  const TCase cases[] = {
      {"a folder with Ctrl onto its own subfolder", fLists, fSub, true, false},
      {"a folder next to a sibling", fLists, fArchive, false, true},
      {"a subfolder into another folder", fSub, fArchive, true, true},
      {"a folder into a parent that holds its physical name", fLists, fArchive, true, false},
      {"a folder next to a folder whose parent holds its physical name", fLists, fNews, false, false},
      {"the Inbox next to a sibling", fWork->Inbox, fArchive, false, true},
      {"the Inbox into a folder", fWork->Inbox, fArchive, true, false},
      {"the Inbox next to a subfolder", fWork->Inbox, fNews, false, false},
      {"the Inbox onto another account", fWork->Inbox, fRemote, true, false},
      {"a local folder into a folder of an account without foreign folders", fLists, fImapBox, true, false},
      {"a local folder into an account without foreign folders", fLists, fRemote, true, false},
      {"an account next to another account", fRemote, fWork, false, true},
      {"an account next to another account's folder", fRemote, fLists, false, true},
      {"an account onto its own folder", fRemote, fImapBox, false, false},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(fAll.CanDrop(Nodes, Node(c.Drag), Node(c.Target), c.DropIn), c.Allowed) << c.Name;
}

TEST_F(FolderDropsTest, ASiblingReorderTouchesNoFilesAndAnAccountDroppedBelowTheNextSwapsTheAccountLists) {
  int handedOn = 0, stored = 0;
  // Counts the folders handed on for a real move and moves nothing itself; a reorder among
  // siblings must not get here.
  FolderTreeMover() = [&handedOn](TMailFolder *, TUser *, TMailFolder *, int) {
    ++handedOn;
    return static_cast<TMailFolder *>(nullptr);
  };
  AccountsListServices().StoreAccountList = [&stored] { ++stored; };
  // Lists was added just before Archive, so the drop swaps the two: with Archive at 5 and Lists at
  // 4, Archive ends at 4 and Lists at 5.
  const int archiveAt = fWork->Folders->FindSubfolder(fArchive);
  fAll.DropItem(Nodes, Node(fArchive), Node(fLists), false, 0);
  EXPECT_EQ(handedOn, 0);
  EXPECT_EQ(fWork->Folders->FindSubfolder(fArchive), archiveAt - 1);
  EXPECT_EQ(fWork->Folders->FindSubfolder(fLists), archiveAt);

  // Pins the starting order, without which the swapped lists below would prove nothing.
  ASSERT_EQ(UsersList(), (std::vector<TUser *>{fWork, fRemote}));
  fAll.DropItem(Nodes, Node(fWork), Node(fRemote), false, 0);
  EXPECT_EQ(*fRoot->XList, (std::vector<TObject *>{fRemote, fWork}));
  EXPECT_EQ(UsersList(), (std::vector<TUser *>{fRemote, fWork}));
  // The counter has run since before the folder reorder, so this also shows that only the account
  // drop stored the list.
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(Nodes.GetData(Nodes.GetVisibleItem(0)), Row(fRemote));
  // The selection must follow the dragged account to its new row; with nothing selected the right
  // side is nullptr and the check fails.
  EXPECT_EQ(Row(fWork)->DataObject(), Nodes.SelectedItem() > 0
                                          ? static_cast<TFolderTreeItem *>(Nodes.GetData(Nodes.SelectedItem()))
                                                ->DataObject()
                                          : nullptr);
  // The callback above refers to the local counter, so it is replaced before that goes out of
  // scope.
  AccountsListServices().StoreAccountList = [] {};
}

TEST_F(FolderDropsTest, TheEncryptedStoreRefusesAccountRowsAndKeepsProtectedFoldersInPlace) {
  // The setting is global and is switched back at the end of the test, so that later tests see a
  // plain store.
  SetStoreEncrypted(true);
  EXPECT_FALSE(CanDropTreeRow(&fAll, Nodes, Node(fLists), Node(fWork), true));
  // Sub is not in the root's display list, so even a drop next to the account row is refused.
  EXPECT_FALSE(CanDropTreeRow(&fAll, Nodes, Node(fSub), Node(fWork), false));
  EXPECT_TRUE(CanDropTreeRow(&fAll, Nodes, Node(fLists), Node(fArchive), false));
  // Dropped next to another account's rows, a protected folder stays without a message.
  int handedOn = 0;
  FolderTreeMover() = [&handedOn](TMailFolder *, TUser *, TMailFolder *, int) {
    ++handedOn;
    return static_cast<TMailFolder *>(nullptr);
  };
  TMailFolder *inbox = fWork->Inbox;
  const int at = fWork->Folders->FindSubfolder(inbox);
  TObject *now = nullptr;
  for (TObject *target : {static_cast<TObject *>(fRemote), static_cast<TObject *>(fImapBox)}) {
    // MoveObject answers true although the Inbox stays: owner, index and the reported object are
    // all unchanged.
    EXPECT_TRUE(MoveObject(inbox, target, now, 0));
    EXPECT_EQ(now, inbox);
    EXPECT_EQ(inbox->Owner, fWork->Folders);
    EXPECT_EQ(fWork->Folders->FindSubfolder(inbox), at);
  }
  EXPECT_EQ(handedOn, 0);
  SetStoreEncrypted(false);
}

// Dropped on another account's folder, only a protected special folder stays
// where it is; another standard folder of the account (here its junk
// folder) is handed on to be moved.
TEST_F(FolderDropsTest, OnlyAProtectedSpecialFolderStaysWhenDroppedOnAnotherAccount) {
  int handedOn = 0;
  FolderTreeMover() = [&handedOn](TMailFolder *, TUser *, TMailFolder *, int) {
    ++handedOn;
    return static_cast<TMailFolder *>(nullptr);
  };
  // Makes Archive the account's junk folder, a standard folder that is still free to move.
  fWork->Junk = fArchive;
  const struct {
    TMailFolder *Folder;
    int HandedOn;
  } cases[] = {{fWork->Inbox, 0}, {fArchive, 1}};
  for (const auto &c : cases) {
    handedOn = 0;
    TObject *now = nullptr;
    // The mover returns nullptr, so nothing really moves and the count alone tells whether the
    // folder was handed on.
    MoveObject(c.Folder, fImapBox, now, 0);
    EXPECT_EQ(handedOn, c.HandedOn) << Utf16ToUtf8(c.Folder->Name());
  }
}

TEST_F(FolderDropsTest, MessagesDropOnFoldersTheyDoNotAllComeFrom) {
  TVirtualDropFolder search;
  // Only the owner is set; the parent's list never holds this stack object, so no pointer to it is
  // left there afterwards.
  search.SetData(fWork, fWork->Folders, u"Search");
  struct TCase {
    const char *Name;
    TObject *Target;
    std::vector<TMailMessage *> Selection;
    bool Accepted;
  };
  // One message from elsewhere is enough: in the mixed selection the first is skipped and the one
  // from Archive decides. An empty selection never finds one and is refused.
  const std::vector<TCase> cases = {
      {"all from the target", fLists, {Message(fLists), Message(fLists)}, false},
      {"a mixed selection onto one of its folders", fLists, {Message(fLists), Message(fArchive)}, true},
      {"from another folder", fArchive, {Message(fLists)}, true},
      {"no messages", fArchive, {}, false},
      {"onto an account row", fWork, {Message(fLists)}, false},
      {"onto a virtual folder", &search, {Message(fLists)}, false},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(CanDropMessages(c.Target, c.Selection), c.Accepted) << c.Name;
    // The drop must agree with the drag over the same target in every case.
    EXPECT_EQ(MessageDropDestination(c.Target, c.Selection) != nullptr, c.Accepted) << c.Name;
  }
  EXPECT_TRUE(MessageDropMoves(false));   // a plain drop moves
  EXPECT_FALSE(MessageDropMoves(true));   // with Ctrl it copies
}

TEST_F(FolderDropsTest, FilesGoToTheRowsFolderAnAccountsInboxOrTheCurrentFolderForAnAddress) {
  TFldTreeAddrHistoryItem ann(&Nodes, u"ann@example.org");
  struct TCase {
    const char *Name;
    TFolderTreeItem *Row;
    TMailFolder *Current;
    TUser *CurrentAccount;
    TUser *Account;
    TMailFolder *Folder;
    std::u16string To;
  };
  // The current folder counts only without a folder or account row: Work's row ignores Box, while
  // the address row takes Box and through it Remote, though CurrentAccount is null. CurrentAccount
  // is used only when there is no folder either.
  const TCase cases[] = {
      {"a folder row", Row(fArchive), fLists, nullptr, fWork, fArchive, u""},
      {"an account row", Row(fWork), fImapBox, nullptr, fWork, fWork->Inbox, u""},
      {"an address-history row", &ann, fImapBox, nullptr, fRemote, fImapBox, u"ann@example.org"},
      {"no row and no folder", nullptr, nullptr, fRemote, fRemote, nullptr, u""},
  };
  for (const TCase &c : cases) {
    const TFileDropDestination d = FileDropDestination(c.Row, c.Current, c.CurrentAccount);
    EXPECT_EQ(d.Account, c.Account) << c.Name;
    EXPECT_EQ(d.Folder, c.Folder) << c.Name;
    EXPECT_EQ(d.To, c.To) << c.Name;
  }
}

TEST_F(FolderDropsTest, AFolderAlreadyInAFavouriteSetIsRefusedByItsTab) {
  TFavouriteFolderHandler fav;
  fav.SetListName(u"Daily");
  fav.AddFolder(fLists);
  EXPECT_FALSE(CanDropOnFolderTab(&fav, Row(fLists)));
  EXPECT_FALSE(CanDropOnFolderTab(&fAll, Row(fArchive)));  // not a favourite set
  // Asking does not add the folder, so the drop on the next line is still accepted.
  EXPECT_TRUE(CanDropOnFolderTab(&fav, Row(fArchive)));
  EXPECT_TRUE(DropOnFolderTab(&fav, Row(fArchive)));
  EXPECT_EQ(fav.FolderEntries(), (std::vector<TMailFolder *>{fLists, fArchive}));
  // The first drop put Archive in the set, so the same drop is now refused.
  EXPECT_FALSE(DropOnFolderTab(&fav, Row(fArchive)));
}

}  // namespace
