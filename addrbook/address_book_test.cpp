/*
 * Checks the address book as a container of contacts and groups: its handle and e-mail indexes,
 * group slots, IDs, synchronisation history and plan, and the settings record. Tests on
 * TRecordedBook read its log to see which appends, rewrites and deletions the book passes on, and
 * can make its file side refuse changes. Tests on a bare TAddressBook cover what needs no such
 * record, some with a fixed clock passed to the constructor. Many tests run a chain of changes on
 * one book, so a later expectation depends on the steps before it.
 */
#include "addrbook/address_book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "addrbook/addrbook_test_support.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "model/url_containers.h"

namespace {

// Answers every box with Answer and keeps what it was asked.
class TScriptedBoxes : public THeadlessMessageBoxes {
public:
  explicit TScriptedBoxes(int AAnswer) : THeadlessMessageBoxes([](const std::u16string &) {}), Answer(AAnswer) {}
  int Show(const TMessageBoxRequest &R) override {
    // The whole request is kept, so a test can check text, caption and style after the call that
    // raised the box has returned.
    Asked.push_back(R);
    return Answer;
  }
  int Answer;
  std::vector<TMessageBoxRequest> Asked;
};

// Returns the message of a duplicate error or "(nothing)" if F ends normally. Other exceptions
// pass through and fail the test.
std::string Thrown(const std::function<void()> &F) {
  try {
    F();
  } catch (const EAddrBookDuplicate &e) {
    return Utf16ToUtf8(e.Message());
  }
  return "(nothing)";
}

TEST(AddressBookTest, NewBookHasItsDefaults) {
  TAddressBook b;
  EXPECT_EQ(b.fLdapPort, 389);
  EXPECT_EQ(b.fLdapSearchLimit, 1000);
  EXPECT_EQ(b.fLdapSearchTime, 30);
  EXPECT_TRUE(b.fLdapUnicode);
  EXPECT_EQ(b.fSyncFrequency, addrbook::sfNone);
  EXPECT_EQ(b.fBookType, abhLocal);
  EXPECT_FALSE(b.ReadOnly());
  EXPECT_TRUE(b.MenuModified);
  EXPECT_TRUE(b.ReindexNeeded);
  // Slot 0 means that a group has no slot, so it must never find one.
  EXPECT_EQ(b.GroupByID(0), nullptr);
  // Kept in memory: changes are allowed.
  TAddressItem *c = b.AddAddress(u"Ann", u"ann@x.test");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b.Count(), 1);
  EXPECT_EQ(c->Owner(), &b);
}

TEST(AddressBookTest, AddGroupRefusesAGroupsHandleAndLeavesAContactsHandleToIt) {
  TRecordedBook r;
  r.Book.AddGroup(u"Team", u"team");
  // Handles are compared without case and outer blanks, so " TEAM " is the handle of the first
  // group. The refusal comes before the group is added and the count stays 1.
  EXPECT_EQ(Thrown([&] { r.Book.AddGroup(u"Again", u" TEAM "); }), "Invalid group Distinctive Name");
  EXPECT_EQ(r.Book.GroupCount(), 1);
  TAddressItem *c = r.AddContact(u"Ann", u"ann@x.test");
  r.Book.AddHandle(u"ann", c);
  // The field is written directly because the handle was registered in the line above.
  c->fHandle = u"ann";
  TAddressGroup *g = r.Book.AddGroup(u"Ann's group", u"ann");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Handle(), u"ann");
  // The index has one entry for a handle. The group carries the text "ann" too, but a lookup goes
  // on returning the contact that had it first.
  EXPECT_EQ(r.Book.FindHandle(u"ann"), c);
  EXPECT_EQ(r.Book.GroupCount(), 2);
}

