#include "config/config_db_merge.h"

#include <gtest/gtest.h>

#include <map>

#include "config/config_db.h"
#include "config/config_db_services.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

std::map<std::uint32_t, int> CountKinds(TConfigDB &DB) {
  std::map<std::uint32_t, int> kinds;
  for (int i = 0; i < DB.StoredItemCount(); ++i)
    if (auto *item = dynamic_cast<TStoredConfigItem *>(DB.GetStoredItem(i))) ++kinds[item->GetClassID()];
  return kinds;
}

class ConfigDBMergeTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    SetConfigDBFileNameForTest(Path("CONFIG.EDB"));
  }
  void TearDown() override {
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  std::u16string Path(const char *Name) const { return Utf8ToUtf16(fDir + "/" + Name); }

  TTempDir fTemp{"cdbmerge"};
  std::string fDir;
};

}  // namespace

TEST_F(ConfigDBMergeTest, TheInstallationKeepsItsValuesAndTakesWhatItLacksOnce) {
  // The other installation's database: two options, a tag label, a header
  // field's name and a view mode without its identifier.
  {
    std::unique_ptr<TConfigDB> archived = CreateConfigDB(Path("ARCHIVE.EDB"));
    archived->EnsureMiscOptions();
    archived->EnsureDefaultRFCHeaders();
    archived->MiscOptions()->SetExtendDelay(true);
    archived->MiscOptions()->SetPrevFolderEditTab(3);
    archived->MiscOptions()->SaveChanges();
    TTagLabel label;
    label.SetName(u"Archived");
    archived->SetTagLabel(u"Archived", &label);
    TRFCHeader *from = archived->FindRFCHeader("From");
    ASSERT_NE(from, nullptr);
    from->SetWStr(TRFCHeader::rhDisplayName, u"Archived sender");
    from->SaveChanges();
    // A view mode that never got its identifier: no key tells whether this installation has it.
    TViewMode unnamed;
    archived->UpdateItem(&unnamed);
  }
  // This installation set one of the options and the header's name itself.
  TConfigDB *db = GetConfigDB();
  db->MiscOptions()->SetPrevFolderEditTab(1);
  db->MiscOptions()->SaveChanges();
  TTagLabel own;
  own.SetName(u"Own");
  db->SetTagLabel(u"Own", &own);
  TRFCHeader *from = db->FindRFCHeader("From");
  from->SetWStr(TRFCHeader::rhDisplayName, u"My sender");
  from->SaveChanges();

  const TConfigDBMergeResult first = MergeConfigDBFileKeepingOwn(Path("ARCHIVE.EDB"));
  EXPECT_TRUE(first.Read);
  EXPECT_EQ(first.Added, 1);  // the tag label
  const std::map<std::uint32_t, int> kinds = CountKinds(*db);
  // A second merge finds everything there and doubles nothing.
  const TConfigDBMergeResult second = MergeConfigDBFileKeepingOwn(Path("ARCHIVE.EDB"));
  EXPECT_TRUE(second.Read);
  EXPECT_EQ(second.Added, 0);
  EXPECT_EQ(second.Completed, 0);
  EXPECT_EQ(CountKinds(*db), kinds);

  // What the file holds after the merge, read anew.
  FreeConfigDB();
  db = GetConfigDB();
  EXPECT_TRUE(db->MiscOptions()->ExtendDelay());           // missing here: it came back
  EXPECT_EQ(db->MiscOptions()->PrevFolderEditTab(), 1);     // set here: it kept its value
  EXPECT_NE(db->GetTagLabel(u"Archived"), nullptr);
  EXPECT_NE(db->GetTagLabel(u"Own"), nullptr);
  EXPECT_EQ(db->FindRFCHeader("From")->GetWStr(TRFCHeader::rhDisplayName), u"My sender");
  EXPECT_EQ(CountKinds(*db), kinds);
}

TEST_F(ConfigDBMergeTest, AFileThatIsNoDatabaseIsToldAndChangesNothing) {
  TConfigDB *db = GetConfigDB();
  const std::map<std::uint32_t, int> kinds = CountKinds(*db);
  test_files::WriteFile(fDir + "/ARCHIVE.EDB", std::string(4096, '\x5A'));
  const TConfigDBMergeResult r = MergeConfigDBFileKeepingOwn(Path("ARCHIVE.EDB"));
  EXPECT_FALSE(r.Read);
  EXPECT_EQ(r.Added + r.Completed, 0);
  EXPECT_EQ(CountKinds(*db), kinds);
}
