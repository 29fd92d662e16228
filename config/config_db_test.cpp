/*
 * Exercises the configuration database against encrypted files in a temporary directory, and its
 * item classes on their own. The fixture first sets the store key, the file name and the hooks.
 * The first GetConfigDB call then opens that file or fills a new one, and FreeConfigDB closes it.
 * Most fixture tests change items, close the database and open it again, so that the second half
 * checks what the file holds and not what memory kept. Item pointers belong to the open database
 * and have to be fetched again after each FreeConfigDB. Hooks, key, file name and the registry of
 * security checkers are process-wide, so the tests put them back.
 */
#include "config/config_db.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "config/config_db_services.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// An item of a kind the configuration database does not know.
class TForeignItem : public TStoredConfigItem {
public:
  const char *ClassName() const override { return "TForeignItem"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TForeignItem>(); }
  // This word has to stay one for which NewConfigItem returns null, and has to match the test in
  // TForeignStore::NewItem. Otherwise UnknownTypeWordsAreSkipped would no longer meet an unknown
  // kind.
  std::uint32_t GetClassID() const override { return 0x3000; }
};

// Counts the stored items of each class identifier in a freshly loaded database.
std::map<std::uint32_t, int> CountKinds(const std::u16string &File) {
  // Opens a second database on the same file, so the counts show what was written even while the
  // process's own database is open with other contents. A kind without items has no entry, and
  // indexing the returned map with it gives 0.
  std::unique_ptr<TConfigDB> db = CreateConfigDB(File);
  std::map<std::uint32_t, int> kinds;
  for (int i = 0; i < db->StoredItemCount(); ++i)
    if (auto *item = dynamic_cast<TStoredConfigItem *>(db->GetStoredItem(i))) ++kinds[item->GetClassID()];
  return kinds;
}

// Gives each test its own directory and so its own new CONFIG.EDB, because the test framework
// builds a new fixture object for every test. The database is not opened here: a test may first
// write an older or foreign file under the same name.
class ConfigDBTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    // The key and the file name have to be in place before a test first calls GetConfigDB, which
    // takes no arguments and opens the store with what is set here. The key length is passed as
    // 16, the characters of the literal without its terminator.
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    SetConfigDBFileNameForTest(Path("CONFIG.EDB"));
    // Stands in for the sorting office and spells out its two arguments, so a test can read from a
    // stored filter what the database asked for. It must be set before the default view modes are
    // made, since their filter text comes from it.
    ConfigDBNeighbours().TimeIntervalFilterText = [](int DateType, int Interval) {
      return u"interval " + Utf8ToUtf16(std::to_string(DateType) + "/" + std::to_string(Interval));
    };
  }
  void TearDown() override {
    // Closing comes first because it can still write waiting changes, and for that it needs the
    // file name and the key that are cleared below.
    FreeConfigDB();
    SetFileFaultHook(nullptr);
    SetDCSWriteFailureReport(nullptr);
    SetConfigDBFileNameForTest(u"");
    // A newly constructed value carries the neutral default functions, so the assignment takes out
    // every hook a test has set.
    ConfigDBNeighbours() = TConfigDBNeighbours();
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  std::u16string Path(const std::string &Name) { return Utf8ToUtf16(fDir + "/" + Name); }

  TTempDir fTemp{"configdb"};
  std::string fDir;
};

