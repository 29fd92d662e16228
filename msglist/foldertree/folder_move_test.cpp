// Moving folders with their message bases on real accounts in a temporary
// working directory: a subtree keeps every message when it moves, a name
// clash changes nothing, and a failure at any rename puts every file,
// directory, record and folder back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "config/store_files.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/files_paths.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "msglist/foldertree/folder_move.h"
#include "msglist/foldertree/folder_sets.h"
#include "msglist/foldertree/folder_tree_fillers.h"

namespace {

class TVirtualMoveFolder : public TMailFolder {
public:
  // The expected results depend on ClassMetaInfo below: the bit 1 << fmtVirtual is what this class
  // adds to TMailFolder, and the record test asserts IsVirtual both on the stored object and on
  // the one that replaces it in the other account.
  const char *ClassName() const override { return "TVirtualMoveFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TVirtualMoveFolder>(); }
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

// A folder its server moves; Answer is the server's.
class TFakeEwsFolder : public TMailFolder, public IEwsFolderMover {
public:
  bool MoveIntoFolder(TMailFolder *AParent) override {
    // Noting the argument lets the test check how often the server was asked and for which parent,
    // including a null one.
    Asked.push_back(AParent);
    return Answer;
  }
  std::vector<TMailFolder *> Asked;
  bool Answer = true;
};

// Holds one root account and one account "Work" whose files lie below a private working directory.
// The hooks and services it replaces are global, so SetUp saves the earlier ones and TearDown puts
// them back. Errors go into fErrors instead of a box, which lets a test count them and compare
// their text.
class FolderMoveTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // The bases lie where the folders' own places say.
    MsgBaseFileNameOfFolder() = fPrevName;
    fWorkDir = Utf8ToUtf16(fDir + "work");
    ForceDirectoriesLogged(fWorkDir);
    fPrevWorkDir = AccountFilesServices().WorkingDir;
    // The lambda keeps its own copy of the path because the service is global and should not
    // depend on a member of the fixture.
    AccountFilesServices().WorkingDir = [w = fWorkDir] { return w; };
    // The copy must be taken before ShowError is replaced. Otherwise TearDown would restore a
    // lambda that still holds this fixture's pointer.
    fPrevHooks = FolderMoveHooks();
    FolderMoveHooks().ShowError = [this](const std::u16string &T) { fErrors.push_back(T); };
    InstallFolderTreeMover();
    fRoot = NewUser(u"Root");
    // The root's XList is the display list of the top level. It is filled with the Work account
    // below, so the tree has that account to show.
    fRoot->XList = std::make_unique<std::vector<TObject *>>();
    RootUser() = fRoot;
    fA = NewAccount(u"Work");
    *fRoot->XList = {fA};
  }
  void TearDown() override {
    // The rows refer to accounts and folders, so they are cleared first, before the base class
    // takes its own data down.
    ClearFolderTree(Nodes);
    FolderTreeMover() = nullptr;
    FolderMoveHooks() = fPrevHooks;
    AccountFilesServices().WorkingDir = fPrevWorkDir;
    AccountsListServices().StoreAccountList = [] {};
    MsgActionsBaseTest::TearDown();
  }
  TUser *NewAccount(const std::u16string &Name) {
    TUser *U = NewUser(Name);
    U->CreateFolders();
    UsersList().push_back(U);
    return U;
  }
  // A null Parent means the top level of the account. The folder is named and placed before its
  // path is asked for, since its directory follows from both. With Messages at 0 no directory is
  // made here, which some tests rely on when they check that a path does not exist.
  TMailFolder *Make(TUser *U, TMailFolder *Parent, const std::u16string &Name, int Messages) {
    TMailFolder *P = Parent ? Parent : U->Folders;
    TMailFolder *F = U->NewFolderObject();
    F->SetData(U, P, Name);
    P->AddSubFolder(F);
    if (Messages > 0) {
      ForceDirectoriesLogged(F->PathName());
      std::vector<std::uint32_t> seeds;
      // Seeds differ from folder to folder while each holds fewer than 1000 messages: the third
      // folder made (fMade is 2) gets 2001, 2002, 2003 and so on. Mixed-up bases would therefore
      // show as different payloads.
      for (int i = 0; i < Messages; ++i) seeds.push_back(static_cast<std::uint32_t>(i + 1 + 1000 * fMade));
      Fill(F, seeds);
    }
    ++fMade;
    return F;
  }
  std::u16string Path(const std::string &Rel) { return fWorkDir + u"/" + Utf8ToUtf16(Rel); }
  bool Exists(const std::string &Rel) { return IsExistingFile(Path(Rel)) || CheckDirectory(Path(Rel)) == 1; }

