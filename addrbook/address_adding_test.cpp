/*
 * Checks how message addresses are cleaned, added to books and groups, and deleted again, mostly
 * by comparing the entries left in the books with expected texts. Each test builds its own set of
 * open books, so none depends on another. TGridView records what the grid is told, which shows
 * when posted changes arrive and which are left out. The last test runs look-ups on two threads
 * against adds and deletes on a third.
 */
#include "addrbook/address_adding.h"

#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/address_completion.h"
#include "addrbook/address_lookup.h"
#include "platform/utf.h"

namespace {

// Stands in for the address window and keeps a list of the grid calls in the order they arrive;
// the other callbacks do nothing.
class TGridView : public IAddrWindowView {
public:
  void FillTree(TAExpandItem *) override {}
  void SetStateW(const std::u16string &) override {}
  void BookClearing(TAddressBook &) override {}
  void FoundBookChanged() override {}
  void GridItemAdded(TAddressItem &I) override { Events.push_back("add " + Utf16ToUtf8(I.Name())); }
  // The pointer is left alone here, because a removed contact may already be freed when the call
  // arrives.
  void GridItemRemoved(const TAddressItem *) override { Events.push_back("drop"); }
  std::vector<std::string> Events;
};

struct TBooks : TOpenBooks {
  // Gives one "name address" text per contact in book order, so a single comparison checks count,
  // order and content.
  static std::vector<std::string> Entries(TAddressBook &B) {
    std::vector<std::string> r;
    for (int i = 0; i < B.Count(); ++i) r.push_back(Utf16ToUtf8(B.GetItem(i)->Name() + u" " + B.GetItem(i)->MainEmail()));
    return r;
  }
};

// CR LF must give two blanks, which shows that characters are replaced one for one and not merged.
TEST(AddressAdding, MessageTextsLoseControlCharactersAndMailtoItsQuery) {
  const std::pair<const char16_t *, const char16_t *> cases[] = {
      {u"John\rDoe <j@x.test>", u"John Doe <j@x.test>"},
      {u"Evil\r\nBcc: all@x.test <e@x.test>", u"Evil  Bcc: all@x.test <e@x.test>"},
      {u"a\u0001b\u001Fc\u007Fd\u0085e", u"a b c d e"},
      {u"mailto:ann@x.test?subject=Hello", u"ann@x.test"},
      {u"MAILTO:bob@x.test", u"bob@x.test"},
      {u"Plain <p@x.test>", u"Plain <p@x.test>"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(CleanMessageAddress(in), out) << Utf16ToUtf8(in);
  // The length is given explicitly, because a plain literal would end at the NUL and the test
  // would miss it.
  const std::u16string withNul(u"a\0b", 3);
  EXPECT_EQ(CleanMessageAddress(withNul), u"a b");
}

// The name is quoted in the input, so this covers the whole path of cleaning, splitting and
// storing.
TEST(AddressAdding, ANameWithACrIsStoredWithABlank) {
  TBooks t;
  TAddressBook *b = t.Add(u"Main");
  TAddressItem *I = AddAddressEx(t.Data, nullptr, u"\"John\rDoe\" <john@x.test>", u"", nullptr, nullptr);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Name(), u"John Doe");
  EXPECT_EQ(TBooks::Entries(*b), std::vector<std::string>{"John Doe john@x.test"});
}

TEST(AddressAdding, TheSameAddressUnderAnotherNameIsASecondEntry) {
  TBooks t;
  TAddressBook *b = t.Add(u"Main");
  b->AddAddress(u"Johnny", u"john@x.test");
  TAddressItem *I = AddAddressEx(t.Data, nullptr, u"John <john@x.test>", u"", nullptr, nullptr);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Name(), u"John");
  EXPECT_EQ(TBooks::Entries(*b), (std::vector<std::string>{"Johnny john@x.test", "John john@x.test"}));
  // The same name and address again: the entry found is used.
  EXPECT_EQ(AddAddressEx(t.Data, nullptr, u"John <JOHN@x.test>", u"", nullptr, nullptr), I);
  EXPECT_EQ(b->Count(), 2);
}

// No book is passed in, so the group handle alone decides: "team" exists only in Work, and Main
// must stay empty.
TEST(AddressAdding, NamedGroupsChooseTheBooksAndUnknownGroupsTheDefaultBook) {
  TBooks t;
  TAddressBook *main = t.Add(u"Main");
  TAddressBook *work = t.Add(u"Work");
  TAddressGroup *team = work->AddGroup(u"Team", u"team");
  std::vector<std::u16string> log;
  TAddressItem *I = AddAddressEx(t.Data, nullptr, u"Ann <ann@x.test>", u"team", nullptr, &log);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Owner(), work);
  EXPECT_TRUE(team->HasMember(I->fBookID));
  EXPECT_EQ(main->Count(), 0);
  EXPECT_EQ(log, (std::vector<std::u16string>{u"Address entry for \"Ann <ann@x.test>\" added to \"Work\"",
                                              u"Address entry \"Ann <ann@x.test>\" added to groups \"Team\" (team) of \"Work\""}));
  // Already a member of every named group: no line at all.
  log.clear();
  EXPECT_EQ(AddAddressEx(t.Data, nullptr, u"Ann <ann@x.test>", u"team", nullptr, &log), I);
  EXPECT_TRUE(log.empty());
  // A group that no book has: the default book only.
  TAddressItem *B = AddAddressEx(t.Data, nullptr, u"bob@x.test", u"nosuchgroup", nullptr, &log);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Owner(), main);
  EXPECT_EQ(B->Name(), u"bob");
  EXPECT_EQ(work->Count(), 1);
}