TEST_F(ConfigDBTest, NewWorkingDirectoryGetsTheDefaultItemsOnce) {
  TConfigDB *db = GetConfigDB();
  ASSERT_EQ(db->RFCHeaderCount(), 17);
  // Display order: the position, which is the built-in kind for the defaults.
  EXPECT_EQ(db->GetHeader(0)->Name(), "From");
  EXPECT_EQ(db->GetHeader(16)->Name(), "X-RSS-Item-Link");
  // Index 17 is one past the last of the 17 headers; an index out of range answers null.
  EXPECT_EQ(db->GetHeader(17), nullptr);
  // Header names are looked up without regard to case: the stored name is "Subject".
  TRFCHeader *subject = db->FindRFCHeader("SUBJECT");
  ASSERT_NE(subject, nullptr);
  EXPECT_FALSE(subject->GetBool(TRFCHeader::rhDecode));
  EXPECT_TRUE(subject->GetBool(TRFCHeader::rhPickList));
  // The colon is added by GetDisplayNameW. In the tests below the stored display name "Sender
  // name" likewise comes back as "Sender name:".
  EXPECT_EQ(subject->GetDisplayNameW(), u"Subject:");
  EXPECT_EQ(db->FindRFCHeader("References")->GetDisplayNameW(), u"Follow up:");
  EXPECT_EQ(db->FindRFCHeader("Date")->GetDisplayNameW(), u"Created:");
  // Spaces around the name and the case of its letters do not count.
  EXPECT_TRUE(IsRFCHeaderFlagSet("  return-PATH "));
  EXPECT_FALSE(IsRFCHeaderFlagSet("Organization"));
  EXPECT_FALSE(IsRFCHeaderFlagSet("X-Unknown"));

  ASSERT_EQ(db->ViewModeCount(), 5);
  ASSERT_NE(db->DefViewMode(), nullptr);
  EXPECT_EQ(db->DefViewMode()->StoredUniqueID(), "-1");
  EXPECT_EQ(db->DefViewMode()->Name(), u"<Generic View Mode>");
  EXPECT_EQ(db->DefViewMode()->ColCount(0), 10);
  EXPECT_EQ(db->DefViewMode()->SortBy(1), 4);
  // Indexes the modes by their built-in name key, as their position in the list is not what is
  // tested. A map size of 5 for 5 modes shows that no two share a key.
  std::map<std::string, TViewMode *> byKey;
  for (int i = 0; i < db->ViewModeCount(); ++i) byKey[db->GetViewMode(i)->GetAStr(TViewMode::vmNameKey)] = db->GetViewMode(i);
  ASSERT_EQ(byKey.size(), 5u);
  TViewMode *threaded = byKey["vmDefThreadedView"];
  EXPECT_EQ(threaded->ThreadBy(), 1);
  EXPECT_EQ(threaded->SortBy(1), 5);
  EXPECT_FALSE(threaded->UseFilter());
  EXPECT_FALSE(threaded->StoredUniqueID().empty());
  // The texts come from the hook set in SetUp. "interval 0/1", for example, means DateType 0
  // (vfdCreated) and IntervalType 1 (yesterday).
  const std::pair<const char *, const char16_t *> filters[] = {
      {"vmDefToday", u"interval 0/0"}, {"vmDefYesterday", u"interval 0/1"}, {"vmDefThisweek", u"interval 0/2"}};
  for (const auto &[key, text] : filters) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(byKey[key]->UseFilter());
    EXPECT_EQ(byKey[key]->FilterText(), text);
  }
  ASSERT_NE(db->Confirmations(), nullptr);
  ASSERT_NE(db->MiscOptions(), nullptr);
  // An item gets its StoredID when it is written; until then it has DCS_NO_ID. A real identifier
  // here shows that the default item has reached the file.
  EXPECT_NE(db->Confirmations()->StoredID, DCS_NO_ID);

  // The whole maps are compared, so an item of any further kind in the file fails the test just as
  // a wrong count does.
  const std::map<std::uint32_t, int> expected = {{0x0200, 17}, {0x1400, 5}, {0x2000, 1}, {0x2100, 1}};
  EXPECT_EQ(CountKinds(Path("CONFIG.EDB")), expected);

  // A second process over the same working directory adds nothing.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child inherits the parent's open database through fork, so it drops that one first and
  // reads the file anew. It answers through its exit status, and _exit keeps it from running
  // destructors or the remaining tests a second time.
  if (child == 0) {
    FreeConfigDB();
    TConfigDB *again = GetConfigDB();
    _exit(again->RFCHeaderCount() == 17 && again->ViewModeCount() == 5 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(CountKinds(Path("CONFIG.EDB")), expected);
  // And so does the next start of this one.
  FreeConfigDB();
  EXPECT_EQ(GetConfigDB()->ViewModeCount(), 5);
  EXPECT_EQ(CountKinds(Path("CONFIG.EDB")), expected);
}

TEST_F(ConfigDBTest, ChangedHeaderKeepsItsValuesButDecodeFlagIsSetAgain) {
  TConfigDB *db = GetConfigDB();
  TRFCHeader *from = db->FindRFCHeader("From");
  from->SetWStr(TRFCHeader::rhDisplayName, u"Sender name");
  from->SetBool(TRFCHeader::rhUserMade, true);
  // Position 40 lies behind those of all default headers, so "From" moves from index 0 to index
  // 16, the last of 17.
  from->SetInt(TRFCHeader::rhPosition, 40);
  from->SetBool(TRFCHeader::rhDecode, false);
  from->SaveChanges();
  EXPECT_EQ(db->GetHeader(16), from);  // a rewrite sorts the list again
  FreeConfigDB();

  db = GetConfigDB();
  from = db->FindRFCHeader("from");
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(from->GetDisplayNameW(), u"Sender name:");
  EXPECT_EQ(db->GetHeader(16), from);  // position 40 sorts last
  // The flag was saved as false above, yet it is true after opening: for this built-in header it
  // is set again on load, while display name and position stay as changed.
  EXPECT_TRUE(from->GetBool(TRFCHeader::rhDecode));
  EXPECT_EQ(db->RFCHeaderCount(), 17);
}

// The configuration database's file refuses every write (a full disk) while
// a field is changed and two items are added: each change is told, stays in
// the open database, and reaches the file with the first change after room
// returns.
TEST_F(ConfigDBTest, ChangesOnAFullDiskAreToldKeptAndWrittenWhenRoomReturns) {
  TConfigDB *db = GetConfigDB();
  std::vector<TDCSWriteFailure> told;
  SetDCSWriteFailureReport([&](const TDCSWriteFailure &F) { told.push_back(F); });
  const std::u16string file = Path("CONFIG.EDB");
  bool full = true;
  // Only writes to this one file fail, so the log and other files work as usual. The hook refers
  // to the local flag, which lets the test fill and empty the disk by changing full.
  SetFileFaultHook([&](TFileFault K, const std::u16string &P) { return full && K == TFileFault::Write && P == file ? ENOSPC : 0; });

  TRFCHeader *from = db->FindRFCHeader("From");
  from->SetWStr(TRFCHeader::rhDisplayName, u"Sender name");
  from->SetBool(TRFCHeader::rhUserMade, true);
  from->SaveChanges();
  TTagLabel work, home;
  work.SetName(u"Work");
  home.SetName(u"Home");
  db->SetTagLabel(u"Work", &work);
  db->SetTagLabel(u"Home", &home);
  // A new item that waits for its first write takes a further change with it.
  TTagLabel *waiting = db->GetTagLabel(u"work");
  ASSERT_NE(waiting, nullptr);
  waiting->SetUseColumn(true);
  waiting->SaveChanges();

  // One report for the streak, with the reason; the caller sees what waits.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].FileName, file);
  EXPECT_EQ(told[0].Error, ENOSPC);
  EXPECT_FALSE(told[0].Closing);
  EXPECT_NE(DCSWriteFailureText(told[0]).find(u"No space left on device"), std::u16string::npos);
  EXPECT_TRUE(DCSWriteFailed());
  // Counts items and not failed saves: From, Work and Home make 3, and the second save of Work
  // adds nothing.
  EXPECT_EQ(db->UnwrittenCount(), 3);
  EXPECT_TRUE(db->IsUnwritten(from));
  EXPECT_TRUE(from->Modified());
  // The open database shows the changes; the file has none of them.
  EXPECT_EQ(db->FindRFCHeader("from")->GetDisplayNameW(), u"Sender name:");
  EXPECT_EQ(db->GetTagLabel(u"WORK"), waiting);
  EXPECT_NE(db->GetTagLabel(u"home"), nullptr);
  {
    // Opened on the same file beside the process's database, this one sees only what is on the
    // disk: no Work label and the default text "From:".
    std::unique_ptr<TConfigDB> other = CreateConfigDB(file);
    EXPECT_EQ(other->GetTagLabel(u"Work"), nullptr);
    EXPECT_EQ(other->FindRFCHeader("From")->GetDisplayNameW(), u"From:");
  }

  // Room returns: the next change writes the kept ones before itself.
  full = false;
  TTagLabel office;
  office.SetName(u"Office");
  db->SetTagLabel(u"Office", &office);
  // One successful save has written four items: the three that waited and Office. The modified
  // mark is cleared only with that write, and the recovery itself causes no report.
  EXPECT_EQ(db->UnwrittenCount(), 0);
  EXPECT_FALSE(from->Modified());
  EXPECT_EQ(told.size(), 1u);
  SetFileFaultHook(nullptr);
  FreeConfigDB();

  db = GetConfigDB();
  EXPECT_EQ(db->FindRFCHeader("from")->GetDisplayNameW(), u"Sender name:");
  for (const char16_t *tag : {u"Work", u"Home", u"Office"}) EXPECT_NE(db->GetTagLabel(tag), nullptr) << Utf16ToUtf8(tag);
  ASSERT_NE(db->GetTagLabel(u"Work"), nullptr);
  EXPECT_TRUE(db->GetTagLabel(u"Work")->UseColumn());
  // Work, Home and Office make 3. Work was saved twice while the disk was full and is still stored
  // once.
  EXPECT_EQ(CountKinds(file)[0x2700], 3);
}

// A new settings item of a kind known by one text value, added on a full
// disk, is changed through a copy of it (which has no identifier, and may
// spell the name in another case where case does not count): the file gets
// the item once, with the copy's change.
TEST_F(ConfigDBTest, KeyedItemsAddedOnAFullDiskAreChangedThroughACopyAndStoredOnce) {
  SetDCSWriteFailureReport([](const TDCSWriteFailure &) {});
  const std::u16string file = Path("CONFIG.EDB");
  bool full = false;
  SetFileFaultHook([&](TFileFault K, const std::u16string &P) { return full && K == TFileFault::Write && P == file ? ENOSPC : 0; });
  // Make is a function because each case builds its item twice, once to ask for its class
  // identifier and once to store it. KeyValue is the index of the value that holds the key.
  struct Case {
    const char *Name;
    std::function<std::unique_ptr<TStoredConfigItem>()> Make;
    std::int32_t KeyValue;
    const char16_t *CopyKey;  // the key as the copy spells it
  } cases[] = {
      {"header field",
       [] {
         auto h = std::make_unique<TRFCHeader>();
         h->SetAStr(TRFCHeader::rhName, "X-Ticket");
         h->SetBool(TRFCHeader::rhUserMade, true);
         return h;
       },
       TRFCHeader::rhName, u"x-ticket"},
      {"tag label",
       [] {
         auto t = std::make_unique<TTagLabel>();
         t->SetName(u"Travel");
         return t;
       },
       TTagLabel::tlName, u"TRAVEL"},
      {"view mode",
       [] {
         auto v = std::make_unique<TViewMode>();
         v->SetAStr(TViewMode::vmUniqueID, "Mine 123");
         return v;
       },
       TViewMode::vmUniqueID, u"Mine 123"},
      {"screen profile",
       [] {
         auto p = std::make_unique<TScreenProfile>();
         p->SetAStr(1, "1280*720");
         return p;
       },
       1, u"1280*720"},
  };
  // Index of an extra value that marks the edited item. The search on disk looks for 7 here, so it
  // passes over default items of the same kind, such as the 17 headers.
  constexpr std::int32_t kChanged = 9000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // The database is closed before its file is removed, so each case starts with a new file
    // holding just the defaults.
    FreeConfigDB();
    std::remove(Utf16ToUtf8(file).c_str());
    full = false;
    TConfigDB *db = GetConfigDB();
    const std::uint32_t kind = c.Make()->GetClassID();
    // Counted while writes still work. It is 17 for header fields, 5 for view modes and 0 for tag
    // labels and screen profiles, so the last check of a case expects 18, 6, 1 and 1.
    const int before = CountKinds(file)[kind];
    full = true;
    std::unique_ptr<TStoredConfigItem> item = c.Make();
    TStoredDC *waiting = db->UpdateItem(item.get());
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(waiting->StoredID, DCS_NO_ID);
    // The clone has no identifier to link it to the waiting item, so UpdateItem can only find that
    // item by its key. Getting the same pointer back shows that it was changed in place and no
    // second item was queued.
    std::unique_ptr<TDataContainer> copy = waiting->Clone();
    auto *edited = dynamic_cast<TStoredDC *>(copy.get());
    ASSERT_NE(edited, nullptr);
    edited->SetWStr(c.KeyValue, c.CopyKey);
    edited->SetInt(kChanged, 7);
    EXPECT_EQ(db->UpdateItem(edited), waiting);
    // Room has to return before the close, because it is the close that writes the waiting item.
    full = false;
    FreeConfigDB();

    std::unique_ptr<TConfigDB> disk = CreateConfigDB(file);
    int found = 0;
    for (int i = 0; i < disk->StoredItemCount(); ++i) {
      auto *stored = dynamic_cast<TStoredConfigItem *>(disk->GetStoredItem(i));
      if (stored == nullptr || stored->GetClassID() != kind || stored->GetInt(kChanged) != 7) continue;
      ++found;
      // The file has the key as the copy spelled it, for example "x-ticket" instead of "X-Ticket":
      // the copy's values replace the waiting ones, the key included.
      EXPECT_EQ(stored->GetWStr(c.KeyValue), c.CopyKey);
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(CountKinds(file)[kind], before + 1);
  }
}

// A change still waiting when the database closes is written then when the
// disk has room again, and told as lost when it has not.
TEST_F(ConfigDBTest, ChangesStillWaitingAtCloseAreWrittenOrToldLost) {
  // Both rounds use the same file, and their order matters. The first stores "Topic"; the second
  // loses "Theme" and must still find "Topic".
  for (const bool roomAtClose : {true, false}) {
    SCOPED_TRACE(roomAtClose ? "room at close" : "full at close");
    const std::u16string file = Path("CONFIG.EDB");
    TConfigDB *db = GetConfigDB();
    std::vector<TDCSWriteFailure> told;
    SetDCSWriteFailureReport([&](const TDCSWriteFailure &F) { told.push_back(F); });
    bool full = true;
    SetFileFaultHook([&](TFileFault K, const std::u16string &P) { return full && K == TFileFault::Write && P == file ? ENOSPC : 0; });
    TRFCHeader *subject = db->FindRFCHeader("Subject");
    subject->SetWStr(TRFCHeader::rhDisplayName, roomAtClose ? u"Topic" : u"Theme");
    subject->SetBool(TRFCHeader::rhUserMade, true);
    subject->SaveChanges();
    ASSERT_EQ(told.size(), 1u);
    full = !roomAtClose;
    // The write on closing has to happen while the fault hook is still set. Both hooks refer to
    // locals of this round, so they are removed before the round ends.
    FreeConfigDB();
    SetFileFaultHook(nullptr);
    SetDCSWriteFailureReport(nullptr);
    if (roomAtClose) {
      EXPECT_EQ(told.size(), 1u);
    } else {
      ASSERT_EQ(told.size(), 2u);
      EXPECT_TRUE(told[1].Closing);
      EXPECT_EQ(told[1].Unwritten, 1);
    }
    // The lost change of the second round never reached the file.
    EXPECT_EQ(GetConfigDB()->FindRFCHeader("Subject")->GetDisplayNameW(), u"Topic:");
    FreeConfigDB();
  }
}

TEST_F(ConfigDBTest, DefaultViewModeOfATagIsMadeOnce) {
  TConfigDB *db = GetConfigDB();
  db->MiscOptions()->SetBool(12040, true);
  const int stored = db->StoredItemCount();
  // The first call makes the tag's default mode and stores it; later calls return the same object.
  // That is why the item count rises by one only, while ViewModeCount, which leaves such modes
  // out, stays at 5.
  TViewMode *vm = db->GetDefViewMode(3);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->GetInt(TViewMode::vmViewTag), 3);
  EXPECT_TRUE(vm->GetBool(TViewMode::vmTagDefault));
  EXPECT_NE(vm, db->DefViewMode());
  EXPECT_EQ(db->GetDefViewMode(3), vm);
  EXPECT_EQ(db->StoredItemCount(), stored + 1);
  EXPECT_EQ(db->ViewModeCount(), 5);  // tag defaults are not offered for choice
  EXPECT_EQ(db->GetDefViewMode(-1), db->DefViewMode());

  FreeConfigDB();
  db = GetConfigDB();
  EXPECT_EQ(db->DefViewModeCount(), 1);
  // The count is checked before and after this call: the mode read from the file answers, and no
  // second one is made.
  const std::uint32_t id = db->GetDefViewMode(3)->StoredID;
  EXPECT_EQ(db->DefViewModeCount(), 1);
  EXPECT_EQ(db->StoredItemCount(), stored + 1);
  EXPECT_NE(id, DCS_NO_ID);

  // With the tag's Boolean off the chosen view mode answers.
  db->SetDefViewMode(3, 2);
  EXPECT_FALSE(db->MiscOptions()->GetBool(12040));
  EXPECT_EQ(db->GetDefViewMode(3), db->GetViewMode(2));
  // An unknown identifier falls back to what GetDefViewMode answers for the tag.
  EXPECT_EQ(db->GetViewModeByIdDef("no such id", 3), db->GetViewMode(2));
  db->SetDefViewMode(3, -1);
  EXPECT_TRUE(db->MiscOptions()->GetBool(12040));
  EXPECT_EQ(db->GetDefViewMode(3)->StoredID, id);
}

