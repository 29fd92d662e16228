/*
 * Checks the configuration items both in memory and through the store file. The fixture tests
 * fetch the shared database with GetConfigDB, change items, and then load the file again through
 * Reopen or FreeConfigDB, so an assertion made afterwards concerns what was written and not what
 * an object still holds. Typed accessors are often set against the raw numbered values behind
 * them, which pins down ids, defaults and stored forms. Tests that replace a service callback
 * change state shared with later tests and have to put it back.
 */
#include "config/config_db_items.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config_db_services.h"
#include "config/config_items_test_support.h"
#include "foundation/neighbour_services.h"
#include "foundation/exceptions.h"

namespace {

// Reads in binary mode so that comparisons see the exact bytes. A file that can't be opened gives
// an empty string, because iteration over the failed stream ends at once.
std::string FileBytes(const std::u16string &Name) {
  std::ifstream in(Utf16ToUtf8(Name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using MiscOptionsTest = ConfigItemsTest;

TEST_F(MiscOptionsTest, ReadingADefaultStoresIt) {
  TMiscOptions *m = GetConfigDB()->MiscOptions();
  ASSERT_NE(m, nullptr);
  // This has to come before the first BackUpInterval call, since that read itself creates the
  // value.
  EXPECT_FALSE(m->HasIndex(TMiscOptions::moBackUpInterval));
  EXPECT_EQ(m->BackUpInterval(), 4);
  EXPECT_TRUE(m->HasIndex(TMiscOptions::moBackUpInterval));
  EXPECT_EQ(m->GetInt(TMiscOptions::moBackUpInterval), 4);
  EXPECT_TRUE(m->Modified());
  EXPECT_EQ(m->BackupAccounts(), u"all");
  EXPECT_EQ(m->BackupABs(), u"all");
  EXPECT_EQ(m->PrevFolderEditTab(), -1);
  EXPECT_TRUE(m->BackUpAccountProp());
  EXPECT_FALSE(m->BackUpAttach());
  EXPECT_EQ(m->BackUpStart(), u"20020823T130000Z");
  // Reading a default changes the item in memory only; without this save the reopened database
  // would not hold the values.
  m->SaveChanges();
  std::unique_ptr<TConfigDB> disk = Reopen();
  // The raw GetInt is used on purpose: BackUpInterval would supply 4 again and hide a value that
  // never reached the file.
  EXPECT_EQ(disk->MiscOptions()->GetInt(TMiscOptions::moBackUpInterval), 4);
  EXPECT_EQ(disk->MiscOptions()->GetWStr(TMiscOptions::moBackupAccounts), u"all");
}

TEST_F(MiscOptionsTest, DialogChoiceSavesTheFileOnlyWhenItChanges) {
  TMiscOptions *m = GetConfigDB()->MiscOptions();
  // The read stores the default -1, so the later call with -1 meets a value already held and must
  // leave the file alone.
  m->PrevFolderEditTab();
  m->SaveChanges();
  const std::string before = FileBytes(DBFile());
  m->SetPrevFolderEditTab(-1);
  EXPECT_EQ(FileBytes(DBFile()), before);
  // No SaveChanges follows, because this setter writes the file itself when the value changes.
  m->SetPrevFolderEditTab(3);
  EXPECT_NE(FileBytes(DBFile()), before);
  EXPECT_EQ(Reopen()->MiscOptions()->GetInt(TMiscOptions::moPrevFolderEditTab), 3);
}

TEST_F(MiscOptionsTest, BackupFileInTheWorkingDirectoryIsStoredWithItsMacro) {
  TMiscOptions *m = GetConfigDB()->MiscOptions();
  const std::u16string work = GetDefaultMailDir();
  EXPECT_EQ(m->BackUpFileName(), work + u"autobackup.plk");
  // The read above has stored the default, and the raw value shows the form kept: the working
  // directory is replaced by its macro, while the getter returns the expanded path.
  EXPECT_EQ(m->GetWStr(TMiscOptions::moBackUpFileName), u"%WDIR%/autobackup.plk");
  m->SetBackUpFileName(work + u"saved/weekly.plk");
  EXPECT_EQ(m->GetWStr(TMiscOptions::moBackUpFileName), u"%WDIR%/saved/weekly.plk");
  m->SaveChanges();
  std::unique_ptr<TConfigDB> disk = Reopen();
  EXPECT_EQ(disk->MiscOptions()->BackUpFileName(), work + u"saved/weekly.plk");
  // A path outside every known folder is kept as it is.
  m->SetBackUpFileNameUpdate(u"/srv/backups/next.plk");
  EXPECT_EQ(m->BackUpFileNameUpdate(), u"/srv/backups/next.plk");
}

TEST_F(MiscOptionsTest, BackupPasswordLengthIsCheckedBeforeAnythingIsStored) {
  TMiscOptions *m = GetConfigDB()->MiscOptions();
  // One byte per character in UTF-8, so this is exactly the longest password accepted.
  const std::u16string fits(250, u'p');
  m->SetBackupPassword(fits);
  const std::string scrambled = m->GetAStr(TMiscOptions::moBackupPassword);
  EXPECT_FALSE(scrambled.empty());
  EXPECT_EQ(scrambled.find(Utf16ToUtf8(fits)), std::string::npos) << "stored in the clear";
  // A try block instead of EXPECT_THROW, because the message is checked too; ADD_FAILURE reports
  // the case where nothing is thrown.
  try {
    m->SetBackupPassword(std::u16string(251, u'q'));
    ADD_FAILURE() << "a 251-byte password was accepted";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"Passwords longer than 250 bytes are not accepted (you have supplied 251 bytes)");
  }
  // The refused password must leave the earlier one in place, so the length check has to precede
  // the store.
  EXPECT_EQ(m->GetAStr(TMiscOptions::moBackupPassword), scrambled);
  // Two-byte characters count by their UTF-8 bytes: 126 of them are 252 bytes.
  EXPECT_THROW(m->SetBackupPassword(std::u16string(126, u'\u00e9')), Exception);
  m->SaveChanges();
  EXPECT_EQ(Reopen()->MiscOptions()->BackupPassword(), fits);
  // The scrambled form never lies in the file as it is: the store is encrypted.
  EXPECT_EQ(FileBytes(DBFile()).find(scrambled), std::string::npos);
}

TEST(ViewerProfile, CharsetListIsMatchedByWholeNamesWithoutRegardToCase) {
  TMsgViewerProfile p;
  p.SetCharsets("koi8-r, windows-1251");
  struct TCase {
    const char *Charset;
    bool Listed;
  };
  // The refused entries are the near misses: a prefix of a listed name, the empty name, and the
  // whole list text passed as if it were one name.
  const TCase cases[] = {{"KOI8-R", true}, {"koi8-r", true}, {"Windows-1251", true}, {"WINDOWS-1251", true},
                         {"koi8", false},  {"windows", false}, {"", false},         {"koi8-r, windows-1251", false}};
  for (const TCase &k : cases) EXPECT_EQ(p.OKCharset(k.Charset), k.Listed) << k.Charset;
  // OKCharset has already run on the first list, so anything remembered from it must be dropped
  // when the list is replaced.
  p.SetCharsets("utf-8;iso-8859-1");
  EXPECT_FALSE(p.OKCharset("koi8-r")) << "the old list is dropped";
  EXPECT_TRUE(p.OKCharset("ISO-8859-1"));
  TMsgViewerProfile none;
  EXPECT_FALSE(none.OKCharset("utf-8"));
}

TEST(ViewerProfile, NewProfileHasTwelveEmptyFontsAndAssignBringsTheOthersFonts) {
  TMsgViewerProfile a;
  // Loads the empty fonts into the profile before Assign. As fonts are read from the values once,
  // the final loop passes only if Assign makes them be read anew.
  const TMsgViewerSettings empty = a.ViewSettings();
  for (const TFontDesc &f : empty.Fonts) EXPECT_EQ(f, TFontDesc());

  TMsgViewerProfile b;
  TMsgViewerSettings fonts;
  // Gives each slot its own content, so a swapped or skipped font shows up. Slot 9 gets "Font 9",
  // size 17, colour 0x102039 and style 1; the remainder by 8 runs through every combination of the
  // three style bits.
  for (int i = 0; i < kViewerFontCount; ++i)
    fonts.Fonts[i] = {u"Font " + Utf8ToUtf16(std::to_string(i)), 8 + i, 0x102030u + static_cast<std::uint32_t>(i),
                      static_cast<std::uint32_t>(i % 8)};
  b.SetViewSettings(fonts);
  a.Assign(&b);
  const TMsgViewerSettings got = a.ViewSettings();
  for (int i = 0; i < kViewerFontCount; ++i) EXPECT_EQ(got.Fonts[i], fonts.Fonts[i]) << i;
}

using ViewerProfileStoreTest = ConfigItemsTest;

TEST_F(ViewerProfileStoreTest, FontsSurviveTheFile) {
  TMsgViewerProfile p;
  p.SetNameW(u"Cyrillic");
  p.SetCharsets("koi8-r windows-1251");
  TMsgViewerSettings fonts;
  // Only the first and last slots are filled; the closing loop also proves that the ten between
  // them come back empty.
  fonts.Fonts[0] = {u"Sans", 10, 0x00FF00u, fsBold | fsItalic};
  fonts.Fonts[11] = {u"Mono", 9, 0x0000FFu, fsUnderline};
  p.SetViewSettings(fonts);
  p.StoredID = 0;
  // Reopen follows directly, so UpdateItem is expected to have written the item to the file by
  // itself.
  GetConfigDB()->UpdateItem(&p);
  std::unique_ptr<TConfigDB> disk = Reopen();
  ASSERT_EQ(disk->ViewProfileCount(), 1);
  TMsgViewerProfile *q = disk->GetViewProfile(0);
  EXPECT_EQ(q->NameW(), u"Cyrillic");
  EXPECT_TRUE(q->OKCharset("Windows-1251"));
  const TMsgViewerSettings got = q->ViewSettings();
  for (int i = 0; i < kViewerFontCount; ++i) EXPECT_EQ(got.Fonts[i], fonts.Fonts[i]) << i;
}

using TagItemsTest = ConfigItemsTest;

TEST_F(TagItemsTest, NewTagLabelAndTagColoursHoldTheirDefaultsOnly) {
  TTagLabel label;
  label.SetName(u"Urgent");
  GetConfigDB()->SetTagLabel(u"Urgent", &label);
  // The result is not needed: the call alone has to create the colours item with its defaults and
  // store it, as the reopened database is asked for it below.
  GetConfigDB()->TagColors();
  std::unique_ptr<TConfigDB> disk = Reopen();

  // Looked up in lower case although stored as "Urgent", because tag names compare without regard
  // to case.
  TTagLabel *l = disk->GetTagLabel(u"urgent");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(l->Color()), 0x20000000u);
  EXPECT_EQ(l->FontColor(), 0x20000000u);
  EXPECT_EQ(l->FontName(), u"");
  EXPECT_EQ(l->FontSize(), 0);
  EXPECT_EQ(l->BlendRate(), 0);
  EXPECT_EQ(l->TagType(), ttKeyword);
  EXPECT_FALSE(l->UseColumn() || l->ChangeFont() || l->ResetFontStyle() || l->FontItalic() || l->FontBold() ||
               l->FontUnderline() || l->FontStrikeout());

  TConfigTagColors *c = disk->TagColors();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetInt(TConfigTagColors::tcPrimaryColor), 0xF0CAA6);
  EXPECT_EQ(c->GetInt(TConfigTagColors::tcSecondaryColor), 0xC0DCC0);
  EXPECT_EQ(c->GetInt(TConfigTagColors::tcPrimaryTextColor), 0xFFFFFF);
  // The 0 checked next could also be the reading of a missing value, so presence is tested
  // separately.
  EXPECT_TRUE(c->HasIndex(TConfigTagColors::tcSecondaryTextColor));
  EXPECT_EQ(c->GetInt(TConfigTagColors::tcSecondaryTextColor), 0);
  // Relies on the ids from tcFontName to tcUseFont being consecutive, 5104 to 5107. None of them
  // may be stored for a new item.
  for (std::int32_t id = TConfigTagColors::tcFontName; id <= TConfigTagColors::tcUseFont; ++id)
    EXPECT_FALSE(c->HasIndex(id)) << id;
}

TEST_F(TagItemsTest, TagTypeIsStoredAsItsOrdinal) {
  TTagLabel label;
  label.SetTagType(ttMultiListValues);
  EXPECT_EQ(label.GetInt(TTagLabel::tlTagType), 8);
  // Writes past the typed setter to get a number outside the enumeration, whose last ordinal is 8.
  label.SetInt(TTagLabel::tlTagType, 42);
  EXPECT_EQ(label.TagType(), ttKeyword);
}

// ---- tabs of the older form ----

class OldTabsTest : public ConfigItemsTest {
protected:
  // The callbacks are global, and a test's lambda may refer to its local variables, which are gone
  // by now. They are therefore reset before the base class tears down the rest.
  void TearDown() override {
    ConfigDBNeighbours() = TConfigDBNeighbours();
    ConfigItemsTest::TearDown();
  }
};

TEST_F(OldTabsTest, StatusTabsBecomeFilterTabsOfTheChosenStatus) {
  struct TCase {
    int Status;
    bool Positive;
    const char16_t *Name;
    std::int32_t Value;
  };
  // Status and polarity together choose the name and the one value id set for it: 245092 with
  // false gives "Unflagged" and value 242.
  const TCase cases[] = {{245091, true, u"Unread", 221},       {245091, false, u"Read", 229},
                         {245092, true, u"Flagged", 222},      {245092, false, u"Unflagged", 242},
                         {245093, true, u"Attachments", 226},  {245093, false, u"W/o Attachments", 243},
                         {245094, true, u"Parked", 225},       {245094, false, u"Unparked", 244}};
  for (const TCase &k : cases) {
    SCOPED_TRACE(Utf16ToUtf8(k.Name));
    TOldMLTab old;
    old.SetInt(202, 7);
    old.SetInt(209, k.Status);
    old.SetBool(210, k.Positive);
    std::unique_ptr<TMessageListTab> tab = old.ConvertToNew();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->NameW(), k.Name);
    EXPECT_TRUE(tab->GetBool(220));
    EXPECT_TRUE(tab->GetBool(k.Value));
    EXPECT_TRUE(tab->GetBool(230));
    EXPECT_TRUE(tab->GetBool(231));
  }
  TOldMLTab unknown;
  unknown.SetInt(202, 7);
  // Kind 7 is right but the status is in no row of the table, so there is nothing to convert to.
  unknown.SetInt(209, 245099);
  EXPECT_EQ(unknown.ConvertToNew(), nullptr);
  TOldMLTab otherKind;
  otherKind.SetInt(202, 3);
  EXPECT_EQ(otherKind.ConvertToNew(), nullptr);
}

