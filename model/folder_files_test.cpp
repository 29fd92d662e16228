/*
 * Runs the folder-file operations against real files in a temporary directory, and the deletion
 * rules against an account built in memory. The fixture points the working directory there, starts
 * in the plain store and collects error texts instead of showing them. Tests build folders below
 * the account, write base files with MakeBase and look at the disk with BaseAt and Exists. The
 * hook table and the account services are shared, so whatever a test replaces is put back or reset
 * in teardown.
 */
#include "model/folder_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/store_files.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_dirs.h"
#include "model/model_test_support.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

class FolderFilesTest : public ModelTest {
protected:
  void SetUp() override {
    const char *t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/pellam-fldfiles-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    fDir = tmpl;
    fWork = Utf8ToUtf16(fDir + "/work/");
    ForceDirectoriesLogged(fWork);
    const std::u16string work = fWork;
    // The working directory is set before the account's home is asked for, so that Home lies
    // inside the temporary directory. The lambda holds its own copy of the path and does not
    // depend on the fixture.
    AccountFilesServices().WorkingDir = [work] { return work; };
    SetStoreEncrypted(false);
    FolderFilesHooks().ShowError = [this](const std::u16string &T) { Errors.push_back(T); };
    U = NewUser(u"Acc");
    Home = TAccountFiles(*U).HomeDir();
  }
  void TearDown() override {
    FolderFilesHooks() = fSavedHooks;
    AccountFilesServices() = TAccountFilesServices();
    SetStoreEncrypted(true);
    fs::remove_all(fDir);
    ModelTest::TearDown();
  }
  TMailFolder *Folder(const std::u16string &Name, TMailFolder *Owner = nullptr) {
    auto F = std::make_unique<TMailFolder>();
    F->AfterConstruction();
    // The link is needed both ways: SetData gives the folder its owner, through which paths are
    // built upwards, and AddSubFolder lists it with the owner, which a move of the tree follows
    // downwards.
    F->SetData(U.get(), Owner, Name);
    if (Owner) Owner->AddSubFolder(F.get());
    fFolders.push_back(std::move(F));
    return fFolders.back().get();
  }
  // Writes the three files of a base with recognisable contents.
  static void MakeBase(TMailFolder *F) {
    ForceDirectoriesLogged(F->PathName());
    for (const char *ext : {".PLB", ".PLN", ".UID"}) {
      std::ofstream o(Utf16ToUtf8(SetFileExtension(F->BaseName(), Utf8ToUtf16(ext))), std::ios::binary);
      o << "data" << ext;
    }
  }
  static bool BaseAt(const std::u16string &Dir) {
    for (const char *n : {"MESSAGES.PLB", "MESSAGES.PLN", "MESSAGES.UID"})
      if (!fs::exists(Utf16ToUtf8(Dir) + "/" + n)) return false;
    return true;
  }
  static bool Exists(const std::u16string &P) { return fs::exists(Utf16ToUtf8(P)); }

  std::string fDir;
  std::u16string fWork, Home;
  std::unique_ptr<TUser> U;
  std::vector<std::unique_ptr<TMailFolder>> fFolders;
  std::vector<std::u16string> Errors;
  // Copied while the fixture is constructed, before SetUp puts in its own ShowError, so teardown
  // gets the real hooks back.
  TFolderFilesHooks fSavedHooks = FolderFilesHooks();
};

// "." and ".." mean something to the file system, so their first dot is escaped: ".." becomes
// ";2E.". "..." is an ordinary name and stays as it is. In "x/../y" the escaped slashes leave one
// single name, so the dots inside it do not lead upwards.
TEST_F(FolderFilesTest, PlainStoreNamesAreSingleEscapedDirectoriesBelowTheParent) {
  TMailFolder *work = Folder(u"Work");
  struct {
    std::u16string Name, Dir;
  } cases[] = {{u"a:b;c", u"a;3Ab;3Bc"}, {u"..", u";2E."}, {u".", u";2E"}, {u"...", u"..."}, {u"x/../y", u"x;2F..;2Fy"}};
  for (const auto &c : cases) {
    TMailFolder *sub = Folder(c.Name, work);
    EXPECT_EQ(sub->PathName(), AppendPathW(AppendPathW(Home, u"Work"), c.Dir)) << Utf16ToUtf8(c.Name);
    EXPECT_EQ(sub->BaseName(), AppendPathW(sub->PathName(), u"MESSAGES.PLB"));
  }
  // A sub-folder without a name has no directory of its own.
  EXPECT_EQ(Folder(u"", work)->PathName(), u"");
}