TEST_F(ConfigDBTest, ViewModeCopiesListsAndPositions) {
  TConfigDB *db = GetConfigDB();
  std::unique_ptr<TViewMode> copy = db->GetNewViewMode();
  EXPECT_EQ(copy->StoredID, DCS_NO_ID);
  EXPECT_EQ(copy->StoredUniqueID(), "");
  EXPECT_EQ(copy->ColCount(0), 10);
  // A mode that has not been stored has no position, even though it was made by this database.
  EXPECT_EQ(db->GetViewModePos(copy.get()), -1);
  EXPECT_EQ(db->GetViewModePos(db->GetViewMode(3)), 3);
  std::unique_ptr<TViewMode> unnamed = db->GetNewViewMode();
  db->UpdateItem(unnamed.get());
  // An empty identifier matches no mode, although one without an identifier has just been stored.
  EXPECT_EQ(db->GetViewModeById(""), nullptr);
  EXPECT_EQ(db->GetViewModePos(nullptr), 5);  // the one without an identifier
  // Tag 5 without settings answers its own default, not the mode without an identifier.
  EXPECT_TRUE(db->GetDefViewMode(5)->GetBool(TViewMode::vmTagDefault));
  copy->SetName(u"aaa mine");
  // UpdateItem stores a copy and returns it. The local object stays the test's own, so the lookups
  // below have to use the returned pointer.
  TViewMode *stored = static_cast<TViewMode *>(db->UpdateItem(copy.get()));
  const std::string uid = stored->UniqueID();
  // A result of 0 from rfind with start 0 means that the identifier begins with the mode's name.
  EXPECT_EQ(uid.rfind("aaa mine", 0), 0u);
  EXPECT_EQ(db->GetViewModeById(uid), stored);
  std::vector<TViewMode *> list;
  db->GetViewModeList(list, true);
  // Seven are the 5 built-in modes, the one without an identifier and "aaa mine". The generic mode
  // stands first whatever its name, and the rest are sorted.
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], db->DefViewMode());
  // By display name: the unnamed mode, "aaa mine", then the built-in modes
  // ("This week", "Threaded view", "Today", "Yesterday").
  EXPECT_EQ(list[2], stored);
  EXPECT_EQ(list.back()->GetAStr(TViewMode::vmNameKey), "vmDefYesterday");

  // The made identifier was written with the item.
  FreeConfigDB();
  EXPECT_NE(GetConfigDB()->GetViewModeById(uid), nullptr);
}