TEST_F(OldTabsTest, FolderTabIsConvertedOnlyWhileItsFolderExists) {
  std::int64_t asked1 = 0, asked2 = 0;
  // Stands in for the folder lookup: only first id 11 exists, and an empty text means the folder
  // is gone. The recorded arguments show that value 212 is passed first and 213 second.
  ConfigDBNeighbours().FolderIDText = [&](std::int64_t A, std::int64_t B) {
    asked1 = A;
    asked2 = B;
    return A == 11 ? std::u16string(u"B:16:\\\\Main\\Inbox") : std::u16string();
  };
  TOldMLTab old;
  old.SetInt(202, 9);
  old.SetWStr(218, u"My inbox");
  old.SetInt64(212, 11);
  old.SetInt64(213, 22);
  std::unique_ptr<TMessageListTab> tab = old.ConvertToNew();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(asked1, 11);
  EXPECT_EQ(asked2, 22);
  EXPECT_EQ(tab->NameW(), u"My inbox");
  EXPECT_EQ(tab->GetInt(235), 3);
  EXPECT_EQ(tab->GetWStr(236), u"B:16:\\\\Main\\Inbox");

  // Only the folder id differs from the tab converted above, so the refusal can come from nothing
  // else.
  old.SetInt64(212, 12);  // a folder that is gone
  EXPECT_EQ(old.ConvertToNew(), nullptr);
  // Folder 11 exists here; the missing name, value 218, is what prevents the conversion.
  TOldMLTab unnamed;
  unnamed.SetInt(202, 9);
  unnamed.SetInt64(212, 11);
  EXPECT_EQ(unnamed.ConvertToNew(), nullptr);
}