// Slots run from 1 to 255. The 256th group is still created, but with slot 0, and it leaves the
// owner of slot 255 alone.
TEST(AddressBookTest, GroupSlotsRunOutToZero) {
  TAddressBook b;
  for (int i = 1; i <= 255; ++i) {
    TAddressGroup *g = b.AddGroup(u"G", u"g" + IntToStrW(i));
    ASSERT_EQ(g->fID, i);
  }
  TAddressGroup *last = b.AddGroup(u"G", u"g256");
  EXPECT_EQ(last->fID, 0);
  EXPECT_EQ(b.GroupByID(255)->Handle(), u"g255");
  // A freed slot is handed out again.
  b.DeleteGroup(b.GroupByID(7));
  EXPECT_EQ(b.AddGroup(u"G", u"g257")->fID, 7);
}

// The blank becomes an underscore, and a taken handle gets the first free number: my_team, then
// my_team_1. A group added with an empty handle derives it from its name in the same way, giving
// Team, Team_1 and Team_2.
TEST(AddressBookTest, GeneratedGroupHandlesAreSafeAndUnique) {
  TAddressBook b;
  EXPECT_EQ(b.GenerateUniqueGroupHandle(u"my team"), u"my_team");
  b.AddGroup(u"Team", u"my_team");
  EXPECT_EQ(b.GenerateUniqueGroupHandle(u"my team"), u"my_team_1");
  b.AddGroup(u"Team", u"");
  EXPECT_EQ(b.GetGroupIdx(1)->Handle(), u"Team");
  EXPECT_EQ(b.AddGroup(u"Team", u"")->Handle(), u"Team_1");
  EXPECT_EQ(b.AddGroup(u"Team", u"")->Handle(), u"Team_2");
}

TEST(AddressBookTest, FindEmailIgnoresCaseAndBlanksAndFollowsChanges) {
  TRecordedBook r;
  TAddressItem *ann = r.AddContact(u"Ann", u"Ann@Example.test");
  TAddressItem *twin = r.AddContact(u"Ann too", u"ann@example.test");
  r.AddContact(u"Bo", u"bo@example.test");
  std::vector<TAddressItem *> found;
  EXPECT_TRUE(r.Book.FindEmail(u"  ANN@example.TEST \t", &found));
  // Both lists are sorted by pointer, so the test doesn't depend on the order in which FindEmail
  // reports contacts with the same address.
  std::sort(found.begin(), found.end());
  std::vector<TAddressItem *> want{ann, twin};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(found, want);
  // The whole address must match: one that lacks the last letter finds nothing, and neither does
  // an empty text.
  EXPECT_FALSE(r.Book.FindEmail(u"ann@example.tes"));
  EXPECT_FALSE(r.Book.FindEmail(u""));
  // Index entries follow the address changes and deletions.
  ann->SetIdxEmail(0, u"ann@new.test");
  EXPECT_TRUE(r.Book.FindEmail(u"ann@new.test"));
  found.clear();
  r.Book.FindEmail(u"ann@example.test", &found);
  // Ann's old address leaves the index with her change, while the entry of the other contact with
  // that address stays.
  EXPECT_EQ(found, std::vector<TAddressItem *>{twin});
  r.Book.Delete(twin);
  EXPECT_FALSE(r.Book.FindEmail(u"ann@example.test"));
  ann->AddEmail(u"second@x.test");
  EXPECT_TRUE(r.Book.FindEmail(u"SECOND@x.test"));
  // Setting this field replaces the whole address list. The second address is no longer found, and
  // the third is found without the line break it was given with.
  ann->SetIdxAttr(-99, u"third@x.test\r\n");
  EXPECT_FALSE(r.Book.FindEmail(u"second@x.test"));
  EXPECT_TRUE(r.Book.FindEmail(u"third@x.test"));
  // A contact without addresses is found by the main address it is given.
  TAddressItem *none = r.AddContact(u"Nobody", u"");
  none->SetMainEmail(u" late@x.test ");
  EXPECT_TRUE(r.Book.FindEmail(u"LATE@x.test"));
}