TEST_F(FolderFilesTest, PlainRenameMovesTheSubtreeAndEncryptedRenameKeepsTheDirectory) {
  TMailFolder *top = Folder(u"Old");
  TMailFolder *sub = Folder(u"Sub", top);
  MakeBase(top);
  MakeBase(sub);
  top->SetName(u"New");
  EXPECT_EQ(top->Name(), u"New");
  EXPECT_TRUE(BaseAt(AppendPathW(Home, u"New")));
  EXPECT_TRUE(BaseAt(AppendPathW(AppendPathW(Home, u"New"), u"Sub")));
  // The old directory can go only once Sub's directory inside it has gone, so this also shows that
  // the sub-folder was moved first.
  EXPECT_FALSE(Exists(AppendPathW(Home, u"Old")));
  EXPECT_TRUE(Errors.empty());

  SetStoreEncrypted(true);
  TMailFolder *enc = Folder(u"Box");
  // Asking for the path gives the folder its fixed directory name before the rename.
  const std::u16string dir = enc->PathName();
  ASSERT_FALSE(dir.empty());
  enc->SetName(u"Renamed");
  EXPECT_EQ(enc->Name(), u"Renamed");
  EXPECT_EQ(enc->PathName(), dir);
}

TEST_F(FolderFilesTest, MovesOfTheHomeKeepCustomDirectoriesAndSkipMissingOnes) {
  const std::u16string newHome = fWork + u"Moved";
  TMailFolder *custom = Folder(u"Custom");
  const std::u16string elsewhere = Utf8ToUtf16(fDir + "/elsewhere");
  custom->TDataContainer::SetWStr(fldv::FolderDir, elsewhere + u"/");
  MakeBase(custom);
  EXPECT_TRUE(MovePhysicallyNested(custom, Home, newHome, false));
  EXPECT_TRUE(BaseAt(elsewhere));
  EXPECT_EQ(custom->PathName(), elsewhere);
  // ForceCustom gives up the custom directory: the folder lives in its default place.
  EXPECT_TRUE(MovePhysicallyNested(custom, Home, newHome, true));
  EXPECT_EQ(custom->TDataContainer::GetWStr(fldv::FolderDir), u"");
  // The default place is still below the old home, because moving files does not change the
  // account's home directory. No files were there, so nothing was moved.
  EXPECT_EQ(custom->PathName(), AppendPathW(Home, u"Custom"));

  TMailFolder *missing = Folder(u"Missing");
  EXPECT_TRUE(MovePhysicallyNested(missing, Home, newHome, false));
  EXPECT_FALSE(Exists(AppendPathW(newHome, u"Missing")));
  EXPECT_TRUE(Errors.empty());
}

TEST_F(FolderFilesTest, AFailedUidMovePutsBaseAndIndexBackAndRemovesTheNewDirectory) {
  TMailFolder *top = Folder(u"Box");
  MakeBase(top);
  const std::u16string oldDir = top->PathName();
  // The other files must really move, or there would be nothing to roll back. The replacement
  // refuses names ending in ".UID" and passes the rest on, including the moves back.
  auto realMove = FolderFilesHooks().MoveFile;
  FolderFilesHooks().MoveFile = [realMove](const std::u16string &From, const std::u16string &To, int &Err) {
    if (From.size() >= 4 && From.compare(From.size() - 4, 4, u".UID") == 0) {
      Err = EACCES;
      return false;
    }
    return realMove(From, To, Err);
  };
  EXPECT_THROW(top->SetName(u"Other"), Exception);
  EXPECT_EQ(top->Name(), u"Box");
  EXPECT_TRUE(BaseAt(oldDir));
  EXPECT_FALSE(Exists(AppendPathW(Home, u"Other")));
  // One box for the whole failure: the refused file is reported, the moves back are not.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find(u"Error moving file \""), std::u16string::npos);
  EXPECT_NE(Errors[0].find(u"MESSAGES.UID"), std::u16string::npos);
}