TEST_F(ConfigDBTest, SingleItemsAndScreenProfiles) {
  TConfigDB *db = GetConfigDB();
  // With false the call only looks and may answer null; with true it makes the missing item.
  // FolderSets follows the same rule, whereas TagColors and SpellConfig take no such argument and
  // answer an item at once.
  EXPECT_EQ(db->GetScreenProfile(1920, 1080, false), nullptr);
  TScreenProfile *p = db->GetScreenProfile(1920, 1080, true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->SizeKey(), "1920*1080");
  EXPECT_EQ(db->GetScreenProfile(1920, 1080, false), p);
  EXPECT_EQ(db->FolderSets(false), nullptr);
  TConfigFolderSets *sets = db->FolderSets(true);
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(db->FolderSets(false), sets);
  TConfigTagColors *colors = db->TagColors();
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(colors->GetInt(5100), 0xF0CAA6);
  EXPECT_EQ(db->TagColors(), colors);
  EXPECT_NE(db->SpellConfig(), nullptr);

  FreeConfigDB();
  db = GetConfigDB();
  EXPECT_NE(db->GetScreenProfile(1920, 1080, false), nullptr);
  EXPECT_NE(db->FolderSets(false), nullptr);
  EXPECT_EQ(db->TagColors()->GetInt(5101), 0xC0DCC0);
}