TEST(AddressBookTest, SyncHistoryRecordsAddsAndDeletions) {
  TRecordedBook r;
  TAddressItem *silent = r.AddContact(u"Quiet", u"q@x.test", aaoSilent);
  ASSERT_NE(silent, nullptr);
  // A silent add leaves no line; the history object may not even exist until something is
  // recorded.
  EXPECT_TRUE(r.Book.SyncInfo() == nullptr || r.Book.SyncInfo()->Lines().empty());
  TAddressItem t;
  t.SetName(u"Ann");
  t.SetIdxAttr(afield::ServerLocation, u"/cards/ann.vcf");
  TAddressItem *ann = r.Book.Add(&t, aaoKeepCloudInfo);
  // Taken before the deletion, so that the contact needn't be read after it has left the book.
  const std::string id = std::to_string(ann->fBookID);
  r.Book.Delete(ann);
  ASSERT_NE(r.Book.SyncInfo(), nullptr);
  // An add is recorded as "+" and the ID, a deletion as "-", the ID, a colon and the server
  // location. The location must be in the line because the contact that held it is gone by then.
  EXPECT_EQ(r.Book.SyncInfo()->Lines(), (std::vector<std::string>{"+" + id, "-" + id + ":/cards/ann.vcf"}));
  // Without aaoKeepCloudInfo the server location of the template is not taken.
  EXPECT_EQ(r.Book.Add(&t)->GetIdxAttr(afield::ServerLocation), u"");
  EXPECT_EQ(std::count(r.Log.begin(), r.Log.end(), "delete contact " + id), 1);
}

// AddMarker drops the lines up to and including the last marker and puts a new marker at the end.
// "+1", "===", "+2" becomes "+2", "===", and a second call leaves only "===". An empty history
// stays empty.
TEST(AddressBookTest, AddMarkerKeepsTheChangesAfterTheLastMarker) {
  TAddressBook b;
  TBookSyncInfo &h = b.NeedSyncInfo();
  h.AddMarker();
  EXPECT_TRUE(h.Lines().empty());
  h.SetSyncHistory("+1\r\n===\r\n+2");
  h.AddMarker();
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{"+2", "==="}));
  EXPECT_TRUE(h.fModified);
  h.AddMarker();
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{"==="}));
  // The record body carries the history.
  std::vector<std::uint8_t> buf;
  std::int32_t size = 0;
  h.SetSyncHistory("+7\r\n-8:/x");
  // The length in use comes back in size, and the loading call gets that value and not the length
  // of the vector.
  h.SaveDataToBuffer(buf, size);
  TBookSyncInfo back(nullptr);
  back.LoadDataFromBuffer(buf.data(), size);
  EXPECT_EQ(back.SyncHistory(), "+7\r\n-8:/x");
}

// Times count in days, so an hour is 1/24, fifteen minutes 1/96 and six hours 0.25. For a
// synchronised type with a frequency the given time plays no part: 45000 and 0 both plan the next
// run one hour after now. A frequency on a local book sets no interval.
TEST(AddressBookTest, CalcNextSyncPlansIntervalsOnlyForSynchronisedBooks) {
  constexpr TDateTime now = 46000.25;
  const struct {
    TAddressBookType Type;
    TSyncFrequency Freq;
    TDateTime Given, Want;
  } cases[] = {
      {abhCardDAVServer, addrbook::sfHourly, 45000.0, now + 1.0 / 24},
      {abhCardDAVServer, addrbook::sfHourly, 0.0, now + 1.0 / 24},
      {abhGoogleContacts, addrbook::sfEvery15Minutes, 45000.0, now + 1.0 / 96},
      {abhiCloudContacts, addrbook::sfEvery6Hours, 45000.0, now + 0.25},
      {abhCardDAVServer, addrbook::sfNone, 45000.0, now + 45000.0},
      {abhLocal, addrbook::sfHourly, 45000.0, now + 45000.0},
      {abhLocal, addrbook::sfNone, 50.0, now + now},
  };
  for (const auto &k : cases) {
    // The book gets a clock that stands still, so the planned time can be compared exactly. The
    // lambda may read now without a capture because it is constexpr.
    TAddressBook b([] { return now; });
    b.fBookType = k.Type;
    b.fSyncFrequency = k.Freq;
    b.CalcNextSync(k.Given);
    EXPECT_DOUBLE_EQ(b.NextSync(), k.Want) << k.Type << " " << k.Freq;
  }
}