TEST_F(FolderFilesTest, DeletingRemovesOnlyDirectoriesInsideTheWorkingDirectory) {
  TMailFolder *inside = Folder(u"Inside");
  MakeBase(inside);
  inside->SetTotal(5);
  DeletePhysicallyEx(inside);
  EXPECT_FALSE(Exists(inside->PathName()));
  EXPECT_EQ(inside->Total(), 0);

  // A sibling whose name merely starts with the working directory's is outside it.
  const std::u16string outside = Utf8ToUtf16(fDir + "/work2/box");
  TMailFolder *far = Folder(u"Far");
  far->TDataContainer::SetWStr(fldv::FolderDir, outside);
  MakeBase(far);
  DeletePhysicallyEx(far);
  EXPECT_FALSE(BaseAt(outside));
  EXPECT_TRUE(Exists(outside));
}

TEST_F(FolderFilesTest, NewEncryptedDirectoriesAreRandomEightDotThreeNamesNotYetOnDisk) {
  int draws = 0;
  FolderFilesHooks().RandBytes = [&draws](void *B, std::size_t N) {
    // The first draw names a directory that exists already.
    std::memset(B, draws++ == 0 ? 0xAB : 0x12, N);
    return true;
  };
  ForceDirectoriesLogged(AppendPathW(Home, u"ABABABAB.BAB"));
  TMailFolder *F = Folder(u"New");
  AssignWrapDirForCreatedFolder(F, U.get());
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(F->TDataContainer::GetWStr(fldv::StoreDirName), u"12121212.212");
  FolderFilesHooks().RandBytes = [](void *, std::size_t) { return false; };
  EXPECT_THROW(AssignWrapDirForCreatedFolder(F, U.get()), EAbort);
}

TEST_F(FolderFilesTest, DeleteModesFallBackOnTheAccountAndNeverTargetTheFolderItself) {
  TMailFolder *trash = Folder(u"Trash");
  TMailFolder *bin = Folder(u"Bin");
  TMailFolder *box = Folder(u"Box");
  U->Trash = trash;
  U->DelFolder = bin;
  TAccountSettings s(*U);
  s.Set_DelMode(2);
  TMailFolder *target = nullptr;
  EXPECT_EQ(GetDeleteMode(box, false, target), 2);
  EXPECT_EQ(target, bin);
  // The deleted-items folder itself deletes for good.
  EXPECT_EQ(GetDeleteMode(bin, false, target), 1);
  EXPECT_EQ(target, nullptr);

  // Own settings: mode 2 into a folder of its own, until that folder is deleted.
  TMailFolder *own = Folder(u"Own");
  box->SetBool(fldv::OwnDelSettings, true);
  box->SetInt(fldv::DelMode, 2);
  box->TDataContainer::SetWStr(fldv::DelFolderName, u"Own");
  // FolderDeleted copies this account name into the folder, so it has to match the folder that
  // DelFolder points to.
  s.SetDelFolderName(u"Bin");
  box->fDelFolder = own;
  EXPECT_EQ(GetDeleteMode(box, false, target), 2);
  EXPECT_EQ(target, own);
  // With the account now at mode 0, the folder's own 2 must turn into 0 when its target is
  // deleted. Had the account stayed at 2, the check could not tell a replaced mode from an
  // untouched one.
  s.Set_DelMode(0);
  FolderDeleted(box, own);
  EXPECT_EQ(box->fDelFolder, bin);
  EXPECT_EQ(box->TDataContainer::GetWStr(fldv::DelFolderName), u"Bin");
  EXPECT_EQ(box->GetInt(fldv::DelMode), 0);
  EXPECT_EQ(GetDeleteMode(box, false, target), 0);
  EXPECT_EQ(target, trash);
  // Mode 2 without any folder deletes to the Trash, and without a Trash for good.
  box->fDelFolder = nullptr;
  box->SetInt(fldv::DelMode, 2);
  EXPECT_EQ(GetDeleteMode(box, false, target), 0);
  U->Trash = nullptr;
  EXPECT_EQ(GetDeleteMode(box, false, target), 1);
  EXPECT_EQ(target, nullptr);
}