TEST_F(OldTabsTest, DatabaseConvertsWhatItCanOnceAndSkipsTheRest) {
  {
    TConfigDB *db = GetConfigDB();
    ASSERT_GT(db->ViewModeCount(), 0);
    TViewMode *vm = db->GetViewMode(0);
    // Copied as a string, since the database and its view modes do not outlive FreeConfigDB below.
    const std::string vmID = vm->UniqueID();
    TOldMLTab view, gone, status;
    view.SetInt(202, 6);
    view.SetAStr(208, vmID);
    gone.SetInt(202, 9);
    gone.SetWStr(218, u"Lost");
    gone.SetInt64(212, 5);
    status.SetInt(202, 7);
    status.SetInt(209, 245092);
    status.SetBool(210, false);
    for (TOldMLTab *t : {&view, &gone, &status}) {
      t->StoredID = 0;
      db->UpdateItem(t);
    }
    // Drops the loaded database so that the next GetConfigDB reads the file with the three old
    // tabs in it and converts them.
    FreeConfigDB();
  }
  const std::u16string vmName = GetConfigDB()->GetViewMode(0)->Name();
  TConfigDB *db = GetConfigDB();
  // Three old tabs went in; the one for folder 5 has no folder behind it and is skipped.
  ASSERT_EQ(db->MsgListTabCount(), 2);
  std::vector<std::u16string> names;
  for (int i = 0; i < db->MsgListTabCount(); ++i) names.push_back(db->GetMLTab(i)->NameW());
  // Searched by name, so the test does not depend on the order of the converted tabs.
  EXPECT_NE(std::find(names.begin(), names.end(), u"Unflagged"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), vmName), names.end());
  // The conversion is recorded: a restart converts nothing again.
  FreeConfigDB();
  EXPECT_EQ(GetConfigDB()->MsgListTabCount(), 2);
}