// A contact that already has a handle gets an exception when it asks for another entry's. One
// without a handle raises a question instead: Cancel leaves the registration with its owner, OK
// moves it to the new contact.
TEST(AddressBookTest, RenameHandleRefusesOrAsksForAnotherEntrysHandle) {
  TRecordedBook r;
  TAddressItem *ann = r.AddContact(u"Ann", u"ann@x.test");
  TAddressItem *bo = r.AddContact(u"Bo", u"bo@x.test");
  ann->SetHandle(u"ann");
  bo->SetHandle(u"bo");
  EXPECT_EQ(Thrown([&] { bo->SetHandle(u"ANN"); }), "Duplicate handle");
  EXPECT_EQ(bo->Handle(), u"bo");
  EXPECT_EQ(r.Book.FindHandle(u"bo"), bo);

  // The test keeps its own pointer to the presenter so that it can read Asked and change Answer
  // between the calls.
  auto boxes = std::make_shared<TScriptedBoxes>(IDCANCEL);
  SetMessageBoxPresenter(boxes);
  TAddressItem *cy = r.AddContact(u"Cy", u"cy@x.test");
  cy->SetHandle(u"ann");
  ASSERT_EQ(boxes->Asked.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(boxes->Asked[0].Text), "Depicted duplicated handle \"ann\". Overwrite?");
  EXPECT_EQ(boxes->Asked[0].Caption, u"Confirm");
  // The mask keeps only the icon bits of the style; the buttons are not checked here.
  EXPECT_EQ(boxes->Asked[0].Style & 0xF0u, MB_ICONQUESTION);
  EXPECT_EQ(r.Book.FindHandle(u"ann"), ann);
  boxes->Answer = IDOK;
  TAddressItem *dee = r.AddContact(u"Dee", u"dee@x.test");
  dee->SetHandle(u"ann");
  EXPECT_EQ(r.Book.FindHandle(u"ann"), dee);
  // Taken out again so that boxes raised later are no longer answered by this script.
  SetMessageBoxPresenter(nullptr);
  // Renaming to the same handle in another case changes no registration.
  dee->SetHandle(u"ANN");
  EXPECT_EQ(r.Book.FindHandle(u"ann"), dee);
  EXPECT_EQ(Thrown([&] { r.Book.AddHandle(u"ann", bo); }), "Duplicate handle");
}

TEST(AddressBookTest, RefusedChangesLeaveTheBookAsItWas) {
  TRecordedBook r;
  TAddressItem *ann = r.AddContact(u"Ann", u"ann@x.test");
  r.Side->Allow = false;
  // Ann is added while changes are still allowed, to have something to delete. Clearing the log
  // drops her append line, so any line found at the end comes from a refused change.
  r.Log.clear();
  EXPECT_EQ(r.AddContact(u"Bo", u"bo@x.test"), nullptr);
  EXPECT_EQ(r.Book.AddGroup(u"Team", u"team"), nullptr);
  r.Book.Delete(ann);
  r.Book.ItemModified(ann);
  EXPECT_EQ(r.Book.Count(), 1);
  EXPECT_EQ(r.Book.GroupCount(), 0);
  EXPECT_TRUE(r.Log.empty());
}