TEST_F(ConfigDBTest, MessageListTabsKeepTheGivenOrderAndOldTabsConvertOnce) {
  {
    // An older database: two old status tabs (unread, unflagged) and no marker.
    std::unique_ptr<TConfigDB> old = CreateConfigDB(Path("CONFIG.EDB"));
    TOldMLTab a, b;
    a.SetInt(TMessageListTab::mtKind, 7);
    a.SetInt(209, 245091);
    a.SetBool(210, true);
    b.SetInt(TMessageListTab::mtKind, 7);
    b.SetInt(209, 245092);
    old->UpdateItem(&a);
    old->UpdateItem(&b);
  }
  TConfigDB *db = GetConfigDB();
  ASSERT_EQ(db->MsgListTabCount(), 2);
  // The conversion leaves one item of kind 0x2600 as its mark. The next start finds it and leaves
  // the old tabs alone; without it the two tabs would be converted again.
  EXPECT_EQ(CountKinds(Path("CONFIG.EDB"))[0x2600], 1);
  std::vector<TMessageListTab *> order = {db->GetMLTab(1), db->GetMLTab(0)};
  TMessageListTab extra;
  extra.SetID(0);
  order.push_back(static_cast<TMessageListTab *>(db->UpdateItem(&extra)));
  // The first list gives the new order and the second the tabs to remove. Here the two converted
  // tabs change places and the new one comes third.
  db->UpdateMLTabs(order, {});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(db->GetMLTab(i), order[static_cast<std::size_t>(i)]);
  // The new tab moves to place 0, the former second tab to place 1, and the former first tab is
  // removed. After reopening, place 0 therefore has no name and place 1 is "Unflagged".
  db->UpdateMLTabs({order[2], order[0]}, {order[1]});
  EXPECT_EQ(db->MsgListTabCount(), 2);
  EXPECT_EQ(db->GetMLTab(0), order[2]);

  FreeConfigDB();
  db = GetConfigDB();
  ASSERT_EQ(db->MsgListTabCount(), 2);  // the old tabs are not converted again
  EXPECT_EQ(db->GetMLTab(0)->NameW(), u"");
  EXPECT_EQ(db->GetMLTab(1)->NameW(), u"Unflagged");
  EXPECT_EQ(db->GetMLTab(2), nullptr);
  EXPECT_EQ(CountKinds(Path("CONFIG.EDB"))[0x2600], 1);
}