// ---- view modes -------------------------------------------------------------------------

std::vector<int> ColumnIDs(TViewModeThreading *T) {
  std::vector<int> r;
  // GetColumn moves the threading's single cursor and returns it, so the id must be taken before
  // the next call; collected pointers would all show the last column.
  for (int c = 0; c < T->ColCount(); ++c) r.push_back(T->GetColumn(c)->Idx());
  return r;
}

TEST(ViewMode, ANewModeShowsTheDefaultsOfNoGrouping) {
  TViewMode vm;
  EXPECT_EQ(vm.ThreadBy(), 0);
  TViewModeThreading *t = vm.CurThreading();
  EXPECT_EQ(t->ColCount(), 10);
  EXPECT_EQ(t->SortBy(), 6);
  EXPECT_EQ(ColumnIDs(t), (std::vector<int>{1, 7, 8, 14, 2, 3, 4, 6, 5, 9}));
  // Position 7 counts from 0 and holds column id 6, which is also the default sort column.
  TViewModeColumn *c = t->GetColumn(7);
  EXPECT_EQ(c->Width(), 80);
  EXPECT_EQ(c->RType(), 3);
  EXPECT_EQ(vm.GetThreading(1)->SortBy(), 4);
  EXPECT_EQ(vm.GetThreading(1)->ColCount(), 11);
  // A stored thread-by mode beyond the ten reads as none.
  vm.SetThreadBy(200);
  EXPECT_EQ(vm.ThreadBy(), 0);
  EXPECT_EQ(vm.CurThreading(), vm.GetThreading(0));
}

