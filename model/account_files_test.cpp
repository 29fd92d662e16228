/*
 * Runs TAccountFiles against real files in a temporary directory. A test loads an account,
 * changes, damages, moves or blocks its files, and then checks what the same object or a newly
 * loaded one makes of them. A second Load of the same name over the same directory plays a restart
 * when the first account is gone, and another process while the first still lives. The encryption
 * flag, the store key, the service hooks and the fault hooks are shared by the whole process, so
 * SetUp establishes the common ones first and whoever installs a further one takes it out again.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "config/master_key.h"
#include "config/damage_test_support.h"
#include "config/file_write_failures.h"
#include "config/store_files.h"
#include "crypto/token_api.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class AccountFilesTest : public ModelTest {
protected:
  // The store key and the encryption flag have to be in place before the first account is loaded,
  // since loading a new account already writes its value file.
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    // The third argument picks the cipher; the message list test below passes its algorithm number
    // 1 or 2 here.
    SetStoreKey("0123456789abcdef", 16, 2);
    std::u16string work = Utf8ToUtf16(fDir + "/work/");
    ForceDirectoriesLogged(work);
    // The path is captured by value because the hook outlives this function's local.
    AccountFilesServices().WorkingDir = [work] { return work; };
  }
  // The accounts are locals of the test body, so they were destroyed while the key and the hooks
  // still stood. Replacing the whole services object drops every hook at once; several of them
  // refer to locals of a test that has ended and must not be called again.
  void TearDown() override {
    AccountFilesServices() = TAccountFilesServices();
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  std::string Work() { return fDir + "/work"; }
  // Uses lstat, so a symbolic link counts by itself, whatever it points to. The DelHomeDir test
  // needs this to see that the link was left in place.
  static bool Exists(const std::string &P) {
    struct stat st;
    return ::lstat(P.c_str(), &st) == 0;
  }
  // Reads the bytes as they lie on the disk, past the store stream wrapper, so an encrypted file
  // shows its encrypted form. A missing file gives an empty string.
  static std::string ReadRaw(const std::string &P) {
    std::ifstream f(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Writes past the store wrapper, so the data reaches the disk unencrypted. That is how the tests
  // plant damaged and foreign files.
  static void WriteRaw(const std::string &P, const std::string &Data) {
    std::ofstream f(P, std::ios::binary | std::ios::trunc);
    f << Data;
  }
  // A loaded account: the account object and its files.
  struct TLoaded {
    // U stands before F on purpose: members are destroyed in reverse order, and F holds a
    // reference to the user. Moving a TLoaded keeps that reference good, as the user itself stays
    // where it is on the heap.
    std::unique_ptr<TUser> U;
    std::unique_ptr<TAccountFiles> F;
  };
  // Does not fill the read and delete lists; a test that wants them from the disk calls
  // LoadMsgData itself.
  TLoaded Load(const std::u16string &Name) {
    TLoaded L;
    L.U = NewUser(Name);
    L.F = std::make_unique<TAccountFiles>(*L.U);
    L.F->LoadSettings(true);
    return L;
  }
  TTempDir fTemp{"accfiles"};
  std::string fDir;
};

TEST_F(AccountFilesTest, NewAccountWritesItsValuesEncryptedAndReadsThemBack) {
  {
    TLoaded A = Load(u"Work");
    EXPECT_EQ(A.F->HomeDir(), Utf8ToUtf16(Work() + "/Work"));
    EXPECT_EQ(A.F->AttachDir(), Utf8ToUtf16(Work() + "/Work/Attach/"));
    // The value file is there after loading alone, before any StoreChanges.
    ASSERT_TRUE(Exists(Work() + "/Work/ACCOUNT.EFN"));
    EXPECT_FALSE(Exists(Work() + "/Work/Account.CFN"));
    EXPECT_EQ(A.F->Settings().GetVFolderTemplate(), u"* %Name *");
    EXPECT_TRUE(A.U->GetBool(50000));
    A.F->Settings().SetFromAddr(u"someone.unusual@example.org");
    A.F->Settings().SetReceivePassword(u"pw-in-clear?");
    A.F->StoreChanges();
    const std::string raw = ReadRaw(Work() + "/Work/ACCOUNT.EFN");
    // Looks for "someone" as 16-bit characters: seven letters with a zero byte after each make 14
    // bytes, the last zero being the literal's own terminator. The length must be given, as the
    // search would otherwise stop at the first zero. The next line looks for the one-byte form.
    EXPECT_EQ(raw.find("s\0o\0m\0e\0o\0n\0e", 0, 14), std::string::npos);
    EXPECT_EQ(raw.find("someone"), std::string::npos);
  }
  // The first account is destroyed by now, so whatever this one knows came from the file.
  TLoaded B = Load(u"Work");
  EXPECT_EQ(B.F->Settings().GetFromAddr(), u"someone.unusual@example.org");
  EXPECT_EQ(B.F->Settings().GetReceivePassword(), u"pw-in-clear?");
  // Blocks of the three view modes are present after the first load.
  EXPECT_TRUE(B.U->HasIndex(100003));
  EXPECT_TRUE(B.U->HasIndex(120003));
}

// No store call is made here: a variable and a list must reach their files by the time the account
// object is gone.
TEST_F(AccountFilesTest, VariablesAndListsLiveInTheAccountsHomeEncrypted) {
  {
    TLoaded A = Load(u"Forms");
    ASSERT_NE(A.F->variables, nullptr);
    ASSERT_NE(A.F->UserLists, nullptr);
    A.F->variables->AddVariable(u"Customer", u"unusual-customer-name");
    TUserList list;
    list.SetName(u"Prices");
    list.SetItems(0, 0, u"unusual-cell-text");
    A.F->UserLists->UpdateItem(&list);
  }
  EXPECT_TRUE(Exists(Work() + "/Forms/ACCOUNT.EAR"));
  EXPECT_TRUE(Exists(Work() + "/Forms/ACCOUNT.EST"));
  EXPECT_FALSE(Exists(Work() + "/Forms/ACCOUNT.VAR"));
  EXPECT_EQ(ReadRaw(Work() + "/Forms/ACCOUNT.EAR").find("u\0n\0u\0s\0u\0a\0l", 0, 14), std::string::npos);
  TLoaded B = Load(u"Forms");
  EXPECT_EQ(B.F->variables->GetValue(u"Customer"), u"unusual-customer-name");
  std::vector<std::unique_ptr<TUserList>> lists = B.F->UserLists->GetLists();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->GetItems(0, 0), u"unusual-cell-text");
}

TEST_F(AccountFilesTest, DamagedValueFileLeavesTheValuesEmpty) {
  { Load(u"Acc"); }
  WriteRaw(Work() + "/Acc/ACCOUNT.EFN", std::string(300, 'x'));
  // Built by hand instead of through Load, so that LoadValues is tried alone on the damaged file.
  auto U = NewUser(u"Acc");
  TAccountFiles F(*U);
  EXPECT_NO_THROW(F.LoadValues(true));
  // Even the name the user was created with is gone, so a failed read leaves no old values behind.
  // Value 50000 is set all the same, as it is for a new account.
  EXPECT_EQ(U->Name(), u"");
  EXPECT_TRUE(U->GetBool(50000));
}

// CheckFilesToRewrite tells that the check files still wait for proof of the store key. The three
// loads show the rule: with the flag clear nothing is written; with it set, a value file that
// reads whole gets token.dat and ikey.chk written and the flag cleared; with a damaged value file
// the flag stays set and token.dat stays absent.
TEST_F(AccountFilesTest, CheckFilesAreRewrittenOnceAnAccountFileLoaded) {
  SetTokenWorkDir(Utf8ToUtf16(Work()));
  { Load(u"Acc"); }
  EXPECT_FALSE(Exists(Work() + "/token.dat"));
  CheckFilesToRewrite = true;
  { Load(u"Acc"); }
  EXPECT_FALSE(CheckFilesToRewrite);
  EXPECT_TRUE(Exists(Work() + "/token.dat"));
  EXPECT_TRUE(Exists(Work() + "/ikey.chk"));
  // A value file that does not load confirms nothing.
  FileDelete(Utf8ToUtf16(Work() + "/token.dat"));
  CheckFilesToRewrite = true;
  WriteRaw(Work() + "/Acc/ACCOUNT.EFN", std::string(300, 'x'));
  { Load(u"Acc"); }
  EXPECT_TRUE(CheckFilesToRewrite);
  EXPECT_FALSE(Exists(Work() + "/token.dat"));
  // TearDown knows nothing of this flag or of the token directory, so both are put back here for
  // the tests that follow.
  CheckFilesToRewrite = false;
  SetTokenWorkDir(u"");
}

TEST_F(AccountFilesTest, FolderTreeSurvivesARestart) {
  {
    TLoaded A = Load(u"Acc");
    ASSERT_NE(A.U->Inbox, nullptr);
    TMailFolder *P = Sub(A.U.get(), A.U->Inbox, u"Projects");
    Sub(A.U.get(), P, u"2026");
    A.F->StoreFolders();
    EXPECT_TRUE(Exists(Work() + "/Acc/ACCOUNT.EFB"));
  }
  TLoaded B = Load(u"Acc");
  ASSERT_NE(B.U->Inbox, nullptr);
  TMailFolder *P = B.U->Inbox->FindSubfolder(u"Projects");
  ASSERT_NE(P, nullptr);
  EXPECT_NE(P->FindSubfolder(u"2026"), nullptr);
  // Owner links and the root's Storage pointer are object addresses, so a load has to set them
  // anew; finding the names alone would not show that.
  EXPECT_EQ(P->Owner, B.U->Inbox);
  EXPECT_TRUE(B.U->Folders->CheckValidity());
  EXPECT_EQ(B.U->Folders->Storage, B.U->FolderDB.get());
}

TEST_F(AccountFilesTest, DamagedFolderTreeIsRestoredFromItsBackup) {
  {
    TLoaded A = Load(u"Acc");
    Sub(A.U.get(), A.U->Inbox, u"Kept");
    A.F->StoreFolders();
    // Compressing leaves the backup ACCOUNT.~EFB behind. It has to come after StoreFolders, or the
    // backup would lack the folder Kept.
    A.F->CompressFolderDB();
    EXPECT_TRUE(Exists(Work() + "/Acc/ACCOUNT.~EFB"));
  }
  WriteRaw(Work() + "/Acc/ACCOUNT.EFB", std::string(4096, '\x5a'));
  {
    TLoaded B = Load(u"Acc");
    ASSERT_NE(B.U->Inbox, nullptr);
    EXPECT_NE(B.U->Inbox->FindSubfolder(u"Kept"), nullptr);
  }
  // Without a backup the account starts over with its standard folders.
  FileDelete(Utf8ToUtf16(Work() + "/Acc/ACCOUNT.~EFB"));
  WriteRaw(Work() + "/Acc/ACCOUNT.EFB", std::string(4096, '\x5a'));
  TLoaded C = Load(u"Acc");
  ASSERT_NE(C.U->Inbox, nullptr);
  // With neither a readable store nor a backup, Kept cannot come back, yet the account still gets
  // an Inbox and a valid tree.
  EXPECT_EQ(C.U->Inbox->FindSubfolder(u"Kept"), nullptr);
  EXPECT_TRUE(C.U->Folders->CheckValidity());
}

TEST_F(AccountFilesTest, DamagedFolderStoreIsKeptToldOnceAndNeverDeleted) {
  const std::string key = "0123456789abcdef";
  struct Case {
    const char *Name;
    std::function<void(const std::string &)> Damage;
  } cases[] = {
      {"another key", [&](const std::string &P) { DamageStoreFile(P, TFileDamage::AnotherKey, key); }},
      {"truncated", [&](const std::string &P) { DamageStoreFile(P, TFileDamage::Truncate, key); }},
      {"emptied", [](const std::string &P) { WriteRawFile(P, ""); }},
      {"first page zeroed", [&](const std::string &P) { DamageStoreFile(P, TFileDamage::ZeroFirstPage, key); }},
  };
  int n = 0;
  for (const Case &c : cases) {
    // Four kinds of damage, each with and without a backup, make eight accounts, Acc1 to Acc8.
    for (bool backup : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (backup ? ", with a backup" : ", without a backup"));
      // An account per case: the user is told once per file.
      const std::u16string name = Utf8ToUtf16("Acc" + std::to_string(++n));
      const std::string flb = Work() + "/" + Utf16ToUtf8(name) + "/ACCOUNT.EFB";
      {
        TLoaded A = Load(name);
        Sub(A.U.get(), A.U->Inbox, u"Kept");
        A.F->StoreFolders();
        if (backup) A.F->CompressFolderDB();
      }
      // Done only after the account was destroyed, so nothing it still had to write can cover the
      // damage.
      c.Damage(flb);
      const std::string damaged = ReadRaw(flb);
      // All eight cases share one log. Its present length is the point from which the later search
      // starts, so an entry of an earlier case cannot satisfy this one.
      const std::size_t logAt = ReadExLogText(fDir + "/ex_log.txt").size();
      TBoxRecorderScope boxes;
      // The first run meets the damaged file and sets it aside. The second must find the new store
      // in order: a second message box or a .damaged-2 file would mean the damage was met again.
      for (int run = 0; run < 2; ++run) {
        TLoaded B = Load(name);
        ASSERT_NE(B.U->Inbox, nullptr);
        EXPECT_TRUE(B.U->Folders->CheckValidity());
        // Kept is found exactly when a backup was made.
        EXPECT_EQ(B.U->Inbox->FindSubfolder(u"Kept") != nullptr, backup);
        // Storing and compressing after the recovery rewrites the store and its backup, which must
        // leave the copy set aside untouched.
        B.F->StoreFolders();
        B.F->CompressFolderDB();
      }
      // The damaged store is kept whole beside the new one, and the backup survives.
      EXPECT_TRUE(ReadRaw(flb + ".damaged") == damaged);
      EXPECT_FALSE(Exists(flb + ".damaged-2")) << ReadExLogText(fDir + "/ex_log.txt").substr(logAt);
      EXPECT_TRUE(Exists(flb));
      ASSERT_EQ(boxes.Boxes->Texts.size(), 1u);
      EXPECT_NE(boxes.Boxes->Texts[0].find(flb), std::string::npos) << boxes.Boxes->Texts[0];
      EXPECT_NE(ReadExLogText(fDir + "/ex_log.txt").find(flb, logAt), std::string::npos);
    }
  }
}

TEST_F(AccountFilesTest, CycleInTheStoredTreeIsCutAndUnreachableItemsRemoved) {
  // The store is written here without an account object, so the home directory has to be made
  // first.
  ForceDirectoriesLogged(Utf8ToUtf16(Work() + "/Acc"));
  std::uint32_t lostId;
  {
    auto store = CreateDCStorage<TFolderStorage>(Utf8ToUtf16(Work() + "/Acc/ACCOUNT.EFB"));
    // Makes the folder through the store, which gives it the StoredID that the test later searches
    // by.
    auto mk = [&](const std::u16string &Name) {
      auto *F = dynamic_cast<TMailFolder *>(store->CreateItem(0));
      F->SetPhysicalName(Name);
      return F;
    };
    TMailFolder *root = mk(u"");
    TMailFolder *A = mk(u"A");
    TMailFolder *B = mk(u"B");
    TMailFolder *lost = mk(u"Lost");
    // Only the number is kept, because the folder object goes away with the store at the end of
    // this block. This folder is never added under a parent, so no walk from the root reaches it.
    lostId = lost->StoredID;
    root->AddSubFolder(A);
    A->AddSubFolder(B);
    B->AddSubFolder(A);  // A -> B -> A
    for (TMailFolder *F : {root, A, B}) F->SetModified(true);
    store->StoreModified();
  }
  TLoaded L = Load(u"Acc");
  TMailFolder *A = L.U->Folders->FindSubfolder(u"A");
  ASSERT_NE(A, nullptr);
  TMailFolder *B = A->FindSubfolder(u"B");
  ASSERT_NE(B, nullptr);
  // Walking root, A, B leads back to A. The load cuts that last link, so B ends up without
  // sub-folders while A and B themselves stay.
  EXPECT_EQ(B->Count(), 0);
  EXPECT_EQ(L.U->FolderDB->ItemByDwordID(lostId), nullptr);
  EXPECT_TRUE(L.U->Folders->CheckValidity());
  // The test never calls CompressFolderDB, so this backup comes from the load that repaired the
  // tree.
  EXPECT_TRUE(Exists(Work() + "/Acc/ACCOUNT.~EFB"));
  // Stored again, the cut tree reads back the same.
  L.F->StoreFolders();
  TLoaded M = Load(u"Acc");
  ASSERT_NE(M.U->Folders->FindSubfolder(u"A"), nullptr);
  EXPECT_EQ(M.U->Folders->FindSubfolder(u"A")->FindSubfolder(u"B")->Count(), 0);
}

// A and B are two objects over the same files and stand for two processes. A notices B's work by
// comparing the file ages it remembers with those on the disk.
TEST_F(AccountFilesTest, CheckUpdateSeesAnotherProcesssChanges) {
  TLoaded A = Load(u"Acc");
  EXPECT_FALSE(A.F->CheckUpdate());
  {
    TLoaded B = Load(u"Acc");
    // Keeps the file's write time apart from the one A remembers; two writes within one clock step
    // could look alike.
    usleep(20000);
    Sub(B.U.get(), B.U->Inbox, u"FromElsewhere");
    B.F->StoreFolders();
  }
  EXPECT_TRUE(A.F->CheckUpdate());
  // The Inbox is fetched from the user after the call and not kept from before it, since
  // ReloadFolders makes the folder objects anew.
  EXPECT_NE(A.U->Inbox->FindSubfolder(u"FromElsewhere"), nullptr);
  // The first call took over the new age, so the same change is not reported twice.
  EXPECT_FALSE(A.F->CheckUpdate());
  {
    TLoaded B = Load(u"Acc");
    usleep(20000);
    B.F->Settings().SetOrg(u"Elsewhere Ltd");
    B.F->StoreChanges();
  }
  // Values alone refresh quietly.
  EXPECT_FALSE(A.F->CheckUpdate());
  // The return value stands for the folder tree: here it was false although the organisation had
  // been read anew. A caller must not take false to mean that nothing changed.
  EXPECT_EQ(A.F->Settings().GetOrg(), u"Elsewhere Ltd");
}

TEST_F(AccountFilesTest, MoveToNewDirMovesCoreFilesAndKeepsOthers) {
  std::u16string dir;
  // Captured by reference, so the test can change the answer later. While dir is empty, the home
  // is the working directory plus the account's name.
  AccountFilesServices().DirExpanded = [&dir](TUser &) { return dir; };
  TLoaded A = Load(u"Acc");
  A.F->ReadMsgs.Add("<id@x>");
  // The read list has no file until it is stored; without this the check for ACCOUNT.EMR in the
  // new place would have nothing to find.
  ASSERT_TRUE(A.F->StoreMsgData());
  ForceDirectoriesLogged(Utf8ToUtf16(Work() + "/Acc/Attach"));
  WriteRaw(Work() + "/Acc/Attach/file.bin", "data");
  WriteRaw(Work() + "/Acc/ACCOUNT.EAR", "vars");
  const std::u16string target = Utf8ToUtf16(fDir + "/elsewhere/Acc/");
  EXPECT_TRUE(A.F->MoveToNewDir(target));
  const std::string to = fDir + "/elsewhere/Acc";
  EXPECT_TRUE(Exists(to + "/ACCOUNT.EFN"));
  EXPECT_TRUE(Exists(to + "/ACCOUNT.EFB"));
  EXPECT_TRUE(Exists(to + "/ACCOUNT.EMR"));
  EXPECT_TRUE(Exists(to + "/Attach/file.bin"));
  EXPECT_FALSE(Exists(Work() + "/Acc/ACCOUNT.EFN"));
  EXPECT_TRUE(Exists(Work() + "/Acc/ACCOUNT.EAR"));  // not a core file: the old directory stays
  EXPECT_EQ(A.F->Settings().GetAttDir(), u"");
  // Without the stray file the old directory goes too.
  dir = target;
  FileDelete(Utf8ToUtf16(Work() + "/Acc/ACCOUNT.EAR"));
  // Given without the closing slash that target has; both spellings must work.
  const std::u16string back = Utf8ToUtf16(Work() + "/Moved");
  A.F->MoveToNewDir(back);
  EXPECT_FALSE(Exists(to));
  EXPECT_TRUE(Exists(Work() + "/Moved/ACCOUNT.EFN"));
}

TEST_F(AccountFilesTest, DelHomeDirTouchesOnlyTheAccountsOwnDirectory) {
  {
    TLoaded A = Load(u"Gone");
    A.F->DelHomeDir();
    EXPECT_FALSE(Exists(Work() + "/Gone"));
  }
  {
    // A foreign file keeps the directory; the core files go.
    TLoaded A = Load(u"Kept");
    WriteRaw(Work() + "/Kept/notes.txt", "mine");
    A.F->DelHomeDir();
    EXPECT_FALSE(Exists(Work() + "/Kept/ACCOUNT.EFN"));
    EXPECT_TRUE(Exists(Work() + "/Kept/notes.txt"));
  }
  // A home directory that is a link, or one outside the working directory, is left alone.
  ForceDirectoriesLogged(Utf8ToUtf16(fDir + "/outside"));
  // The file carries the name of a core file on purpose: a deletion that followed the link would
  // take it.
  WriteRaw(fDir + "/outside/ACCOUNT.EFN", "keep");
  ASSERT_EQ(::symlink((fDir + "/outside").c_str(), (Work() + "/Linked").c_str()), 0);
  // LoadSettings is left out, so DelHomeDir alone works on the linked directory.
  auto U = NewUser(u"Linked");
  TAccountFiles F(*U);
  F.DelHomeDir();
  EXPECT_TRUE(Exists(fDir + "/outside/ACCOUNT.EFN"));
  EXPECT_TRUE(Exists(Work() + "/Linked"));
  // The name climbs out of the working directory: work/../outside is the same outside directory,
  // this time reached without a link.
  auto V = NewUser(u"../outside");
  TAccountFiles G(*V);
  G.DelHomeDir();
  EXPECT_TRUE(Exists(fDir + "/outside/ACCOUNT.EFN"));
}

TEST_F(AccountFilesTest, MessageDataAndExchangeKeys) {
  TLoaded A = Load(u"Acc");
  A.F->ReadMsgs.Add("<r1@x>");
  A.F->DelMsgs.Add("<d1@x>");
  ASSERT_TRUE(A.F->StoreMsgData());
  A.F->DelMsgs.Clear();
  A.F->DelMsgs.Add("<d2@x>");
  A.F->LoadMsgData(true);  // merges the file's identifiers into the list
  // Memory held d2 and the file d1, so the merged list has two entries. The read list had r1 in
  // both places and must still count one.
  EXPECT_EQ(A.F->DelMsgs.Count(), 2);
  EXPECT_EQ(A.F->ReadMsgs.Count(), 1);

  // A count larger than the records keeps what was read.
  std::string xid("\x05\x00\x00\x00", 4);
  xid += std::string("\x00\x03\x00", 3) + "rk1";
  xid += std::string("\x01\x02\x00", 3) + "s1";
  xid += std::string("\x07\x01\x00", 3) + "z";
  xid += std::string("\x00\x40\x00", 3) + "short";
  TMemoryStream ms(xid);
  // Written through the store wrapper, because LoadExchangeIds reads it that way.
  SaveStreamToStoreFile(Utf8ToUtf16(Work() + "/Acc/ACCOUNT.EID"), ms);
  A.F->LoadExchangeIds();
  ASSERT_EQ(A.F->ExchangeRecordKeys->Count(), 1);
  EXPECT_EQ(A.F->ExchangeRecordKeys->Strings(0), "rk1");
  ASSERT_EQ(A.F->ExchangeSearchKeys->Count(), 1);
  A.F->ExchangeSearchKeys->Add("s0");
  A.F->NewExchangeIds = true;
  A.F->StoreExchangeIds();
  TLoaded B = Load(u"Acc");
  B.F->LoadExchangeIds();
  EXPECT_EQ(B.F->ExchangeRecordKeys->Count(), 1);
  EXPECT_EQ(B.F->ExchangeSearchKeys->Count(), 2);
}

// The account's read and deleted lists: a store that changes neither leaves
// both files in place (the same inodes), a changed list is written and comes
// back in a fresh load, and the list left alone stays in place.
TEST_F(AccountFilesTest, MessageDataStoredUnchangedLeavesItsFilesAndAChangeReachesThem) {
  // Gives 0 for a missing file, which is why both numbers are checked against 0 before they are
  // compared. A list that is really written arrives as a new file in place of the old one, so a
  // changed inode tells of a write.
  const auto inode = [](const std::string &P) {
    struct stat st {};
    return ::stat(P.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const std::string mr = Work() + "/Acc/ACCOUNT.EMR", md = Work() + "/Acc/ACCOUNT.EMD";
  TLoaded A = Load(u"Acc");
  A.F->ReadMsgs.Add("<r1@x>");
  A.F->DelMsgs.Add("<d1@x>");
  ASSERT_TRUE(A.F->StoreMsgData());
  const auto readBefore = inode(mr), delBefore = inode(md);
  ASSERT_NE(readBefore, 0u);
  ASSERT_NE(delBefore, 0u);
  ASSERT_TRUE(A.F->StoreMsgData());
  EXPECT_EQ(inode(mr), readBefore);
  EXPECT_EQ(inode(md), delBefore);

  A.F->ReadMsgs.Add("<r2@x>");
  ASSERT_TRUE(A.F->StoreMsgData());
  EXPECT_NE(inode(mr), readBefore);
  EXPECT_EQ(inode(md), delBefore);
  TLoaded B = Load(u"Acc");
  B.F->LoadMsgData(false);
  ASSERT_EQ(B.F->ReadMsgs.Count(), 2);
  EXPECT_EQ(B.F->ReadMsgs.Strings(1), "<r2@x>");
  ASSERT_EQ(B.F->DelMsgs.Count(), 1);
  EXPECT_EQ(B.F->DelMsgs.Strings(0), "<d1@x>");
}

// The read list of a large mailbox (larger than the pieces its file is
// written in) and the delete list come back exactly in a fresh load, in a
// plain store and with either cipher; a list grown and cut again as well.
TEST_F(AccountFilesTest, TheMessageListsComeBackExactlyInAFreshLoad) {
  // Builds a line in the list's own form, the number right-aligned to 14 places. For 5 that is
  // four spaces, 1700000005, a space and 00000054f3a9c21. At about 33 bytes a line, 6000 lines
  // come to nearly 200,000 bytes.
  const auto readLine = [](int I) {
    std::string n = std::to_string(1700000000 + I);
    return std::string(14 - n.size(), ' ') + n + " 000000" + std::to_string(I) + "4f3a9c21";
  };
  struct TCase {
    int Lines;
    int Cut;  // lines taken out of the front again before the store
  };
  const TCase cases[] = {{0, 0}, {1, 0}, {6000, 0}, {6000, 3500}};
  // 0 is the plain store, 1 and 2 are the ciphers. No key is set for the plain store.
  for (const int algorithm : {0, 1, 2}) {
    SetStoreEncrypted(algorithm != 0);
    if (algorithm != 0) SetStoreKey("0123456789abcdef", 16, algorithm);
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::to_string(c.Lines) + " lines, " + std::to_string(c.Cut) + " cut, algorithm " +
                   std::to_string(algorithm));
      // The sum differs for every case, from 0 to 9700, so no case finds the files of another.
      const std::u16string name = u"Lists" + Utf8ToUtf16(std::to_string(algorithm * 100 + c.Lines + c.Cut));
      std::vector<std::string> want;
      {
        TLoaded A = Load(name);
        for (int i = 0; i < c.Lines; ++i) A.F->ReadMsgs.Add(readLine(i));
        // One mark per line of the list, nonzero for a line to delete. With 3500 of 6000 marked,
        // 2500 remain and the first of them is readLine(3500).
        std::vector<char> drop(static_cast<std::size_t>(c.Lines), 0);
        for (int i = 0; i < c.Cut; ++i) drop[static_cast<std::size_t>(i)] = 1;
        A.F->ReadMsgs.DeleteMarked(drop);
        for (int i = c.Cut; i < c.Lines; ++i) want.push_back(readLine(i));
        A.F->DelMsgs.Add("<d1@x>");
        ASSERT_TRUE(A.F->StoreMsgData());
      }
      TLoaded B = Load(name);
      B.F->LoadMsgData(false);
      ASSERT_EQ(B.F->ReadMsgs.Count(), static_cast<int>(want.size()));
      // Stops at the first difference; going on could report thousands of lines.
      for (int i = 0; i < B.F->ReadMsgs.Count(); ++i) ASSERT_EQ(B.F->ReadMsgs.Get(i), want[static_cast<std::size_t>(i)]) << i;
      ASSERT_EQ(B.F->DelMsgs.Count(), 1);
      EXPECT_EQ(B.F->DelMsgs.Strings(0), "<d1@x>");
    }
  }
}

// The read and delete lists kept from their last reading or writing: a
// reading with the files unchanged gives the same identifiers, a file
// another writer changed is read again, a change only in memory gives way to
// the file as a reading always did, and a store after another writer's
// change writes this object's lists over it.
TEST_F(AccountFilesTest, ListsKeptFromTheirFilesGiveTheSameIdentifiersAndEveryChangeIsSeen) {
  const auto list = [](const TAnsiStrings &L) {
    std::vector<std::string> out;
    for (int i = 0; i < L.Count(); ++i) out.push_back(L.Strings(i));
    return out;
  };
  using TIds = std::vector<std::string>;
  struct TCase {
    const char *Name;
    std::function<void(TLoaded &A, TLoaded &B)> Between;  // after A stored r1 and d1
    std::function<void(TLoaded &A)> Then;
    TIds Read, Deleted;  // A's lists afterwards
    TIds ReadOnDisk;     // what a fresh object reads then
  };
  const TCase Cases[] = {
      {"nothing changed", [](TLoaded &, TLoaded &) {}, [](TLoaded &A) { A.F->LoadMsgData(false); },
       {"<r1@x>"}, {"<d1@x>"}, {"<r1@x>"}},
      {"another writer added to both",
       [](TLoaded &, TLoaded &B) {
         // B's lists start empty after Load. Without reading the files first, its store would
         // replace r1 and d1 instead of adding to them.
         B.F->LoadMsgData(false);
         B.F->ReadMsgs.Add("<r2@x>");
         B.F->DelMsgs.Add("<d2@x>");
         ASSERT_TRUE(B.F->StoreMsgData());
       },
       [](TLoaded &A) { A.F->LoadMsgData(false); }, {"<r1@x>", "<r2@x>"}, {"<d1@x>", "<d2@x>"},
       {"<r1@x>", "<r2@x>"}},
      {"another writer added, merged",
       [](TLoaded &A, TLoaded &B) {
         // A now holds d1 and d3 while B's file will hold d1 and d2. Merging keeps A's order and
         // appends what is missing, giving d1, d3, d2.
         A.F->DelMsgs.Add("<d3@x>");
         B.F->LoadMsgData(false);
         B.F->DelMsgs.Add("<d2@x>");
         ASSERT_TRUE(B.F->StoreMsgData());
       },
       [](TLoaded &A) { A.F->LoadMsgData(true); }, {"<r1@x>"}, {"<d1@x>", "<d3@x>", "<d2@x>"}, {"<r1@x>"}},
      {"a change only in memory", [](TLoaded &A, TLoaded &) { A.F->ReadMsgs.Add("<r3@x>"); },
       [](TLoaded &A) { A.F->LoadMsgData(false); }, {"<r1@x>"}, {"<d1@x>"}, {"<r1@x>"}},
      {"a store after another writer",
       [](TLoaded &, TLoaded &B) {
         B.F->LoadMsgData(false);
         B.F->ReadMsgs.Clear();
         B.F->ReadMsgs.Add("<other@x>");
         // From here on A's lists still equal what A last wrote, but the file is B's. A's store
         // has to check the file as well as the list, or it would skip the write and leave
         // <other@x> on the disk.
         ASSERT_TRUE(B.F->StoreMsgData());
       },
       [](TLoaded &A) { ASSERT_TRUE(A.F->StoreMsgData()); }, {"<r1@x>"}, {"<d1@x>"}, {"<r1@x>"}},
  };
  int N = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::u16string name = u"Kept" + Utf8ToUtf16(std::to_string(++N));
    TLoaded A = Load(name);
    A.F->ReadMsgs.Add("<r1@x>");
    A.F->DelMsgs.Add("<d1@x>");
    ASSERT_TRUE(A.F->StoreMsgData());
    // Reads the files A has just written, which is the case where the lists in memory may be kept.
    A.F->LoadMsgData(false);
    TLoaded B = Load(name);
    C.Between(A, B);
    C.Then(A);
    EXPECT_EQ(list(A.F->ReadMsgs), C.Read);
    EXPECT_EQ(list(A.F->DelMsgs), C.Deleted);
    // A new object has no record of the files yet, so it shows what is really on the disk.
    TLoaded Fresh = Load(name);
    Fresh.F->LoadMsgData(false);
    EXPECT_EQ(list(Fresh.F->ReadMsgs), C.ReadOnDisk);
  }
}

// A full disk under the account's settings file or its read list: the
// change stays in memory, the user is told once in the stores' sentence
// (the process is to exit with 1), the next write after room returned
// puts it on the disk, and a change still kept at the close is told as lost.
TEST_F(AccountFilesTest, AChangeTheDiskRefusesIsKeptToldOnceAndWrittenLater) {
  struct TCase {
    const char *Name;
    // Empty for the read list, whose file name is asked from GetAccountMsgRefFileName when the
    // case runs.
    const char *File;
    std::function<void(TLoaded &)> Change;
    std::function<void(TLoaded &)> Store;
    std::function<bool(TLoaded &)> Kept;  // asked of the account as read from its files
  };
  const TCase Cases[] = {
      {"the account's settings", "/ACCOUNT.EFN",
       [](TLoaded &A) {
         A.F->Settings().SetVFolderTemplate(u"* kept *");
         A.U->SetModified(true);
       },
       [](TLoaded &A) { A.F->StoreChanges(); },
       [](TLoaded &A) { return A.F->Settings().GetVFolderTemplate() == u"* kept *"; }},
      {"the read list", "",
       [](TLoaded &A) { A.F->ReadMsgs.Add("<kept@x>"); },
       [](TLoaded &A) { (void)A.F->StoreMsgData(); },
       [](TLoaded &A) {
         A.F->LoadMsgData(false);
         return A.F->ReadMsgs.IndexOf("<kept@x>") >= 0;
       }},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<TDCSWriteFailure> Told;
    SetDCSWriteFailureReport([&](const TDCSWriteFailure &F) { Told.push_back(F); });
    TLoaded A = Load(u"Full");
    const std::string Name = *C.File ? C.File : Utf16ToUtf8(GetAccountMsgRefFileName());
    // Answers each file operation with an error number, or 0 to let it pass. Only writes to the
    // one file of this account fail; its other files are written as usual.
    SetFileFaultHook([Name](TFileFault Kind, const std::u16string &P) {
      const std::string F = Utf16ToUtf8(P);
      return Kind == TFileFault::Write && F.find("/Full/") != std::string::npos && F.ends_with(Name) ? ENOSPC : 0;
    });
    C.Change(A);
    C.Store(A);
    // The second store fails as well but must not tell the user again.
    C.Store(A);
    ASSERT_EQ(Told.size(), 1u) << "told once while the disk stays full";
    EXPECT_TRUE(Utf16ToUtf8(Told[0].FileName).ends_with(Name)) << Utf16ToUtf8(Told[0].FileName);
    EXPECT_EQ(Told[0].Error, ENOSPC);
    EXPECT_FALSE(Told[0].Closing);
    EXPECT_NE(DCSWriteFailureText(Told[0]).find(u"No space left on device"), std::u16string::npos);
    EXPECT_TRUE(DCSWriteFailed());
    EXPECT_EQ(FilesNotWritten(), std::vector<std::u16string>{Told[0].FileName});

    // Room returns: the next write of the file takes the kept change.
    SetFileFaultHook(nullptr);
    // Nothing is changed before this store: the change refused earlier must still be pending by
    // itself.
    C.Store(A);
    EXPECT_TRUE(FilesNotWritten().empty());
    {
      TLoaded B = Load(u"Full");
      EXPECT_TRUE(C.Kept(B));
    }

    // A disk full again until the close loses the change, and says so.
    SetFileFaultHook([Name](TFileFault Kind, const std::u16string &P) {
      const std::string F = Utf16ToUtf8(P);
      return Kind == TFileFault::Write && F.find("/Full/") != std::string::npos && F.ends_with(Name) ? ENOSPC : 0;
    });
    C.Change(A);
    // Change sets the settings to the value already on the disk, so a different one is needed to
    // have something to lose. The read list needs no such step, as adding the line again makes it
    // longer.
    if (*C.File) A.F->Settings().SetVFolderTemplate(u"* lost *");
    C.Store(A);
    SetFileFaultHook(nullptr);
    NoteFilesLostAtClose();
    // The three reports are the first refusal, the refusal after a write had succeeded in between,
    // and the loss at the close.
    ASSERT_EQ(Told.size(), 3u);
    EXPECT_TRUE(Told[2].Closing);
    EXPECT_TRUE(FilesNotWritten().empty());
    // The report refers to Told, which ends with this pass of the loop, so it is taken out first.
    SetDCSWriteFailureReport(nullptr);
  }
}

TEST_F(AccountFilesTest, CoreFileNamesEndWithTheLock) {
  auto L = TAccountFiles::GetCoreFileNames();
  // The count and the positions are fixed here: a name added to the table changes them, and the
  // lock has to stay last.
  ASSERT_EQ(L->Count(), 27);
  EXPECT_EQ(L->Strings(0), u"/ACCOUNT.EFG");
  EXPECT_EQ(L->Strings(1), u"/ACCOUNT.EFN");
  EXPECT_EQ(L->Strings(17), u"/AccOrder.EFG");
  EXPECT_EQ(L->Strings(26), u"/ACCOUNT.LCK");
  // HomeDir has no closing slash, so each name has to bring its own.
  for (int i = 0; i < L->Count(); ++i) EXPECT_EQ(L->Strings(i)[0], u'/');
}

// ---- quick templates

class FortyItem : public TStoredDC {
public:
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<FortyItem>(); }
  // A kind other than that of the quick templates, which report 16. The store file may hold such
  // an item, but it must not show up among the templates.
  std::uint32_t GetStorageFlags() override { return 40; }
};

TEST_F(AccountFilesTest, QuickTemplatesLoadRenameAndDelete) {
  TLoaded A = Load(u"Acc");
  {
    TQTStorage *S = A.F->QTBase();
    for (const char16_t *h : {u"sig", u"bye", u"hi"}) {
      TQTemplate T;
      T.SetHandle(h);
      T.SetTemplate(std::u16string(u"text of ") + h);
      S->UpdateItem(&T);
    }
    FortyItem other;
    other.SetWStr(305, u"alien");
    S->UpdateItem(&other);
  }
  // The list's objects are the items of the store, so the list is emptied before the store goes.
  // The load that follows then has only the file to work from.
  A.F->QTemplates->Clear();
  A.F->fQTBase.reset();
  A.F->LoadTemplates(true);
  ASSERT_EQ(A.F->QTemplates->Count(), 3);
  // Added as sig, bye, hi and listed as bye, hi, sig: the list is sorted by handle.
  EXPECT_EQ(A.F->QTemplates->Strings(0), u"bye");
  EXPECT_EQ(A.F->QTemplates->IndexOf(u"alien"), -1);
  auto *T = dynamic_cast<TQTemplate *>(A.F->QTemplates->Objects(0));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->User, A.U.get());
  EXPECT_EQ(T->Template(), u"text of bye");
  EXPECT_EQ(T->GetStorageFlags(), 16u);
  EXPECT_EQ(A.F->fQTBase->NewItem(40), nullptr);

  // Renaming moves the entry at once: bye, hi, sig becomes hi, sig, zz, with the same object now
  // at index 2.
  T->SetHandle(u"zz");
  EXPECT_EQ(A.F->QTemplates->IndexOf(u"bye"), -1);
  EXPECT_EQ(A.F->QTemplates->Strings(2), u"zz");
  EXPECT_EQ(A.F->QTemplates->Objects(2), T);
  T->SetModified(true);
  A.F->StoreTemplates();

  auto *H = dynamic_cast<TQTemplate *>(A.F->QTemplates->Objects(0));
  // Items are removed between BeginWrite and EndWrite, and BeginWrite can refuse. Each removal
  // also takes the entry out of QTemplates, so neither pointer may be used afterwards.
  ASSERT_TRUE(A.F->fQTBase->BeginWrite());
  A.F->fQTBase->RemoveItem(H);
  A.F->fQTBase->RemoveItem(T);
  A.F->fQTBase->EndWrite();
  ASSERT_EQ(A.F->QTemplates->Count(), 1);
  EXPECT_EQ(A.F->QTemplates->Strings(0), u"sig");

  TLoaded B = Load(u"Acc");
  ASSERT_EQ(B.F->QTemplates->Count(), 1);
  EXPECT_EQ(B.F->QTemplates->Strings(0), u"sig");
}

TEST_F(AccountFilesTest, OlderTemplatesConvertIntoTheStoreOnce) {
  int calls = 0;
  AccountFilesServices().LoadLegacyTemplates = [&calls](TUser &) {
    ++calls;
    std::vector<std::unique_ptr<TQTemplate>> v;
    v.push_back(std::make_unique<TQTemplate>());
    v.back()->SetHandle(u"old");
    return v;
  };
  { Load(u"Acc"); }
  EXPECT_EQ(calls, 1);
  // This file decides the matter: while it is missing the older templates are asked for, and once
  // the first load has made it the hook is not called again.
  EXPECT_TRUE(Exists(Work() + "/Acc/ACCOUNT.ETB"));
  TLoaded B = Load(u"Acc");
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(B.F->QTemplates->Count(), 1);
  EXPECT_EQ(B.F->QTemplates->Strings(0), u"old");
}

TEST_F(AccountFilesTest, EarlyFilterFileIsDroppedAndRulesConvertedOnFirstUse) {
  int created = 0, converted = 0, legacy = 0;
  AccountFilesServices().CreateFilterStore = [&](TUser &, const std::u16string &Name) {
    ++created;
    // An existing file is left as it is, so the time stamped on it by the test survives; only a
    // missing one is created.
    if (!IsExistingFile(Name)) {
      TMemoryStream ms(std::string("rules"));
      SaveStreamToStoreFile(Name, ms);
    }
  };
  AccountFilesServices().LoadLegacyRules = [&](TUser &) { ++legacy; };
  AccountFilesServices().ConvertRulesToStore = [&](TUser &) { ++converted; };
  TLoaded A = Load(u"Acc");
  const std::string srb = Work() + "/Acc/ACCOUNT.ERB";
  // Sets the file's times to noon UTC on the given day of August 2004: years count from 1900 and
  // months from 0, so 104 and 7.
  auto stamp = [&](int Day) {
    struct tm t = {};
    t.tm_year = 104;
    t.tm_mon = 7;
    t.tm_mday = Day;
    t.tm_hour = 12;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = timegm(&t);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, srb.c_str(), ts, 0), 0);
  };
  WriteRaw(srb, "x");
  stamp(27);
  A.F->LoadSorting(true);
  EXPECT_TRUE(Exists(srb));
  EXPECT_EQ(legacy, 0);
  EXPECT_FALSE(A.F->NeedLoadSorting);
  // One day earlier, the file falls before the limit of 27 August and is deleted. The older rules
  // are then loaded and converted once, while the store is created on both calls, hence created is
  // 2 and the other two are 1.
  stamp(26);
  A.F->LoadSorting(true);
  EXPECT_EQ(legacy, 1);
  EXPECT_EQ(converted, 1);
  EXPECT_EQ(created, 2);
  EXPECT_TRUE(Exists(srb));
  // The age must be that of the newly created file; the age of the deleted one would look like
  // another process's change.
  EXPECT_EQ(A.F->SRBAge, AccountFileAge(Utf8ToUtf16(srb)));
}

TEST_F(AccountFilesTest, LockedAccountWritesNothingAndStoreNamesFollowTheHome) {
  EXPECT_EQ(FolderStorageFileName(nullptr), u"ACCOUNT.EFB");
  TLoaded A = Load(u"Acc");
  EXPECT_EQ(FolderStorageFileName(A.F.get()), Utf8ToUtf16(Work() + "/Acc/ACCOUNT.EFB"));
  EXPECT_EQ(A.U->FolderDB->GetFileName(), FolderStorageFileName(A.F.get()));
  const std::string before = ReadRaw(Work() + "/Acc/ACCOUNT.EFN");
  // Plays another process holding the account. Both store calls below must then leave the files
  // alone, though the changes stay in A's memory.
  AccountFilesServices().IsLocked = [](TUser &) { return true; };
  A.F->Settings().SetOrg(u"Changed");
  A.F->StoreChanges();
  Sub(A.U.get(), A.U->Inbox, u"Unsaved");
  A.F->StoreFolders();
  EXPECT_EQ(ReadRaw(Work() + "/Acc/ACCOUNT.EFN"), before);
  // Taken away before B loads, so B reads the account under normal conditions while A still holds
  // its unsaved changes.
  AccountFilesServices().IsLocked = nullptr;
  TLoaded B = Load(u"Acc");
  EXPECT_EQ(B.F->Settings().GetOrg(), u"");
}

}  // namespace

namespace {

// The read list as a file of an older version wrote it: loaded it gives the
// strings a plain string list reads from it, and written back it gives the
// bytes a plain string list writes.
TEST_F(AccountFilesTest, ReadListFileLoadsAsBeforeAndIsWrittenBackByteIdentical) {
  struct TCase {
    const char *Name;
    std::string Text;
    bool WrittenForm;  // every line ends in CR LF: it comes back as it was
  };
  const TCase Cases[] = {
      {"empty", "", true},
      {"day and UID per line", "         20000 uid-1\r\n         20001 uid-2\r\n", true},
      {"duplicate lines", "         20000 dup\r\n         20000 dup\r\n         20002 other\r\n", true},
      {"empty lines between", "         20000 a\r\n\r\n\r\n         20000 b\r\n", true},
      {"a long UID", "         20000 " + std::string(300, 'L') + "\r\n", true},
      {"8-bit bytes", "         20000 \xE4\xF6\xFC\x80\xFF\r\n         20001 \x01\x7F\r\n", true},
      {"bare line feeds and no final break", "         1 one\n         2 two\n3", false},
      {"no day", "uid-without-day\r\n               spaced\r\n", true},
  };
  const std::string mr = Work() + "/Acc/ACCOUNT.EMR";
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    {
      TLoaded A = Load(u"Acc");
      TMemoryStream Data(C.Text);
      SaveStreamToStoreFile(Utf8ToUtf16(mr), Data);
    }
    // The plain string list read from the same file is the yardstick, both for the strings and for
    // the bytes written back.
    TAnsiStringList Plain;
    ASSERT_TRUE(LoadAnsiStringsFromStoreFile(Utf8ToUtf16(mr), Plain));
    TLoaded B = Load(u"Acc");
    B.F->LoadMsgData(false);
    ASSERT_EQ(B.F->ReadMsgs.Count(), Plain.Count());
    for (int I = 0; I < Plain.Count(); ++I) EXPECT_EQ(B.F->ReadMsgs.Strings(I), Plain.Strings(I)) << I;
    // With the file still in place, the store would find the list equal to it and write nothing,
    // and the comparison would only see the planted bytes. Removing it forces a real write.
    ASSERT_EQ(::unlink(mr.c_str()), 0);
    ASSERT_TRUE(B.F->StoreMsgData());
    std::string Written, Want;
    LoadStoreFileToAnsiString(Utf8ToUtf16(mr), Written);
    Want = Plain.Text();
    EXPECT_EQ(Written, Want);
    // The case with bare line feeds is left out here: its three lines come back with CR LF after
    // each, the last included, so they match the plain list's text but not the original.
    if (C.WrittenForm) {
      EXPECT_EQ(Written, C.Text);
    }
  }
}

}  // namespace