TEST(AddressBookTest, ChangesReachTheFileSide) {
  TRecordedBook r;
  int updates = 0;
  r.Book.OnUpdate = [&](TAddressBook &) { ++updates; };
  TAddressItem *ann = r.AddContact(u"Ann", u"ann@x.test");
  TAddressGroup *team = r.Book.AddGroup(u"Team", u"team");
  // The names are built while both entries exist; they are needed after both have been deleted.
  const std::string a = TRecordingFileSide::Name(*ann), g = TRecordingFileSide::Name(*team);
  const std::int32_t before = r.Book.LastChange();
  r.Book.ItemModified(ann);
  EXPECT_EQ(ann->fChangeID, before + 1);
  EXPECT_EQ(ann->fTimeStamp, TRecordedBook::kNow);
  std::vector<TAddressItem *> deleted;
  r.Book.OnItemDeleted = [&](TAddressBook &, TAddressItem &c) { deleted.push_back(&c); };
  team->AddItem(ann);
  r.Book.DeleteGroup(team);
  // The book's first group has slot 1. Deleting the group must take the contact out of that slot,
  // which a later group may be given.
  EXPECT_FALSE(ann->InGroup(1));
  EXPECT_FALSE(ann->HasOption(aioHidden));
  EXPECT_EQ(r.Book.FindHandle(u"team"), nullptr);
  r.Book.Delete(ann);
  // The callback was in place when the group was deleted too, but it reports contacts only, so it
  // ran once.
  EXPECT_EQ(deleted.size(), 1u);
  // The third line comes from ItemModified and the fourth from AddItem, which writes the group and
  // not the contact. Deleting the group adds no rewrite of its member.
  EXPECT_EQ(r.Log, (std::vector<std::string>{"append " + a, "append " + g, "rewrite " + a, "rewrite " + g,
                                             "delete " + g, "delete " + a}));
  EXPECT_EQ(updates, 4);
  EXPECT_EQ(r.Side->AppendedHandles, std::vector<std::string>{"team"});
}

TEST(AddressBookTest, AddCopiesTheTemplateUnderItsOwnOptions) {
  TRecordedBook r;
  TAddressItem t;
  t.SetOption(aioNoName, true);
  t.SetOption(aioHidden, true);
  // With aioNoName set, the comma in "Lee, Ann" doesn't split off a first name, and the copy below
  // must keep it so.
  t.SetName(u"Lee, Ann");
  t.SetHandle(u"ann");
  t.AddEmail(u"ann@home.test");
  t.AddEmail(u"ann@work.test");
  t.SetMainEmailIndex(1);
  TAddressItem *c = r.Book.Add(&t);
  EXPECT_TRUE(c->HasOption(aioNoName));
  EXPECT_FALSE(c->HasOption(aioHidden));
  EXPECT_EQ(c->fFirstName, u"");
  EXPECT_EQ(c->MainEmail(), u"ann@work.test");
  EXPECT_EQ(c->fTimeStamp, TRecordedBook::kNow);
  // Equal disregards the hidden option: the template has it, the copy doesn't, and they still
  // count as equal.
  EXPECT_TRUE(c->Equal(t));
  // The handle is kept but not registered by Add; one already in the book is cleared.
  EXPECT_EQ(c->Handle(), u"ann");
  EXPECT_EQ(r.Book.FindHandle(u"ann"), nullptr);
  r.Book.AddHandle(u"ann", c);
  EXPECT_EQ(r.Book.Add(&t)->Handle(), u"");
}

TEST(AddressBookTest, FindersByIDSlotHandleAndSynchronisationIdentifier) {
  TRecordedBook r;
  TAddressItem *ann = r.AddContact(u"Ann", u"ann@x.test");
  TAddressGroup *team = r.Book.AddGroup(u"Team", u"team");
  team->fSynchroUID = u"card-7";
  EXPECT_EQ(r.Book.FindItemByID(ann->fBookID), ann);
  // Contacts and groups have book IDs, but each kind has its own finder. A group also has a slot,
  // fID, which is a different number with a different lookup.
  EXPECT_EQ(r.Book.FindItemByID(team->fBookID), nullptr);
  EXPECT_EQ(r.Book.GroupByBookID(team->fBookID), team);
  EXPECT_EQ(r.Book.GroupByID(team->fID), team);
  EXPECT_EQ(r.Book.GroupByHandle(u" TEAM "), team);
  // The synchronisation identifier is compared only when the second argument asks for it, and then
  // without regard to case.
  EXPECT_EQ(r.Book.GroupByHandle(u"CARD-7"), nullptr);
  EXPECT_EQ(r.Book.GroupByHandle(u"CARD-7", true), team);
  EXPECT_EQ(r.Book.GroupIndex(u"team"), 0);
  EXPECT_EQ(r.Book.GroupIndex(u"nosuch"), -1);
  EXPECT_EQ(r.Book.GetItem(5), nullptr);
}