TEST_F(ConfigDBTest, TagLabelsAreFoundAndRenamedWithoutRegardToCase) {
  TConfigDB *db = GetConfigDB();
  EXPECT_EQ(db->GetTagLabel(u"work"), nullptr);
  TTagLabel label;
  label.SetName(u"Work");
  db->SetTagLabel(u"Work", &label);
  TTagLabel *known = db->GetTagLabel(u"WORK");
  ASSERT_NE(known, nullptr);
  const std::uint32_t id = known->StoredID;
  TTagLabel renamed;
  renamed.SetName(u"Office");
  // The first argument names the label to change, the second holds its new contents. The stored
  // item is rewritten in place, so its pointer and StoredID survive the new name, and the old name
  // finds nothing.
  db->SetTagLabel(u"work", &renamed);
  EXPECT_EQ(db->GetTagLabel(u"office"), known);
  EXPECT_EQ(db->GetTagLabel(u"work"), nullptr);
  EXPECT_EQ(known->StoredID, id);
  FreeConfigDB();
  db = GetConfigDB();
  ASSERT_NE(db->GetTagLabel(u"Office"), nullptr);
  EXPECT_EQ(db->GetTagLabel(u"Office")->StoredID, id);
}

TEST_F(ConfigDBTest, ImportMergesByKind) {
  TConfigDB *db = GetConfigDB();
  TViewMode *known = db->GetViewMode(1);
  const std::string knownID = known->StoredUniqueID();
  const std::uint32_t knownStoredID = known->StoredID;
  {
    // The block closes this database before ImportConfigDB reads its file and deletes it.
    std::unique_ptr<TConfigDB> other = CreateConfigDB(Path("CONFIG.CDB"));
    TViewMode fresh;
    fresh.SetName(u"Imported");
    fresh.SetAStr(TViewMode::vmUniqueID, "imported-1");
    other->UpdateItem(&fresh);
    TViewMode same;
    same.SetName(u"Overwritten");
    same.SetAStr(TViewMode::vmUniqueID, knownID);
    other->UpdateItem(&same);
    TRFCHeader from;
    // Differs from the stored "From" in case only, so it has to change that header and not add
    // one. With X-Own as the one new field the count goes from 17 to 18.
    from.SetAStr(TRFCHeader::rhName, "FROM");
    from.SetWStr(TRFCHeader::rhDisplayName, u"Absender");
    from.SetBool(TRFCHeader::rhUserMade, true);
    other->UpdateItem(&from);
    TRFCHeader own;
    own.SetAStr(TRFCHeader::rhName, "X-Own");
    other->UpdateItem(&own);
    TTagLabel tag;  // a kind that is not imported
    tag.SetName(u"never");
    other->UpdateItem(&tag);
  }
  int posted = 0;
  // Counts how often the import asks for the main window. The handle 0 says that there is none.
  ConfigDBNeighbours().MainWindowHandle = [&] {
    ++posted;
    return std::uintptr_t(0);
  };
  ImportConfigDB(Path("CONFIG.CDB"));
  EXPECT_EQ(posted, 1);
  struct stat st {};
  EXPECT_NE(stat((fDir + "/CONFIG.CDB").c_str(), &st), 0);  // the imported file is deleted

  EXPECT_EQ(db->ViewModeCount(), 6);
  ASSERT_NE(db->GetViewModeById("imported-1"), nullptr);
  EXPECT_EQ(db->GetViewModeById("imported-1")->Name(), u"Imported");
  // The known mode was overwritten in place: same pointer, same StoredID, new name. The import
  // thus replaces values that MergeConfigDBKeepingOwn would have kept.
  EXPECT_EQ(db->GetViewMode(1), known);
  EXPECT_EQ(known->Name(), u"Overwritten");
  EXPECT_EQ(known->StoredID, knownStoredID);
  EXPECT_EQ(db->RFCHeaderCount(), 18);
  EXPECT_EQ(db->FindRFCHeader("From")->GetDisplayNameW(), u"Absender:");
  EXPECT_NE(db->FindRFCHeader("X-Own"), nullptr);
  EXPECT_EQ(db->GetTagLabel(u"never"), nullptr);

  FreeConfigDB();
  db = GetConfigDB();
  EXPECT_EQ(db->ViewModeCount(), 6);
  EXPECT_EQ(db->GetViewModeById(knownID)->Name(), u"Overwritten");
  EXPECT_EQ(db->FindRFCHeader("From")->GetDisplayNameW(), u"Absender:");
}

