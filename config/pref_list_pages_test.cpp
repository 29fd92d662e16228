/*
 * Exercises the working copies from Load to Store and then looks at what arrived: the reopened
 * database file for header fields, and the global user tables and offered list for character sets.
 * The hot key test uses an in-memory list in place of a real one. Database, user tables, hot key
 * configuration and fault hooks are shared state, so the tests that touch them reset them around
 * their work.
 */
#include "config/pref_list_pages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "config/config_items_test_support.h"
#include "config/editor_sections.h"
#include "config/window_layout.h"
#include "foundation/files_paths.h"

namespace {

// A file that cannot be opened reads as an empty string.
std::string FileBytes(const std::u16string &Name) {
  std::ifstream in(Utf16ToUtf8(Name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts from NewField, so the result is user-made and can be deleted again.
std::unique_ptr<TRFCHeader> Field(const char *Rfc, const char16_t *Display) {
  auto h = THeaderFieldsEdit::NewField();
  h->SetAStr(TRFCHeader::rhName, Rfc);
  h->SetWStr(TRFCHeader::rhDisplayName, Display);
  return h;
}

// Some rows would fail more than one check and so pin the order: "X-Mailer" has no display name
// either, yet 1919 wins over 1920. The table also covers a name that is empty after cutting,
// characters that are not allowed, and a duplicate in other case.
TEST(PrefHeaderFieldCheck, NamesAreCutAndCheckedInOrder) {
  auto existing = Field("X-Dup", u"Duplicate");
  const std::vector<TRFCHeader *> others = {existing.get()};
  struct {
    const char *Rfc;
    const char16_t *Display;
    int Message;
    // The name expected after the call, which is cut for refused fields as well.
    const char *CutTo;
  } cases[] = {
      {"X-Priority:", u"Priority", 1919, "X-Priority"},
      {" content-TYPE \t", u"Type", 1919, "content-TYPE"},
      {"X-Mailer", u"", 1919, "X-Mailer"},
      {"X-Custom", u"  ", 1920, "X-Custom"},
      {" : ", u"Nothing", 1921, ""},
      {"X-Bad\rBcc: victim@example.org", u"Injected", 5070, "X-Bad\rBcc: victim@example.org"},
      {"X-Bad\nName", u"Injected", 5070, "X-Bad\nName"},
      {"X Spaced", u"Spaced", 5070, "X Spaced"},
      {"X-\xC3\xA9t\xC3\xA9", u"Summer", 5070, "X-\xC3\xA9t\xC3\xA9"},
      {"x-DUP", u"Again", 1841, "x-DUP"},
      {"X-Tracking::", u"Tracking", 0, "X-Tracking"},
  };
  for (const auto &c : cases) {
    // Fresh copies for each row, since the check changes both strings.
    std::string rfc = c.Rfc;
    std::u16string display = c.Display, other;
    EXPECT_EQ(CheckHeaderField(rfc, display, others, other), c.Message) << c.Rfc;
    EXPECT_EQ(rfc, c.CutTo) << c.Rfc;
    if (c.Message == 1920) {
      // The blank display name was replaced by the cut name although the field was refused.
      EXPECT_EQ(display, u"X-Custom");
    }
    if (c.Message == 1841) {
      EXPECT_EQ(other, existing->GetDisplayNameW());
    }
  }
}

using PrefHeaderFieldsTest = ConfigItemsTest;

TEST_F(PrefHeaderFieldsTest, FieldAddedAndDeletedInOneOpeningWritesNothing) {
  TConfigDB *db = GetConfigDB();
  // Has to run before the snapshot, so that creating the default fields is not taken for a change.
  db->EnsureDefaultRFCHeaders();
  const int before = db->RFCHeaderCount();
  const std::string bytes = FileBytes(DBFile());
  THeaderFieldsEdit e;
  e.Load(*db);
  ASSERT_EQ(e.Count(), before);
  const int i = e.Append(Field("X-Passing", u"Passing"));
  EXPECT_TRUE(e.Delete(i));
  // Starts as true to show that Store resets it even when it returns early.
  bool wrote = true;
  EXPECT_TRUE(e.Store(*db, wrote));
  EXPECT_FALSE(wrote);
  EXPECT_TRUE(FileBytes(DBFile()) == bytes);
  // Reads the count from a newly opened database, not from the one in memory.
  EXPECT_EQ(Reopen()->RFCHeaderCount(), before);
}

// With N default fields the new one is appended at index N and moved to N - 1, which pushes the
// last default to N. That is the position expected after reopening.
TEST_F(PrefHeaderFieldsTest, AddedMovedAndDeletedFieldsReachTheStore) {
  TConfigDB *db = GetConfigDB();
  db->EnsureDefaultRFCHeaders();
  const int before = db->RFCHeaderCount();
  // The move needs a neighbour, and Delete(0) needs an entry.
  ASSERT_GT(before, 1);
  {
    THeaderFieldsEdit e;
    e.Load(*db);
    EXPECT_FALSE(e.Delete(0));  // a built-in field stays
    const int i = e.Append(Field("X-Ticket", u"Ticket"));
    e.Move(i, -1);
    bool wrote = false;
    ASSERT_TRUE(e.Store(*db, wrote));
    EXPECT_TRUE(wrote);
  }
  std::unique_ptr<TConfigDB> disk = Reopen();
  ASSERT_EQ(disk->RFCHeaderCount(), before + 1);
  TRFCHeader *ticket = disk->FindRFCHeader("X-Ticket");
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(ticket->GetInt(TRFCHeader::rhPosition), before - 1);
  EXPECT_TRUE(ticket->GetBool(TRFCHeader::rhUserMade));

  // Deleted in a later opening: removed from the store.
  THeaderFieldsEdit e;
  // Loads the stored field, which now has an identifier, so deleting it takes the path through
  // fDelHeaders that a field never stored does not take.
  e.Load(*db);
  int at = -1;
  for (int k = 0; k < e.Count(); ++k)
    if (e.Field(k)->Name() == "X-Ticket") at = k;
  ASSERT_GE(at, 0);
  EXPECT_TRUE(e.Delete(at));
  bool wrote = false;
  ASSERT_TRUE(e.Store(*db, wrote));
  EXPECT_TRUE(wrote);
  EXPECT_EQ(Reopen()->FindRFCHeader("X-Ticket"), nullptr);
}

// A field added while the disk refuses writes waits in the store for its
// first write; an edit of it (through the same page or through a page opened
// again, each holding a copy without an identifier) changes that field, and
// the file gets it once with the edited values.
TEST_F(PrefHeaderFieldsTest, FieldAddedOnAFullDiskAndEditedThroughACopyIsStoredOnce) {
  // The destructor takes the hooks away on every way out, including the early return of a failed
  // ASSERT. The write hook refers to the local variable full, so it must not outlive the test.
  struct TFaultsOff {
    ~TFaultsOff() {
      SetFileFaultHook(nullptr);
      SetDCSWriteFailureReport(nullptr);
    }
  } faultsOff;
  SetDCSWriteFailureReport([](const TDCSWriteFailure &) {});
  bool full = false;
  // Only writes fail, and only while full is set; a return of 0 lets the operation go on. The flag
  // is captured by reference, so changing it later takes effect at once.
  SetFileFaultHook([&](TFileFault K, const std::u16string &) { return full && K == TFileFault::Write ? ENOSPC : 0; });
  struct {
    const char *Name;
    bool Reload;      // the edit goes through a page loaded again
    bool RoomBefore;  // the disk has room again before the edit
  } cases[] = {
      {"same page, disk still full", false, false},
      {"same page, room again", false, true},
      {"page opened again, disk still full", true, false},
      {"page opened again, room again", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The open database is dropped before its file is removed, so each case starts from an empty
    // store.
    FreeConfigDB();
    std::remove(Utf16ToUtf8(DBFile()).c_str());
    full = false;
    TConfigDB *db = GetConfigDB();
    db->EnsureDefaultRFCHeaders();
    const int before = db->RFCHeaderCount();
    auto edit = std::make_unique<THeaderFieldsEdit>();
    edit->Load(*db);
    full = true;
    edit->Append(Field("X-Ticket", u"Ticket"));
    bool wrote = false;
    // Store succeeds although the disk refuses the write, because only a failed BeginWrite makes
    // it return false. The next line shows that the field is still waiting.
    ASSERT_TRUE(edit->Store(*db, wrote));
    ASSERT_GT(db->UnwrittenCount(), 0);
    if (c.RoomBefore) full = false;
    if (c.Reload) {
      // A new page clones the waiting field from the database, so the edit reaches it through a
      // different copy than the one that was added.
      edit = std::make_unique<THeaderFieldsEdit>();
      edit->Load(*db);
    }
    int at = -1;
    for (int k = 0; k < edit->Count(); ++k)
      if (edit->Field(k)->Name() == "X-Ticket") at = k;
    ASSERT_GE(at, 0);
    edit->Field(at)->SetWStr(TRFCHeader::rhDisplayName, u"Ticket desk");
    // The field was changed through its pointer, so the page has to be told.
    edit->MarkEdited(at);
    ASSERT_TRUE(edit->Store(*db, wrote));
    // Room returns before the database is freed, so the waiting write can still succeed before the
    // file is read.
    full = false;
    EXPECT_EQ(db->FindRFCHeader("X-Ticket")->GetWStr(TRFCHeader::rhDisplayName), u"Ticket desk");
    FreeConfigDB();

    std::unique_ptr<TConfigDB> disk = Reopen();
    std::vector<std::u16string> tickets;
    // Collects every match, where FindRFCHeader would return one and hide a duplicate.
    for (int k = 0; k < disk->RFCHeaderCount(); ++k)
      if (disk->GetHeader(k)->Name() == "X-Ticket")
        tickets.push_back(disk->GetHeader(k)->GetWStr(TRFCHeader::rhDisplayName));
    EXPECT_EQ(tickets, std::vector<std::u16string>{u"Ticket desk"});
    EXPECT_EQ(disk->RFCHeaderCount(), before + 1);
  }
}

// Registry, user tables and offered list are global. SetUp saves the offered list and empties the
// user tables; TearDown removes the test's table and restores the list, so no state leaks into
// other tests.
class PrefXlatTest : public ::testing::Test {
protected:
  void SetUp() override {
    fOffered = GetOfferedCharsets();
    XlatTableList().clear();
  }
  void TearDown() override {
    XlatTables().DeleteTable("x-pellam-test");
    XlatTableList().clear();
    SetOfferedCharsets(fOffered);
    XlatTables().ResetUserTables();
  }
  std::string fOffered;
};

// Stores an added table first, then edits and hides it through a second page, which covers both
// the fAdded and the fChanged path of Store.
TEST_F(PrefXlatTest, EditedTableLandsInTheUserTablesAndTheVisibleList) {
  {
    TXlatTablesEdit e;
    e.Load(XlatTables());
    EXPECT_FALSE(e.VerifyXLAT("x-pellam-test"));
    EXPECT_TRUE(e.VerifyXLAT("KOI8-R"));
    auto t = TXlatTablesEdit::NewTable();
    EXPECT_EQ(t->Table[0], 32);
    EXPECT_EQ(t->Table[200], 200);
    t->Name = u"Pellam test";
    t->Charset = "x-pellam-test";
    t->Table[0xE9] = 'e';
    t->Visible = true;
    e.Add(std::move(t));
    // Not stored yet and in other case, so the match comes from the working list.
    EXPECT_TRUE(e.VerifyXLAT("X-PELLAM-TEST"));
    EXPECT_TRUE(e.Store(XlatTables()));
  }
  TDataContainer *stored = nullptr;
  for (auto &c : XlatTableList())
    if (c->GetWStr(1) == u"x-pellam-test") stored = c.get();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetWStr(4), u"Pellam test");
  // The table was given no OrderID, so a checksum of its name is expected here.
  EXPECT_NE(stored->GetInt(5), 0);
  std::uint8_t table[256] = {};
  ASSERT_EQ(stored->GetBinaryData(6, table, 256), 256);
  EXPECT_EQ(table[0xE9], 'e');
  EXPECT_TRUE(stored->GetBool(8));
  const std::string offered = GetOfferedCharsets();
  EXPECT_NE(offered.find("x-pellam-test"), std::string::npos) << offered;
  // The separator stands between names only, never after the last.
  EXPECT_NE(offered.back(), '\\');

  // Edited in the next opening: the user table follows.
  TXlatTablesEdit e;
  e.Load(XlatTables());
  int at = -1;
  for (int i = 0; i < e.Count(); ++i)
    if (e.Table(i)->Charset == "x-pellam-test") at = i;
  ASSERT_GE(at, 0);
  EXPECT_TRUE(e.Table(at)->CanEdit);
  e.Table(at)->Table[0xE9] = 'E';
  e.MarkChanged(at);
  // Hiding leaves the table among the user tables and only takes its name out of the offered list.
  e.SetVisible(at, false);
  EXPECT_TRUE(e.Store(XlatTables()));
  // The pointer from the first half is still good, because Store rewrites the existing item
  // instead of replacing it.
  ASSERT_EQ(stored->GetBinaryData(6, table, 256), 256);
  EXPECT_EQ(table[0xE9], 'E');
  EXPECT_EQ(GetOfferedCharsets().find("x-pellam-test"), std::string::npos);
}

// Covers both sides of the limits: bytes 0 and 32 ignore the cell, 65 takes "B" but keeps itself
// for an empty cell, 200 rejects a control character, and 255 accepts a cell byte above 127.
TEST(PrefXlatCells, GridCellsMapToTheirFirstByte) {
  struct {
    int Byte;
    const char *Cell;
    int Expected;
  } cases[] = {{0, "x", 0}, {32, "x", 32}, {65, "B", 66}, {65, "", 65}, {200, "\x1F", 200}, {255, "\xFE", 0xFE}};
  for (const auto &c : cases) EXPECT_EQ(XlatCellByte(c.Byte, c.Cell), c.Expected) << c.Byte;
}

// Holds the keys in a map by Id, so the test can see directly what Store set. Entry 9 starts
// without a key.
class TFakeHotKeys : public THotKeyList {
public:
  int Count() override { return static_cast<int>(Items.size()); }
  THotKeyRecord GetItem(int Position) override { return Items[static_cast<std::size_t>(Position)]; }
  std::uint32_t GetHKey(std::uint32_t Id) override { return Keys[Id]; }
  void SetHKey(std::uint32_t Id, std::uint32_t Key) override { Keys[Id] = Key; }
  std::vector<THotKeyRecord> Items{{7, u"Check mail"}, {9, u"New message"}};
  std::map<std::uint32_t, std::uint32_t> Keys{{7, 0x4D43}, {9, 0}};
};

TEST(PrefHotKeys, AKeyHeldAlreadyIsRefusedEvenForItsOwnEntry) {
  TFakeHotKeys list;
  THotKeysEdit e;
  e.Load(list);
  ASSERT_EQ(e.Count(), 2);
  EXPECT_FALSE(e.VerifyHK(0x4D43));  // entry 0's own key
  EXPECT_TRUE(e.VerifyHK(0));
  EXPECT_TRUE(e.VerifyHK(0x4E43));
  e.SetKey(1, 0x4E43);
  // A key given to an entry is taken from then on, even before Store.
  EXPECT_FALSE(e.VerifyHK(0x4E43));
  // Clearing an entry frees its key for others.
  e.SetKey(0, 0);  // cleared
  EXPECT_TRUE(e.VerifyHK(0x4D43));
  ResetWindowLayout();
  // An outdated value for Id 7 that Store must overwrite in place, while Id 9 has no entry and
  // must be appended. Two entries at the end prove both.
  HotkeyConfigList().push_back({7, 0x1111});
  e.Store(list);
  EXPECT_EQ(list.Keys[7], 0u);
  EXPECT_EQ(list.Keys[9], 0x4E43u);
  ASSERT_EQ(HotkeyConfigList().size(), 2u);
  EXPECT_EQ(HotkeyConfigList()[0].Key, 0);
  EXPECT_EQ(HotkeyConfigList()[1].Id, 9);
  EXPECT_EQ(HotkeyConfigList()[1].Key, 0x4E43);
  ResetWindowLayout();
}

}  // namespace