TEST(ViewMode, StoredCountsAreBoundedToWhatTheValuesHold) {
  TViewMode vm;
  TViewModeThreading *t = vm.GetThreading(2);
  // The base of thread-by mode 2 is 1000 + 1000 * 2 = 3000, so this puts an impossible count into
  // value 3002.
  vm.SetInt(t->GetBase() + 2, 5000);
  EXPECT_EQ(t->ColCount(), TViewModeThreading::kMaxColumns);
  // The last column's values lie below the single-column flag.
  EXPECT_LT(t->GetColumn(1000)->ColIdx() * 6 + 8, 220);
  // A huge stored count without any sort entries must read as 0; it becomes 2 once two entries
  // exist.
  vm.SetInt(t->GetBase() + 499, 1 << 30);
  EXPECT_EQ(t->SortColumnCount(), 0);
  t->SetSortColumn(0, -4);
  t->SetSortColumn(1, 6);
  EXPECT_EQ(t->SortColumnCount(), 2);
  EXPECT_EQ(t->GetSortColumn(1), 6);
  EXPECT_EQ(t->GetSortColumn(-1), 0);
}

TEST(ViewMode, NamesAndUniqueIDs) {
  TViewMode generic;
  // The id has to be set before SetName, because it is what makes the mode generic and its name
  // fixed.
  generic.SetAStr(TViewMode::vmUniqueID, "-1");
  generic.SetName(u"Mine");
  EXPECT_EQ(generic.Name(), u"<Generic View Mode>");
  EXPECT_EQ(generic.UniqueID(), "-1");

  TViewMode vm;
  vm.SetName(u"Work");
  const std::string id = vm.StoredUniqueID();
  // Requires at least one digit after the name; all_of below would also accept an empty range.
  ASSERT_GT(id.size(), 4u);
  EXPECT_EQ(id.substr(0, 4), "Work");
  EXPECT_TRUE(std::all_of(id.begin() + 4, id.end(), [](char c) { return c >= '0' && c <= '9'; }));
  vm.SetName(u"Private");
  EXPECT_EQ(vm.Name(), u"Private");
  EXPECT_EQ(vm.UniqueID(), id);
  // An id held as wide text keeps its value through a rename.
  TViewMode wide;
  // The id is put in as wide text although it is read as a narrow string; the rename must convert
  // it and not take it for missing and make a new one.
  wide.SetWStr(TViewMode::vmUniqueID, u"Kept42");
  wide.SetName(u"Renamed");
  EXPECT_EQ(wide.GetType(TViewMode::vmUniqueID), dvtAnsiString);
  EXPECT_EQ(wide.UniqueID(), "Kept42");

  // A built-in mode is named by its interface text, in English while the
  // interface has none.
  TViewMode builtIn;
  builtIn.SetWStr(TViewMode::vmNameKey, u"vmDefToday");
  builtIn.SetWStr(TViewMode::vmName, u"stored");
  EXPECT_EQ(builtIn.Name(), u"Today");
  // The callback is shared by the whole program, so it is kept here and put back at the end of the
  // test.
  auto saved = InterfaceServices().GetNamedUIString;
  InterfaceServices().GetNamedUIString = [](const std::u16string &K) {
    return K == u"vmDefToday" ? std::u16string(u"Heute") : std::u16string();
  };
  EXPECT_EQ(builtIn.Name(), u"Heute");
  InterfaceServices().GetNamedUIString = saved;
}