TEST_F(ConfigDBTest, ImportOfAnUnreadableFileChangesNothing) {
  TConfigDB *db = GetConfigDB();
  const int before = db->StoredItemCount();
  {
    FILE *f = fopen((fDir + "/CONFIG.CDB").c_str(), "wb");
    fputs("not a store file at all, just some text that is long enough", f);
    fclose(f);
  }
  ImportConfigDB(Path("CONFIG.CDB"));
  EXPECT_EQ(db->StoredItemCount(), before);
  struct stat st {};
  // The file is deleted even when nothing could be read from it.
  EXPECT_NE(stat((fDir + "/CONFIG.CDB").c_str(), &st), 0);
}

// A store that writes items of a kind the configuration database lacks.
class TForeignStore : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  // The kind is in the bits under 0xFF00, so the low byte is masked off before comparing. All
  // other words go to the usual factory, which lets this store hold the card file link too.
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override {
    if ((AFlags & 0xFF00) == 0x3000) return std::make_unique<TForeignItem>();
    return NewConfigItem(AFlags);
  }
};

TEST_F(ConfigDBTest, UnknownTypeWordsAreSkipped) {
  {
    std::unique_ptr<TForeignStore> store = CreateDCStorage<TForeignStore>(Path("CONFIG.EDB"));
    TForeignItem foreign;
    foreign.SetInt(1, 7);
    // The foreign item is stored before the link, so finding the link later shows that loading
    // goes on after an item it skips.
    store->UpdateItem(&foreign);
    TCardFileLink link;
    link.SetAStr(1, "forms");
    store->UpdateItem(&link);
  }
  TConfigDB *db = GetConfigDB();
  EXPECT_EQ(db->CardFileCount(), 1);
  EXPECT_EQ(db->GetCardFile(0)->Name(), "forms");
  EXPECT_EQ(db->GetCardFile(1), nullptr);
  for (int i = 0; i < db->StoredItemCount(); ++i)
    EXPECT_NE(dynamic_cast<TStoredConfigItem *>(db->GetStoredItem(i)), nullptr);
  // The file was not empty, but it held no headers, so the defaults were still added.
  EXPECT_EQ(db->RFCHeaderCount(), 17);
}

TEST(ConfigDBItems, FactoryUsesTheHighByteOfTheTypeWord) {
  // Only the bits under 0xFF00 choose the class. 0x1405 gives 0x1400, a view mode, and 0x12700
  // gives 0x2700, a tag label, as higher bits are dropped too. A null name marks a word for which
  // no item is made.
  const std::pair<std::uint32_t, const char *> cases[] = {
      {0x0200, "TRFCHeader"},      {0x02FF, "TRFCHeader"},        {0x0000, "TConfigBlock"},
      {0x0017, "TConfigBlock"},    {0x1400, "TViewMode"},         {0x1405, "TViewMode"},
      {0x2500, "TMessageListTab"}, {0x2A00, "TScreenProfile"},    {0x12700, "TTagLabel"},
      {0x3000, nullptr},           {0x0100, nullptr},             {0xFF00, nullptr}};
  for (const auto &[word, name] : cases) {
    SCOPED_TRACE(word);
    std::unique_ptr<TStoredConfigItem> item = NewConfigItem(word);
    if (name == nullptr) {
      EXPECT_EQ(item, nullptr);
    } else {
      ASSERT_NE(item, nullptr);
      EXPECT_STREQ(item->ClassName(), name);
      EXPECT_EQ(item->GetClassID(), word & 0xFF00);
    }
  }
}