TEST(AddressBookTest, CloudContactsAreListedByServerLocation) {
  TRecordedBook r;
  const struct {
    const char16_t *Cloud, *Location;
  } rows[] = {{u"acc", u"/b.vcf"}, {u"ACC", u"/a.vcf"}, {u"other", u"/c.vcf"}, {u"", u"/d.vcf"}};
  std::vector<TAddressItem *> items;
  for (const auto &row : rows) {
    TAddressItem t;
    t.SetIdxAttr(afield::CloudHandle, row.Cloud);
    t.SetIdxAttr(afield::ServerLocation, row.Location);
    // The flag is needed: without it Add drops the server location by which the list is ordered.
    items.push_back(r.Book.Add(&t, aaoKeepCloudInfo));
  }
  // "Acc" takes in "acc" and "ACC" but neither the other account nor the empty one. /a.vcf was
  // added second and comes first, so the order is that of the locations and not of the adds.
  const auto list = r.Book.GetCloudContacts(u"Acc");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, u"/a.vcf");
  EXPECT_EQ(list[0].second, items[1]);
  EXPECT_EQ(list[1].second, items[0]);
}

TEST(AddressBookTest, ClearEmptiesTheBookAndItsIndexes) {
  TRecordedBook r;
  TAddressItem *ann = r.AddContact(u"Ann", u"ann@x.test");
  r.Book.AddHandle(u"ann", ann);
  r.Book.AddGroup(u"Team", u"team");
  r.Book.Clear();
  EXPECT_EQ(r.Book.Count(), 0);
  EXPECT_EQ(r.Book.GroupCount(), 0);
  EXPECT_EQ(r.Book.FindHandle(u"ann"), nullptr);
  EXPECT_EQ(r.Book.GroupByID(1), nullptr);
  EXPECT_FALSE(r.Book.FindEmail(u"ann@x.test"));
  // IDs are never handed out again.
  EXPECT_GT(r.AddContact(u"Bo", u"bo@x.test")->fBookID, 2u);
}

TEST(AddressBookTest, ItemURLNamesTheEntryAndTheBook) {
  TRecordedBook r;
  r.Book.SetBookUID(u"book-1");
  TAddressItem *ann = r.AddContact(u"Ann Lee", u"ann@x.test");
  TAddressGroup *team = r.Book.AddGroup(u"Team", u"team");
  EXPECT_EQ(r.Book.ItemURL(nullptr), u"");
  TURLAddrBook c;
  // The first seven characters are the prefix of the URL; Parse takes what follows it.
  c.Parse(r.Book.ItemURL(ann).substr(7));
  EXPECT_EQ(c.GetWStr(urlv::To), u"ann@x.test");
  EXPECT_EQ(c.GetWStr(urlv::User), u"Ann Lee");
  EXPECT_EQ(c.GetWStr(urlv::EntryID), IntToStrW(static_cast<std::int32_t>(ann->fBookID)));
  EXPECT_EQ(c.GetWStr(urlv::AddrBook), u"book-1");
  TURLAddrBook g;
  g.Parse(r.Book.ItemURL(team).substr(7));
  // A group has no address of its own, so the address field holds the word "list" and the group is
  // named by its handle.
  EXPECT_EQ(g.GetWStr(urlv::To), u"list");
  EXPECT_EQ(g.GetWStr(urlv::Group), u"team");
  EXPECT_EQ(g.GetWStr(urlv::User), u"Team");
}