TEST(ViewMode, ComparisonsOfTheStoreAndTheLists) {
  TViewMode generic, a, b, none;
  generic.SetAStr(TViewMode::vmUniqueID, "-1");
  a.SetName(u"alpha");
  b.SetName(u"Beta");
  TViewMode a2;  // another copy of a, named in capitals
  a2.SetAStr(TViewMode::vmUniqueID, a.UniqueID());
  a2.SetWStr(TViewMode::vmName, u"ALPHA");
  // Equality goes by unique id and order by display name, so they can differ: nil equals a mode
  // without an id yet still sorts after it. The copy of "alpha" named "ALPHA" has the same id and
  // ties in order, as case is ignored.
  struct {
    TViewMode *A, *B;
    bool Equal;
    int Order;
  } cases[] = {
      {nullptr, nullptr, true, 0}, {&a, &a, true, 0},        {nullptr, &none, true, 1}, {nullptr, &a, false, 1},
      {&a, nullptr, false, -1},    {&generic, &a, false, -1}, {&b, &generic, false, 1},  {&a, &b, false, -1},
      {&b, &a, false, 1},          {&a, &a2, true, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ViewModesEqual(c.A, c.B), c.Equal) << (c.A ? Utf16ToUtf8(c.A->Name()) : "nil");
    EXPECT_EQ(CompareViewModes(c.A, c.B), c.Order) << (c.A ? Utf16ToUtf8(c.A->Name()) : "nil");
  }
}