// The first call has an address but no book to take it; the second is blank and returns before any
// book is looked for.
TEST(AddressAdding, WithoutAnyBookNothingIsAdded) {
  TBooks t;
  EXPECT_EQ(AddAddressEx(t.Data, nullptr, u"Ann <ann@x.test>", u"", nullptr, nullptr), nullptr);
  EXPECT_EQ(AddAddressEx(t.Data, nullptr, u"  ", u"", nullptr, nullptr), nullptr);
}

// Two contacts share the address, and "Ann Two" is also in Choir, which is what separates the
// methods.
TEST(AddressAdding, DeletingByMethodKeepsOrRemovesTheEntries) {
  struct TCase {
    TAddressDelMethod Method;
    // The number of entries found, not of those deleted: with dmFromGroup it is 2 although both
    // stay in the book.
    int Count;
    std::vector<std::string> Left;
    bool InTeam;
  } cases[] = {
      {dmFromGroup, 2, {"Ann ann@x.test", "Ann Two ann@x.test"}, false},
      {dmFromGroupCompletely, 2, {"Ann Two ann@x.test"}, false},  // the one also in Choir stays
      {dmFromDefault, 2, {}, false},
  };
  for (const TCase &c : cases) {
    // Fresh books for each case, since the case before has changed its own.
    TBooks t;
    TAddressBook *b = t.Add(u"Main");
    TAddressGroup *team = b->AddGroup(u"Team", u"team");
    TAddressGroup *choir = b->AddGroup(u"Choir", u"choir");
    TAddressItem *one = b->AddAddress(u"Ann", u"ann@x.test");
    TAddressItem *two = b->AddAddress(u"Ann Two", u"ann@x.test");
    team->AddItems({one, two});
    choir->AddItem(two);
    // The group name also selects the book here, because Team belongs to Main.
    EXPECT_EQ(DeleteAddress(t.Data, nullptr, u"ann@x.test", u"team", nullptr, c.Method), c.Count) << c.Method;
    EXPECT_EQ(TBooks::Entries(*b), c.Left) << c.Method;
    EXPECT_EQ(team->Count(), 0) << c.Method;
  }
}

// Without groups only the default book would be a target; dmFromAll has to add the other one. The
// name in the text plays no part in the search.
TEST(AddressAdding, DeletingFromAllReachesEveryBook) {
  TBooks t;
  TAddressBook *a = t.Add(u"A");
  TAddressBook *b = t.Add(u"B");
  a->AddAddress(u"Ann", u"ann@x.test");
  b->AddAddress(u"Ann", u"ann@x.test");
  EXPECT_EQ(DeleteAddress(t.Data, nullptr, u"Ann <ann@x.test>", u"", nullptr, dmFromAll), 2);
  EXPECT_EQ(a->Count() + b->Count(), 0);
}

