/*
 * Exercises the class registry, the lifetime of temporary message files and the contacts folder,
 * each against real objects. The fixture gives every test a scratch directory and sends the
 * exception log there, so a test reads back only what it logged itself. Tests that need the
 * registry create it first, and tear-down frees it before the directory is removed.
 */
#include "model/folder_classes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "model/model_test_support.h"
#include "model/msgbase_wrappers.h"
#include "platform/utf.h"
#include "tests/support/ex_log.h"

namespace fs = std::filesystem;

namespace {

class TOtherFolder : public TMailFolder {
public:
  const char *ClassName() const override { return "TOtherFolder"; }
};
std::unique_ptr<TMailFolder> NewOther() { return std::make_unique<TOtherFolder>(); }
std::unique_ptr<TMailFolder> NewPlain() { return std::make_unique<TMailFolder>(); }

class FolderClassesTest : public ModelTest {
protected:
  void SetUp() override {
    const char *t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/pellam-fldclasses-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    fDir = tmpl;
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
  }
  void TearDown() override {
    // Runs after the tests that created no creator too, so it has to accept that state.
    FreeFolderCreator();
    SetExLogFolderForTest(u"");
    fs::remove_all(fDir);
    ModelTest::TearDown();
  }
  // The exception log as UTF-8 (it is written as UTF-16LE).
  static std::string ExLog() { return ExLogText(); }
  // Element 1 of the store's file list for a base is taken as its index file.
  static std::u16string IndexOf(const std::u16string &File) { return FolderStore().BaseFiles(File)[1]; }
  static void Touch(const std::u16string &P) { std::ofstream(Utf16ToUtf8(P)) << "x"; }
  static bool Exists(const std::u16string &P) { return fs::exists(Utf16ToUtf8(P)); }
  std::string fDir;
};

TEST_F(FolderClassesTest, TheCreatorKeepsTheFirstClassOfFlagsAndFallsBackOnPlainFolders) {
  CreateFolderCreator();
  TFolderCreator *C = FolderCreator();
  ASSERT_NE(C, nullptr);
  EXPECT_TRUE(C->RegisterFldClassByFlags(kImapFolderFlags, NewOther));
  EXPECT_FALSE(C->RegisterFldClassByFlags(kImapFolderFlags, NewPlain));
  const std::string log = ExLog();
  // The flags are logged in decimal: 0x14941494 is 345248916.
  EXPECT_NE(log.find("Folder class with such flags (345248916) already registered"), std::string::npos) << log;
  // First and last match at the same position mean one entry, so the accepted first registration
  // logged nothing.
  EXPECT_EQ(log.find("already registered"), log.rfind("already registered"));
  EXPECT_EQ(C->GetFolderClassByFlags(kImapFolderFlags), &NewOther);
  EXPECT_STREQ(C->CreateFolderByFlags(kImapFolderFlags, false)->ClassName(), "TOtherFolder");

  auto plain = C->CreateFolderByFlags(0, true);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->ClassName(), "TMailFolder");
  EXPECT_EQ(C->CreateFolderByFlags(0, false), nullptr);
  // The contacts folder is registered by the creator's start-up, and the folder-tree store reads through it.
  auto contacts = C->CreateFolderByFlags(kContactsFolderFlags, false);
  ASSERT_NE(contacts, nullptr);
  EXPECT_STREQ(contacts->ClassName(), "TMyContactsFolder");
  // Made after CreateFolderCreator, because NewItem below finds the class through the process's
  // creator.
  TFolderStorage store(u"");
  EXPECT_STREQ(static_cast<TMailFolder *>(store.NewItem(kContactsFolderFlags).get())->ClassName(),
               "TMyContactsFolder");
}

TEST_F(FolderClassesTest, ATemporaryFolderWithAnOwnerIsThatFolder) {
  auto U = NewUser(u"Acc");
  TMailFolder owner;
  owner.AfterConstruction();
  owner.SetData(U.get(), nullptr, u"Inbox");
  const std::u16string eml = Utf8ToUtf16(fDir + "/shown.eml");
  Touch(eml);
  TTmpMailFolder *T = TTmpMailFolder::CreateW(U.get(), &owner, u"Tmp", eml);
  EXPECT_TRUE(T->Equal(&owner));
  EXPECT_EQ(T->MasterFolder(), &owner);
  EXPECT_EQ(T->BaseName(), eml);
  EXPECT_EQ(T->GetHolderID(), 12);
  // The count goes 0, 1, 0, and at 0 the folder frees itself. T must not be touched afterwards, so
  // only the path kept in eml is checked.
  T->RegisterUse();
  T->UnregisterUse();
  // The user's own message file stays when the folder goes.
  EXPECT_TRUE(Exists(eml));
}

TEST_F(FolderClassesTest, ATemporaryFolderOfItsOwnFileDeletesFileAndIndexAtTheLastUse) {
  TTmpMailFolder *T = TTmpMailFolder::CreateW(nullptr, nullptr, u"Tmp", u"");
  // A copy of the path, since it is still needed after the last UnregisterUse has freed T.
  const std::u16string file = T->BaseName();
  ASSERT_FALSE(file.empty());
  // A search from the back limited to position 0 matches only at the start, so this is a prefix
  // test.
  EXPECT_EQ(file.rfind(GetTempDir(), 0), 0u);
  EXPECT_TRUE(Exists(file));
  // The index is made by hand; without it the check for its removal would pass even if nothing
  // were deleted.
  Touch(IndexOf(file));
  T->RegisterUse();
  T->RegisterUse();
  T->UnregisterUse();
  EXPECT_TRUE(Exists(file));
  EXPECT_EQ(T->UseCount(), 1);
  T->UnregisterUse();
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(Exists(IndexOf(file)));
}

TEST_F(FolderClassesTest, TheContactsFolderHasNoBaseAndNoUpkeep) {
  TFakeFolderStore store;
  int actions = 0;
  // Counts the actions that reach the store. It must still be 0 at the end, which shows that the
  // upkeep calls return 0 without asking the store for work.
  store.Action = [&actions](const std::string &, const std::vector<TMailFolder *> &) { ++actions; };
  TMyContactsFolder C;
  C.AfterConstruction();
  C.SetPhysicalName(u"$$CONTACT$$");
  EXPECT_EQ(C.Empty(), 0);
  EXPECT_EQ(C.Purge(), 0);
  EXPECT_EQ(C.Compress(true, true), 0);
  EXPECT_EQ(C.KillDupes(nullptr, nullptr), 0);
  EXPECT_EQ(C.ClearCache(), 0);
  EXPECT_EQ(C.BaseName(), u"");
  EXPECT_FALSE(C.NeedsBase());
  EXPECT_EQ(C.GetStorageFlags(), kContactsFolderFlags);
  EXPECT_EQ(C.ClassMetaInfo(), 1u << fmtHistory);
  auto W = C.GetMsgBaseWrapper();
  std::vector<TMailMessage *> list;
  W->GetMsgList(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(W->GetMsgHeader(0), nullptr);
  EXPECT_EQ(actions, 0);
  EXPECT_EQ(store.Open, 0);
}

}  // namespace