TEST_F(FolderFilesTest, PurgeSettingsAndProtectionOfStandardFolders) {
  TMailFolder *F = Folder(u"Box");
  bool alt = true, unread = true;
  std::int32_t days = 0, msgs = 0;
  // The limits are stored while their switches are still off, so the first call has to answer -1
  // in spite of the 30 and the 100.
  F->SetInt(fldv::MaxDays, 30);
  F->SetInt(fldv::MaxMsgs, 100);
  GetPurgeSettings(F, alt, unread, days, msgs);
  EXPECT_EQ(days, -1);
  EXPECT_EQ(msgs, -1);
  F->SetBool(fldv::PurgeDays, true);
  F->SetBool(fldv::PurgeMsgs, true);
  TAccountSettings(*U).Set_PurgeUnread(true);
  GetPurgeSettings(F, alt, unread, days, msgs);
  EXPECT_EQ(days, 30);
  EXPECT_EQ(msgs, 100);
  EXPECT_TRUE(unread);

  U->Inbox = F;
  EXPECT_FALSE(CanBeDeleted(F, false));
  EXPECT_TRUE(Errors.empty());
  EXPECT_FALSE(CanBeDeleted(F, true));
  EXPECT_EQ(Errors.size(), 1u);
  // The folder is the account's Inbox but is named "Box": protection follows the account's
  // pointer, IsSpecial follows the name. The root account's folder below shows the reverse,
  // special by name yet deletable.
  EXPECT_FALSE(IsSpecial(F));
  auto root = NewUser(u"Root");
  root->XList = std::make_unique<std::vector<TObject *>>();
  TMailFolder *common = Folder(u"Inbox");
  common->User = root.get();
  root->Inbox = common;
  EXPECT_TRUE(CanBeDeleted(common, true));
  EXPECT_TRUE(IsSpecial(common));
  EXPECT_TRUE(CanBeDeleted(Folder(u"Other"), false));
}

TEST_F(FolderFilesTest, TheAccountResolvesOwnDeletionFoldersOnLoadAndRedirectsThemWhenOneIsDeleted) {
  UsersList().push_back(U.get());
  U->Folders = U->NewFolderObject();
  U->Folders->SetData(U.get(), nullptr, u"");
  TMailFolder *trash = Sub(U.get(), U->Folders, u"Trash");
  TMailFolder *bin = Sub(U.get(), U->Folders, u"Bin");
  TMailFolder *box = Sub(U.get(), U->Folders, u"Box");
  TAccountSettings(*U).SetDelFolderName(trash->FullUserNameSearchable());
  box->SetBool(fldv::OwnDelSettings, true);
  box->SetInt(fldv::DelMode, 2);
  box->TDataContainer::SetWStr(fldv::DelFolderName, bin->FullUserNameSearchable());
  // Loading turns the stored names into pointers, so the names have to be set before this call.
  U->FoldersLoaded();
  ASSERT_EQ(box->fDelFolder, bin);
  ASSERT_EQ(U->DelFolder, trash);
  // The account's mode has to be 2 before the deletion, because the folder takes that mode over
  // when its target goes. Only then does the final check still find mode 2, now aimed at the
  // Trash.
  TAccountSettings(*U).Set_DelMode(2);
  U->DeleteFolder(bin);
  EXPECT_EQ(box->fDelFolder, trash);
  EXPECT_EQ(box->TDataContainer::GetWStr(fldv::DelFolderName), trash->FullUserNameSearchable());
  TMailFolder *target = nullptr;
  EXPECT_EQ(GetDeleteMode(box, false, target), 2);
  EXPECT_EQ(target, trash);
}

}  // namespace