TEST(ConfigDBItems, MessageListTabTexts) {
  // Knows one group only. A coloured tab (kind 4) without a known group is therefore called
  // "Coloured", and after SetColor(5) it takes the name "Friends".
  ConfigDBNeighbours().FindColorGroupNameOrDefault = [](std::uint32_t ID) -> std::optional<std::u16string> {
    if (ID == 5) return u"Friends";
    return std::nullopt;
  };
  TMessageListTab tab;
  EXPECT_EQ(tab.GetInt(TMessageListTab::mtNotSet), -1);
  EXPECT_EQ(tab.Color(), 0x20000000u);
  const std::pair<int, const char16_t *> kinds[] = {{0, u"All"}, {1, u"Unread"}, {2, u"Flagged"}, {3, u"Parked"},
                                                   {5, u"Virtual"}, {4, u"Coloured"}, {6, u""}};
  for (const auto &[kind, text] : kinds) {
    tab.SetID(kind);
    EXPECT_EQ(tab.DisplayNameW(), text) << kind;
  }
  tab.SetID(4);
  tab.SetColor(5);
  EXPECT_EQ(tab.DisplayNameW(), u"Friends");
  tab.SetAStr(TMessageListTab::mtOldName, "old");
  EXPECT_EQ(tab.DisplayNameW(), u"old");
  tab.SetNameW(u"new");
  EXPECT_EQ(tab.DisplayNameW(), u"new");
  // SetNameW fills the old name field as well, so "old" is gone from it.
  EXPECT_EQ(tab.GetAStr(TMessageListTab::mtOldName), "new");

  EXPECT_EQ(tab.FilterText(), u"");
  tab.SetBool(221, true);  // "u", but the status filter is off
  tab.SetBool(223, true);  // "rp"
  tab.SetBool(241 - 1, true);
  tab.SetWStr(241, u"text");
  EXPECT_EQ(tab.FilterText(), u"text");
  tab.SetBool(220, true);
  // Value 220 switches the status part on and 240 the text part. Each status entry is led by \x01,
  // and two more stand before the text. In these literals the letter after \x01 must not be a hex
  // digit, or it would become part of the escape.
  EXPECT_EQ(tab.FilterText(), u"\x01u\x01rp\x01\x01text");
  tab.SetBool(240, false);
  EXPECT_EQ(tab.FilterText(), u"\x01u\x01rp");

  TMessageListTab a, b;
  a.SetID(7);
  b.SetID(7);
  a.SetInt64(209, 1);
  b.SetInt64(209, 1);
  EXPECT_TRUE(a.EqualFolderTab(&b));
  b.SetInt64(210, 2);
  EXPECT_FALSE(a.EqualFolderTab(&b));
  // For kind 9 other values count than for kind 7. The tabs differ while b lacks value 212 and has
  // 0 in 213. They are equal once 212 is 3 in both, although 213 holds 8 in one and 4 in the
  // other.
  a.SetID(9);
  b.SetID(9);
  a.SetInt64(212, 3);
  a.SetInt64(213, 8);
  b.SetInt64(213, 0);
  EXPECT_FALSE(a.EqualFolderTab(&b));
  b.SetInt64(212, 3);
  b.SetInt64(213, 4);
  EXPECT_TRUE(a.EqualFolderTab(&b));
  b.SetID(1);
  EXPECT_FALSE(a.EqualFolderTab(&b));

  // The first call makes the identifier, and the second has to return the same one.
  const std::int64_t uid = a.UID();
  EXPECT_NE(uid, 0);
  EXPECT_EQ(a.UID(), uid);
  // These tests run without the fixture, so the process-wide hooks are put back by hand.
  ConfigDBNeighbours() = TConfigDBNeighbours();
}

TEST(ConfigDBItems, ViewerProfileCharsets) {
  TMsgViewerProfile p;
  EXPECT_FALSE(p.OKCharset("koi8-r"));
  p.SetCharsets("koi8-r, windows-1251");
  EXPECT_TRUE(p.OKCharset("KOI8-R"));
  EXPECT_TRUE(p.OKCharset("Windows-1251"));
  // Names are compared whole: "koi8" is only the beginning of a listed name and does not match.
  EXPECT_FALSE(p.OKCharset("koi8"));
  EXPECT_FALSE(p.OKCharset(""));
}

TEST(ConfigDBItems, AddressSecurityCheckers) {
  {
    TConfigDB db(u"");
    EXPECT_FALSE(db.ChecksAddrSecurity());
    EXPECT_EQ(db.GetAddrSecurity(std::string("a@b.example, c@d.example")), 0u);

    class TFake : public TAddressSecurityChecker {
    public:
      TAddrSecurityOptions GetAddrSecurity(const std::string &A) override {
        return A == "c@d.example" ? asoEncrypt : asoSign;
      }
    };
    // The registry takes ownership and belongs to the process, not to one database, so db sees a
    // checker registered after it was constructed.
    RegisterAddressSecurityChecker(std::make_unique<TFake>());
    EXPECT_TRUE(db.ChecksAddrSecurity());
    EXPECT_EQ(db.GetAddrSecurity(std::string("a@b.example")), static_cast<TAddrSecurityOptions>(asoSign));
    // The answers for the addresses of a list are combined bit by bit: asoSign from the first and
    // asoEncrypt from the second.
    EXPECT_EQ(db.GetAddrSecurity(std::string("Ann <a@b.example>, c@d.example")),
              static_cast<TAddrSecurityOptions>(asoSign | asoEncrypt));
  }
  // A temporary database going away keeps the checkers; freeing the process's database empties the registry.
  EXPECT_EQ(AddressSecurityCheckerCount(), 1);
  FreeConfigDB();
  EXPECT_EQ(AddressSecurityCheckerCount(), 0);
}

}  // namespace

TEST(ConfigHelpers, MenuNavigatorFollowsItsWorkplaceOption) {
  // The settings are shared by the whole process, so the test starts from the defaults and
  // restores them after its change.
  ResetWorkplaceSettings();
  EXPECT_FALSE(IsMenuNavigatorVisible());
  WorkplaceSettings().MenuNavigator = true;
  EXPECT_TRUE(IsMenuNavigatorVisible());
  ResetWorkplaceSettings();
  EXPECT_TRUE(KeepsGlobalViewMode(2));
  EXPECT_FALSE(KeepsGlobalViewMode(3));
}
