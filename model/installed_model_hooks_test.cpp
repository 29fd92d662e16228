// What the model's start-up hooks give the lower parts that ask for a
// folder's names and templates, an account's attachment folders, the root
// account's filters and the shared generator's seed file.

#include <sys/stat.h>

#include <fstream>

#include "config/security_settings.h"
#include "model/account_services.h"
#include "model/account_test_support.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_settings.h"

namespace {

// Gives each test its own accounts and puts back the process-wide S/MIME settings and shared
// generator afterwards, so that no test leaves a seed file name to the next.
class InstalledModelHooksTest : public AccountFixture {
protected:
  // Dir has to end in a separator, because the name is appended to it as it stands.
  static void WriteFile(const std::u16string &Dir, const std::u16string &Name, const std::string &Data) {
    ForceDirectoriesLogged(Dir);
    std::ofstream(Utf16ToUtf8(Dir + Name), std::ios::binary) << Data;
  }
  static bool Exists(const std::u16string &Path) {
    struct stat st;
    return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0;
  }
  void TearDown() override {
    fFolders.clear();
    // Freed while the test's own settings are still in force, since letting the generator go
    // writes a seed file, as the last test shows.
    FreeSharedRandom();
    SMIMESettings() = fSavedSMIME;
    AccountFixture::TearDown();
  }
  // Copied when the fixture object is built, which is before the test body can change the
  // settings.
  TSMIMESettings fSavedSMIME = SMIMESettings();
};

// A folder's own template wins over the account's, and a folder without one falls back to it. A
// null folder gives empty strings for both questions.
TEST_F(InstalledModelHooksTest, AMessageLoaderLearnsTheFoldersNameAndSaveTemplate) {
  TUser *U = AddWithDir(u"Acc");
  TAccountSettings(*U).SetSaveTemplateW(u"account %Subject");
  TMailFolder *F = Folder(U, u"Box");
  TMailFolder *Own = Folder(U, u"Own");
  SetSaveTemplateW(Own, u"folder %Subject");
  struct TCase {
    const char *What;
    TMailFolder *Folder;
    std::u16string FullName, SaveTemplate;
  } cases[] = {
      {"the account's template", F, u"\\\\Acc\\Box", u"account %Subject"},
      {"the folder's own template", Own, u"\\\\Acc\\Own", u"folder %Subject"},
      {"no folder", nullptr, u"", u""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(MsgLoaderServices().FolderFullName(c.Folder), c.FullName);
    EXPECT_EQ(MsgLoaderServices().FolderSaveTemplate(c.Folder), c.SaveTemplate);
  }
}

// The stored path points to a directory that was never made, so the file can only be found by its
// name in an attachment folder. The locked account holds the third file, yet its folder is not
// searched.
TEST_F(InstalledModelHooksTest, AMovedAttachmentFileIsFoundInTheAttachmentFoldersOfOpenAccounts) {
  TUser *Mine = AddWithDir(u"Mine");
  TUser *Open = AddWithDir(u"Open");
  TUser *Locked = AddWithDir(u"Locked");
  Locked->SetIsLocked(true);
  WriteFile(AccountFiles(*Mine).AttachDir(), u"own.txt", "own");
  WriteFile(AccountFiles(*Open).AttachDir(), u"open.txt", "open");
  WriteFile(AccountFiles(*Locked).AttachDir(), u"locked.txt", "locked");
  const std::u16string gone = Utf8ToUtf16(fDir + "/moved/away/");
  struct TCase {
    const char16_t *Name;
    TUser *Holder;  // nullptr: not found
  } cases[] = {{u"own.txt", Mine}, {u"open.txt", Open}, {u"locked.txt", nullptr}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    auto A = TAttachDiskFile::CreateW(gone + c.Name, u"", Mine);
    // When no folder has the file, the stored path is expected back unchanged.
    EXPECT_EQ(A->LocateFileW(), c.Holder ? AccountFiles(*c.Holder).AttachDir() + c.Name : gone + c.Name);
  }
  // The account's own folder comes first, whoever else holds the name.
  WriteFile(AccountFiles(*Open).AttachDir(), u"own.txt", "other");
  // Both accounts now hold own.txt, so this result depends on the order of the search alone.
  auto A = TAttachDiskFile::CreateW(gone + u"own.txt", u"", Mine);
  EXPECT_EQ(A->LocateFileW(), AccountFiles(*Mine).AttachDir() + u"own.txt");
}

TEST_F(InstalledModelHooksTest, TheRootAccountsFiltersLoadFromItsOlderRulesAtStartUp) {
  TUser *R = Root();
  std::vector<TUser *> converted;
  AccountFilesServices().LoadLegacyRules = [&converted](TUser &U) { converted.push_back(&U); };
  // Without this precondition the later false would not show that the load cleared the flag.
  ASSERT_TRUE(AccountFiles(*R).NeedLoadSorting);
  ModelServices().RootLoadSorting();
  EXPECT_FALSE(AccountFiles(*R).NeedLoadSorting);
  // One entry means that the older rules were asked for once, and for the root account only.
  EXPECT_EQ(converted, std::vector<TUser *>{R});
}

TEST_F(InstalledModelHooksTest, TheSharedGeneratorKeepsTheSeedFileTheSMIMESettingsName) {
  // As at start (other tests give the table back at its defaults).
  InstallAccountServiceHooks();
  // A generator left by an earlier test would have been made under other settings, so it goes
  // before the new name is set.
  FreeSharedRandom();
  const std::u16string seed = Utf8ToUtf16(fDir + "/named-seed.bin");
  SMIMESettings().RandSeed = seed;
  ASSERT_NE(SharedRandom(), nullptr);
  // Making the generator writes nothing; the file appears only when it is freed.
  EXPECT_FALSE(Exists(seed));
  // Written again when the generator goes at shutdown.
  FreeSharedRandom();
  EXPECT_TRUE(Exists(seed));
}

}  // namespace