TEST(ViewMode, AssignDataKeepsWhatTheModeIsAndSortingReachesEveryThreading) {
  TViewMode src;
  src.SetName(u"Source");
  src.SetThreadBy(3);
  src.SetGroupDate(true);
  // Were this key copied by AssignData, the target would be called "Today"; the name check below
  // would catch it.
  src.SetWStr(TViewMode::vmNameKey, u"vmDefToday");
  TViewMode vm;
  vm.SetName(u"Target");
  vm.SetInt(TViewMode::vmViewTag, 5);
  const std::string id = vm.UniqueID();
  vm.AssignData(&src);
  EXPECT_EQ(vm.ThreadBy(), 3);
  EXPECT_TRUE(vm.GroupDate());
  EXPECT_EQ(vm.UniqueID(), id);
  EXPECT_EQ(vm.Name(), u"Target");
  EXPECT_EQ(vm.GetInt(TViewMode::vmViewTag), 5);

  vm.SetAllSorting(-5, true);
  // Covers all ten set-ups although the current one is 3, so set-ups never opened before must have
  // received the sort column too.
  for (int t = 0; t < TViewMode::kThreadingCount; ++t) {
    EXPECT_EQ(vm.GetThreading(t)->SortBy(), -5);
    EXPECT_EQ(vm.GetThreading(t)->SortColumnCount(), 1);
    EXPECT_EQ(vm.GetThreading(t)->GetSortColumn(0), -5);
  }
  // Only a stored, named mode that no view tag 2 or 4 keeps is the user's own.
  EXPECT_FALSE(vm.IsCustom());
}

TEST_F(MiscOptionsTest, StoredViewModesAreCustomUnlessATagKeepsThem) {
  TConfigDB *db = GetConfigDB();
  std::unique_ptr<TViewMode> vm = db->GetNewViewMode();
  vm->SetName(u"Reading");
  // The checks go to the item UpdateItem returns, the one the database keeps, and not to the mode
  // passed in.
  auto *stored = static_cast<TViewMode *>(db->UpdateItem(vm.get()));
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->IsCustom());
  // Nothing but the view tag changes, so the tag alone turns a custom mode into one that is not.
  stored->SetInt(TViewMode::vmViewTag, 4);
  EXPECT_FALSE(stored->IsCustom());
}

}  // namespace