TEST(AddressBookTest, SettingsRecordRoundTripsAndKeepsThePasswordScrambled) {
  TAddressBook b;
  b.fName = u"Work";
  b.fBookType = abhCardDAVServer;
  b.fSyncServer = u"https://dav.example.test/";
  b.fAuthUserID = u"ann";
  b.fAuthPass = u"s3cret-pass";
  b.fLdapPort = 636;
  b.fLdapUnicode = false;
  b.fSyncFrequency = addrbook::sfHourly;
  b.fLastSyncUTC = 1700000000u;
  std::vector<std::uint8_t> buf;
  std::int32_t size = 0;
  b.Control().SaveDataToBuffer(buf, size);
  // Only the first size bytes belong to the record; the vector may be longer.
  const std::string bytes(buf.begin(), buf.begin() + size);
  EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos);
  TAddressBook back;
  back.Control().LoadDataFromBuffer(buf.data(), size);
  EXPECT_EQ(back.fName, u"Work");
  EXPECT_EQ(back.fBookType, abhCardDAVServer);
  EXPECT_EQ(back.fSyncServer, u"https://dav.example.test/");
  EXPECT_EQ(back.fAuthUserID, u"ann");
  EXPECT_EQ(back.fAuthPass, u"s3cret-pass");
  EXPECT_EQ(back.fLdapPort, 636);
  EXPECT_FALSE(back.fLdapUnicode);
  EXPECT_EQ(back.fSyncFrequency, addrbook::sfHourly);
  EXPECT_EQ(back.fLastSyncUTC, 1700000000u);
  EXPECT_FALSE(back.fLdapAllowClearPassword);
  // The default is false, so loading true is what proves that the option is stored at all.
  b.fLdapAllowClearPassword = true;
  b.Control().SaveDataToBuffer(buf, size);
  TAddressBook allowing;
  allowing.Control().LoadDataFromBuffer(buf.data(), size);
  EXPECT_TRUE(allowing.fLdapAllowClearPassword);
  // A text whose length runs past the body takes what is there.
  std::vector<std::uint8_t> cut(buf.begin(), buf.begin() + 8 + 2);
  cut[4] = 100;
  TAddressBook part;
  EXPECT_NO_THROW(part.Control().LoadDataFromBuffer(cut.data(), static_cast<std::int32_t>(cut.size())));
  EXPECT_EQ(part.fName, u"Wo");
}

// IDs must rise along the book's order, so taking an ID and appending the contact have to be one
// step under the book's lock. Otherwise one thread could take the lower ID and append after the
// other.
TEST(AddressBookTest, ContactsAddedFromTwoThreadsGetDistinctIDs) {
  TAddressBook b;
  // The tag keeps the addresses of the two threads apart, so one of each can be looked up at the
  // end.
  auto fill = [&](char16_t Tag) {
    for (int i = 0; i < 300; ++i) b.AddAddress(u"x", std::u16string(1, Tag) + IntToStrW(i) + u"@x.test");
  };
  std::thread one(fill, u'a'), two(fill, u'b');
  one.join();
  two.join();
  ASSERT_EQ(b.Count(), 600);
  for (int i = 1; i < b.Count(); ++i) EXPECT_LT(b.GetItem(i - 1)->fBookID, b.GetItem(i)->fBookID);
  EXPECT_TRUE(b.FindEmail(u"a299@x.test"));
  EXPECT_TRUE(b.FindEmail(u"b0@x.test"));
}

}  // namespace

namespace {

TEST(AddressBookTest, LogLinesAreDatedUtf8Lines) {
  TAddressBook b([] { return 46000.5; });
  b.AddLog(u"Synchronised Grüße");
  b.AddLog(u"second");
  const std::string &log = b.Log();
  const std::string first = "  Synchronised Grüße\r\n";
  const std::size_t end = log.find("\r\n") + 2;
  // If no line break was found, npos + 2 wraps round to a small number; the comparison uses the
  // same wrapped value to notice that.
  ASSERT_NE(end, std::string::npos + 2);
  // The date and time vary in form, so only the end of the line is compared. Lengths are in bytes,
  // in which the two non-ASCII letters take two each.
  EXPECT_EQ(log.substr(end - first.size(), first.size()), first);
  EXPECT_GT(end, first.size() + 6);  // a date and a time before the text
  // Ten characters: two blanks, the six letters of "second" and the line break.
  EXPECT_EQ(log.substr(log.size() - 10), "  second\r\n");
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
}

}  // namespace