  std::u16string fWorkDir;
  std::function<std::u16string()> fPrevWorkDir;
  TFolderMoveHooks fPrevHooks;
  std::vector<std::u16string> fErrors;
  TUser *fRoot = nullptr, *fA = nullptr;
  int fMade = 0;
  TXTVNodes Nodes;
};

void WriteFile(const std::u16string &Path, const std::string &Text) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // function returns.
  std::ofstream(Utf16ToUtf8(Path), std::ios::binary) << Text;
}
std::string ReadFile(const std::u16string &Path) {
  // A file that cannot be opened reads as an empty string, which still differs from the "taken"
  // that the rename test expects.
  std::ifstream in(Utf16ToUtf8(Path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Finds the row that stands for an object. The rows carry TFolderTreeItem objects, so the
// comparison is made with what the item refers to. The answer is 0 when no row matches, and the
// walk stops at the first match.
std::int32_t NodeOf(TXTVNodes &T, TObject *O) {
  std::int32_t n = 0;
  T.ForEach([&](TObject *, std::int32_t N, TObject *D, bool &Stop) {
    if (static_cast<TFolderTreeItem *>(D)->DataObject() == O) {
      n = N;
      Stop = true;
    }
  });
  return n;
}

TEST_F(FolderMoveTest, ASubtreeDroppedIntoAnotherFolderKeepsEveryMessageAndTakesTheFocus) {
  TMailFolder *lists = Make(fA, nullptr, u"Lists", 100);
  TMailFolder *one = Make(fA, lists, u"One", 100);
  TMailFolder *two = Make(fA, lists, u"Two", 100);
  TMailFolder *archive = Make(fA, nullptr, u"Archive", 0);
  const auto before = std::vector{Payloads(lists), Payloads(one), Payloads(two)};
  // Without this check, the comparison after the move could pass with nothing but empty lists on
  // both sides.
  ASSERT_EQ(before[0].size(), 100u);
  ASSERT_TRUE(Exists("Work/Lists/One/MESSAGES.PLB"));
  // A folder that deletes into a moved subfolder follows it.
  archive->SetWStr(fldv::DelFolderName, fA->GetFolderNameSearchable(one));

  TAllFoldersHandler all;
  all.FillFolders(Nodes, 0);
  ASSERT_TRUE(all.CanDrop(Nodes, NodeOf(Nodes, lists), NodeOf(Nodes, archive), true));
  all.DropItem(Nodes, NodeOf(Nodes, lists), NodeOf(Nodes, archive), true, 0);

  EXPECT_TRUE(fErrors.empty());
  EXPECT_EQ(lists->Owner, archive);
  EXPECT_EQ(archive->FindSubfolder(lists), 0);
  // FindSubfolder answers the position of a child, or a negative number when the folder is not
  // among the children. Lists must have left the account's top level as well as appeared under
  // Archive.
  EXPECT_LT(fA->Folders->FindSubfolder(lists), 0);
  EXPECT_EQ(lists->FindSubfolder(one), 0);
  EXPECT_EQ(lists->FindSubfolder(two), 1);
  EXPECT_EQ((std::vector{Payloads(lists), Payloads(one), Payloads(two)}), before);
  EXPECT_TRUE(Exists("Work/Archive/Lists/Two/MESSAGES.PLN"));
  EXPECT_FALSE(Exists("Work/Lists"));
  // The right side is worked out after the move, so the stored name must have been rewritten. The
  // next check makes sure that this name really leads through the new parent.
  EXPECT_EQ(archive->GetWStr(fldv::DelFolderName), fA->GetFolderNameSearchable(one));
  EXPECT_NE(archive->GetWStr(fldv::DelFolderName).find(u"Archive"), std::u16string::npos);
  // The tree was refilled and shows the moved folder focused.
  ASSERT_GT(Nodes.SelectedItem(), 0);
  EXPECT_EQ(static_cast<TFolderTreeItem *>(Nodes.GetData(Nodes.SelectedItem()))->DataObject(), lists);
}

TEST_F(FolderMoveTest, ANameClashInTheDestinationIsReportedBeforeAnythingChanges) {
  TMailFolder *lists = Make(fA, nullptr, u"Lists", 3);
  TMailFolder *archive = Make(fA, nullptr, u"Archive", 0);
  // The name differs from "Lists" only in case, so the clash has to be found without regard to
  // case.
  Make(fA, archive, u"lists", 0);
  EXPECT_EQ(MoveFolderTree(lists, fA, archive, 0), nullptr);
  ASSERT_EQ(fErrors.size(), 1u);
  EXPECT_EQ(fErrors[0], FormatW(GetLngString(1448), {lists->DisplayName()}));
  EXPECT_EQ(lists->Owner, fA->Folders);
  EXPECT_EQ(Payloads(lists).size(), 3u);
  EXPECT_FALSE(Exists("Work/Archive/Lists"));
}

TEST_F(FolderMoveTest, AFailedRenameAnywhereUndoesTheWholeMove) {
  // Renames in order: Lists' base, index, UID file; then Sub's three.
  struct TCase {
    const char *Name;
    int FailAt;               // the rename that fails (-1: none by the hook)
    const char *Occupied;     // a target name that exists already
  };
  // FailAt counts from 0. With 3, the three files of Lists have already been renamed when Sub's
  // base fails, so a finished folder has to be put back as well. The two Occupied cases let the
  // real rename meet a target that exists.
  const TCase cases[] = {
      {"index target exists", -1, "Work/Archive/Lists/MESSAGES.PLN"},
      {"base rename fails", 0, nullptr},
      {"index rename fails", 1, nullptr},
      {"UID rename fails", 2, nullptr},
      {"subfolder base rename fails", 3, nullptr},
      {"subfolder UID target exists", -1, "Work/Archive/Lists/Sub/MESSAGES.UID"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    fErrors.clear();
    // Starting the count again gives every case the same seeds, and the folders and files of the
    // case before are cleared with the next two lines.
    fMade = 0;
    fA->Folders->GetFolderList().Clear();
    std::filesystem::remove_all(Utf16ToUtf8(Path("Work")));
    TMailFolder *lists = Make(fA, nullptr, u"Lists", 5);
    TMailFolder *sub = Make(fA, lists, u"Sub", 4);
    TMailFolder *archive = Make(fA, nullptr, u"Archive", 0);
    // Archive's directory exists beforehand, so the only directory the move has to make is Lists
    // below it. The last check of the loop looks for exactly that one.
    ForceDirectoriesLogged(archive->PathName());
    const std::vector<std::string> payloads = Payloads(lists), subPayloads = Payloads(sub);
    if (c.Occupied) {
      const std::u16string occupied = Path(c.Occupied);
      // The file needs its directory first. Cutting at the last slash turns
      // .../Archive/Lists/MESSAGES.PLN into .../Archive/Lists.
      ForceDirectoriesLogged(occupied.substr(0, occupied.rfind(u'/')));
      WriteFile(occupied, "taken");
    }
    int renames = 0;
    FolderMoveHooks().RenameFile = [&](const std::u16string &From, const std::u16string &To) {
      // Only one call fails. The counter then stands past FailAt, so later renames through the
      // hook, such as those that put files back, reach the real function. A FailAt of -1 matches
      // no call.
      if (renames++ == c.FailAt) return false;
      return RenameFileTo(From, To);
    };
    EXPECT_EQ(MoveFolderTree(lists, fA, archive, 0), nullptr);
    FolderMoveHooks().RenameFile = fPrevHooks.RenameFile;

    ASSERT_EQ(fErrors.size(), 1u);
    // Only the start of the message is compared, because the text shown also names a file, which
    // the next line looks for.
    EXPECT_EQ(fErrors[0].substr(0, 26), GetLngString(1446).substr(0, 26));
    EXPECT_NE(fErrors[0].find(u"/MESSAGES."), std::u16string::npos);
    EXPECT_EQ(lists->Owner, fA->Folders);
    EXPECT_EQ(sub->Owner, lists);
    EXPECT_EQ(archive->Count(), 0);
    EXPECT_EQ(Payloads(lists), payloads);
    EXPECT_EQ(Payloads(sub), subPayloads);
    EXPECT_TRUE(Exists("Work/Lists/MESSAGES.PLB"));
    EXPECT_TRUE(Exists("Work/Lists/Sub/MESSAGES.UID"));
    if (c.Occupied) {
      // The file that stood in the way must keep its content: neither the move nor its undoing may
      // overwrite or remove it.
      EXPECT_EQ(ReadFile(Path(c.Occupied)), "taken");
    } else {
      EXPECT_FALSE(Exists("Work/Archive/Lists"));  // the directory made for the move is gone
    }
  }
}

TEST_F(FolderMoveTest, TheTreeIsNotRefilledAfterAFailedMove) {
  TMailFolder *lists = Make(fA, nullptr, u"Lists", 2);
  TMailFolder *archive = Make(fA, nullptr, u"Archive", 0);
  TAllFoldersHandler all;
  all.FillFolders(Nodes, 0);
  const std::int32_t listsNode = NodeOf(Nodes, lists);
  // The row's data object is remembered by address. A refill would build new items, so finding the
  // same pointer afterwards shows that the tree was left alone.
  TObject *row = Nodes.GetData(listsNode);
  FolderMoveHooks().RenameFile = [](const std::u16string &, const std::u16string &) { return false; };
  all.DropItem(Nodes, listsNode, NodeOf(Nodes, archive), true, 0);
  FolderMoveHooks().RenameFile = fPrevHooks.RenameFile;
  EXPECT_EQ(fErrors.size(), 1u);
  EXPECT_EQ(Nodes.GetData(listsNode), row);  // the same rows: no refill
  EXPECT_EQ(lists->Owner, fA->Folders);
}

TEST_F(FolderMoveTest, AFailedMoveOfAVirtualFolderIntoAnotherAccountKeepsItsRecord) {
  // Both accounts get a folder store of their own, so the move has to carry records from one to
  // the other and not just files.
  fA->FolderDB = CreateDCStorage<TFolderStorage>(Utf8ToUtf16(fDir + "work-a.FLB"));
  TUser *home = NewAccount(u"Home");
  home->FolderDB = CreateDCStorage<TFolderStorage>(Utf8ToUtf16(fDir + "work-h.FLB"));
  TVirtualMoveFolder proto;
  proto.SetPhysicalName(u"Search");
  // The prototype lives on the stack. The test goes on with the object that UpdateItem answers,
  // which is the one the store knows by its StoredID.
  auto *search = dynamic_cast<TMailFolder *>(fA->FolderDB->UpdateItem(&proto));
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(search->IsVirtual());
  search->SetData(fA, fA->Folders, u"Search");
  fA->Folders->AddSubFolder(search);
  const std::uint32_t id = search->StoredID;
  // Inner is an ordinary folder with messages, so the move has files to rename. That gives the
  // failing hook below something to refuse after the virtual parent has been dealt with.
  TMailFolder *inner = Make(fA, search, u"Inner", 2);
  const int homeRecords = home->FolderDB->StoredItemCount();

  FolderMoveHooks().RenameFile = [](const std::u16string &, const std::u16string &) { return false; };
  EXPECT_EQ(MoveFolderTree(search, home, nullptr, 0), nullptr);
  FolderMoveHooks().RenameFile = fPrevHooks.RenameFile;
  // Looking up the old ID must give the same object, not an equal copy, since the folder tree
  // still points at it.
  EXPECT_EQ(fA->FolderDB->ItemByDwordID(id), search);
  EXPECT_EQ(search->Owner, fA->Folders);
  EXPECT_EQ(inner->Owner, search);
  EXPECT_EQ(home->Folders->Count(), 0);
  EXPECT_EQ(home->FolderDB->StoredItemCount(), homeRecords);
  EXPECT_EQ(Payloads(inner).size(), 2u);

  // The same move without the failure: the records change accounts.
  fErrors.clear();
  // From here on the test uses only the answered folder and its children. Between accounts new
  // folder objects take the place of search and inner, so the old pointers must not be used again.
  TMailFolder *moved = MoveFolderTree(search, home, nullptr, 0);
  ASSERT_NE(moved, nullptr) << (fErrors.empty() ? std::string() : Utf16ToUtf8(fErrors[0]));
  EXPECT_TRUE(moved->IsVirtual());
  EXPECT_EQ(moved->User, home);
  EXPECT_EQ(fA->FolderDB->ItemByDwordID(id), nullptr);
  ASSERT_EQ(moved->Count(), 1);
  EXPECT_EQ(Payloads(moved->GetSubfolder(0)).size(), 2u);
  EXPECT_TRUE(Exists("Home/Search/Inner/MESSAGES.PLB"));
  EXPECT_FALSE(Exists("Work/Search"));
}

TEST_F(FolderMoveTest, TheEncryptedStoreMovesBetweenParentsWithoutTouchingFiles) {
  TMailFolder *lists = Make(fA, nullptr, u"Lists", 0);
  TMailFolder *archive = Make(fA, nullptr, u"Archive", 0);
  SetStoreEncrypted(true);
  const std::u16string dir = lists->PathName();  // fixed once made
  int renames = 0;
  // The hook claims success without touching a file, so any rename would show in the counter and
  // not in an error.
  FolderMoveHooks().RenameFile = [&](const std::u16string &, const std::u16string &) { return ++renames, true; };
  EXPECT_EQ(MoveFolderTree(lists, fA, archive, 0), lists);
  FolderMoveHooks().RenameFile = fPrevHooks.RenameFile;
  SetStoreEncrypted(false);
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(lists->Owner, archive);
  // The path was read while the store was encrypted, so encryption is switched on again before the
  // two are compared.
  SetStoreEncrypted(true);
  EXPECT_EQ(lists->PathName(), dir);
  EXPECT_NE(CheckDirectory(dir), 1) << Utf16ToUtf8(dir);
  SetStoreEncrypted(false);
}

TEST_F(FolderMoveTest, TheServerMovesItsOwnFoldersAndNothingMovesLocally) {
  TFakeEwsFolder ews, parent;
  ews.SetData(fA, fA->Folders, u"Remote");
  fA->Folders->AddSubFolder(&ews);
  parent.SetData(fA, fA->Folders, u"Projects");
  fA->Folders->AddSubFolder(&parent);
  int renames = 0;
  FolderMoveHooks().RenameFile = [&](const std::u16string &, const std::u16string &) { return ++renames, true; };
  // Null is answered although the server agreed, so the result alone does not tell success from
  // refusal. An empty fErrors does.
  EXPECT_EQ(MoveFolderTree(&ews, fA, &parent, 0), nullptr);  // no local save or refill follows
  ASSERT_EQ(ews.Asked, std::vector<TMailFolder *>{&parent});
  EXPECT_TRUE(fErrors.empty());
  EXPECT_EQ(ews.Owner, fA->Folders);
  ews.Answer = false;
  EXPECT_EQ(MoveFolderTree(&ews, fA, nullptr, 0), nullptr);
  ASSERT_EQ(fErrors.size(), 1u);
  EXPECT_EQ(fErrors[0], FormatW(GetLngString(1448), {ews.DisplayName()}));
  EXPECT_EQ(renames, 0);
  FolderMoveHooks().RenameFile = fPrevHooks.RenameFile;
  // Both folders live on the stack. They must leave the account's list before the test ends, or
  // the list would keep pointers to destroyed objects.
  fA->Folders->DeleteSubFolder(&ews);
  fA->Folders->DeleteSubFolder(&parent);
}

TEST_F(FolderMoveTest, NoDirectoryIsMadeOutsideTheWorkingDirectory) {
  TMailFolder *lists = Make(fA, nullptr, u"Lists", 2);
  TMailFolder *archive = Make(fA, nullptr, u"Archive", 0);
  // The destination's directory leads out of the working directory.
  const std::string outside = fDir + "outside";
  std::filesystem::create_directories(outside);
  // The link is created inside Work, which does not exist yet because Make creates directories
  // only for folders with messages.
  std::filesystem::create_directories(Utf16ToUtf8(Path("Work")));
  std::filesystem::create_directory_symlink(outside, Utf16ToUtf8(archive->PathName()));
  EXPECT_EQ(MoveFolderTree(lists, fA, archive, 0), nullptr);
  ASSERT_EQ(fErrors.size(), 1u);
  EXPECT_EQ(fErrors[0].substr(0, 20), GetLngString(1447).substr(0, 20));
  // A directory made through the link would appear here, even if the move reported an error
  // afterwards.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_EQ(lists->Owner, fA->Folders);
  EXPECT_EQ(Payloads(lists).size(), 2u);
}

TEST_F(FolderMoveTest, LeftoversOfAnUnfinishedCompressionAreSettledBeforeTheMove) {
  TMailFolder *lists = Make(fA, nullptr, u"Lists", 3);
  TMailFolder *archive = Make(fA, nullptr, u"Archive", 0);
  const std::vector<std::string> before = Payloads(lists);
  // New files of a compression that never wrote its marker.
  WriteFile(Path("Work/Lists/MESSAGES.PLB.new"), "half");
  WriteFile(Path("Work/Lists/MESSAGES.PLN.new"), "half");
  // The move must succeed with the half-written files around. The checks below want them gone from
  // both places, and the payloads show that the old base was kept and not the "half" content.
  EXPECT_EQ(MoveFolderTree(lists, fA, archive, 0), lists);
  EXPECT_TRUE(fErrors.empty());
  EXPECT_EQ(Payloads(lists), before);
  for (const char *left : {"Work/Archive/Lists/MESSAGES.PLB.new", "Work/Archive/Lists/MESSAGES.PLN.new",
                           "Work/Lists/MESSAGES.PLB.new", "Work/Lists"})
    EXPECT_FALSE(Exists(left)) << left;
}

}  // namespace