TEST(AddressAdding, TheGridHearsOnlyOfTheBookOrGroupItShows) {
  // The test thread has to count as the main thread, so that changes made in the filter thread are
  // posted and not delivered at once.
  SetMainThread();
  TBooks t;
  TGridView view;
  t.Data.SetView(&view);
  t.Data.AllocateHandle();
  TAddressBook *shown = t.Add(u"Shown");
  TAddressBook *other = t.Add(u"Other");
  TAddressGroup *team = shown->AddGroup(u"Team", u"team");
  // AddGroup gives a new group the agoHide option; it is cleared here.
  team->SetOptions(0);
  t.Data.CurBook = shown;
  // Bob goes into a book that is not shown, so neither his add nor his delete may reach the view.
  std::thread filter([&] {
    AddAddressEx(t.Data, nullptr, u"Ann <ann@x.test>", u"", shown, nullptr);
    AddAddressEx(t.Data, nullptr, u"Bob <bob@x.test>", u"", other, nullptr);
    DeleteAddress(t.Data, nullptr, u"bob@x.test", u"", other, dmFromDefault);
    DeleteAddress(t.Data, nullptr, u"ann@x.test", u"", shown, dmFromDefault);
  });
  // The join comes first, so all changes are posted before the view is looked at, and nothing
  // writes to Events meanwhile.
  filter.join();
  EXPECT_TRUE(view.Events.empty()) << "posted, not told from the filter's thread";
  // Delivers the posted changes. The add of Ann is left out because her contact no longer exists,
  // and only the drop comes through.
  ProcessMessages();
  EXPECT_EQ(view.Events, (std::vector<std::string>{"drop"})) << "Ann was gone before her add arrived";
  // A group shown: adds into it reach the grid, adds elsewhere in the book do not.
  view.Events.clear();
  t.Data.CurGroup = team;
  // On the main thread the add shows up without ProcessMessages. Dora goes into the same book but
  // not into the open group, so she is not reported.
  AddAddressEx(t.Data, nullptr, u"Cleo <cleo@x.test>", u"team", shown, nullptr);
  AddAddressEx(t.Data, nullptr, u"Dora <dora@x.test>", u"", shown, nullptr);
  EXPECT_EQ(view.Events, std::vector<std::string>{"add Cleo"});
}

}  // namespace

namespace {

// Look-ups from a filter's thread and the editor's search thread while the
// main thread adds and deletes contacts: the window's lock keeps every
// reader off a contact being freed (the sanitizer build checks it).
TEST(AddressAdding, LookupsFromOtherThreadsSurviveAddsAndDeletes) {
  TOpenBooks t;
  t.Add(u"Main");
  t.Add(u"Other");
  std::atomic<bool> done{false};
  std::atomic<int> lookups{0};
  std::thread filter([&] {
    while (!done) {
      std::vector<TAddressItem *> found;
      // The lock is held until the name has been read, since the main thread could free the
      // contact right after the look-up.
      std::lock_guard lock(t.Data.CS);
      if (TAddressItem *I = FindAddressEx(t.Data, u"someone@x.test", &found, u"")) (void)I->Name().size();
      ++lookups;
    }
  });
  std::thread editor([&] {
    while (!done) {
      // This thread takes no lock of its own, and its callback gets a text, not a pointer to a
      // contact.
      ScanAddressPart(t.Data, nullptr, u"some", [](const std::u16string &Item, bool &) { (void)Item.size(); }, 0);
      ++lookups;
    }
  });
  // Each round uses a new name, so a new contact is made every time. Round 0 leaves one, round 1
  // adds a second and deletes both, so the readers meet an empty book, one entry or two.
  for (int i = 0; i < 10000; ++i) {
    const std::u16string address = u"Someone " + Utf8ToUtf16(std::to_string(i)) + u" <someone@x.test>";
    ASSERT_NE(AddAddressEx(t.Data, nullptr, address, u"", nullptr, nullptr), nullptr);
    if (i % 2) DeleteAddress(t.Data, nullptr, u"someone@x.test", u"", nullptr, dmFromAll);
  }
  done = true;
  // Both threads use t and must have ended before it is destroyed.
  filter.join();
  editor.join();
  EXPECT_GT(lookups.load(), 0);
}

}  // namespace
