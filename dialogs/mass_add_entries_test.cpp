/*
 * Checks how address lines pick their book and groups, sort, and get added, against open books
 * filled anew for each test. Work starts with one contact in two groups and Personal starts empty,
 * so a line's target depends on whether its address is Ann's. Lines are made by looking their
 * address up in those books, and the functions under test then receive them as plain pointers
 * while the fixture keeps owning them.
 */
#include "dialogs/mass_add_entries.h"

#include <gtest/gtest.h>

#include "addrbook/addrbook_test_support.h"
#include "addrbook/address_item.h"

namespace {

// Entries is declared after Books and is therefore destroyed first: the lines hold raw pointers to
// books and contacts.
class MassAddEntriesTest : public ::testing::Test {
protected:
  void SetUp() override {
    Personal = Books.Add(u"Personal");
    Work = Books.Add(u"Work");
    // The second argument is the handle; the "+"-joined group texts in these tests are made of
    // handles, not of the display names.
    Work->AddGroup(u"Team", u"team");
    Work->AddGroup(u"Board", u"board");
    TAddressItem *Ann = Work->AddAddress(u"Ann Lee", u"ann@example.test");
    Ann->SetIdxAttr(afield::Groups, u"team+board");
  }
  std::vector<TMassAddEntry *> Raw() {
    std::vector<TMassAddEntry *> R;
    for (auto &E : Entries) R.push_back(E.get());
    return R;
  }
  // The reference stays valid when later calls grow Entries, because the vector moves the owning
  // pointers and not the lines themselves.
  TMassAddEntry &Make(const std::u16string &Name, const std::u16string &Address) {
    Entries.push_back(MakeMassAddEntry(Books.Data, Name, Address));
    return *Entries.back();
  }
  TOpenBooks Books;
  TAddressBook *Personal = nullptr, *Work = nullptr;
  std::vector<std::unique_ptr<TMassAddEntry>> Entries;
};

TEST_F(MassAddEntriesTest, AnAddressAlreadyInABookShowsThatBookAndItsGroups) {
  // The contact is stored in lower case, so this match shows that the lookup ignores case.
  TMassAddEntry &Known = Make(u"Ann", u"ANN@example.test");
  EXPECT_EQ(Known.Book, Work);
  EXPECT_EQ(Known.ExistingBook, Work);
  EXPECT_EQ(Known.Groups, u"team+board");
  EXPECT_EQ(MassAddBookName(Known, Personal), u"Work");
  TMassAddEntry &New = Make(u"Bob", u"bob@example.test");
  EXPECT_EQ(New.Book, nullptr);
  EXPECT_EQ(New.Existing, nullptr);
  EXPECT_EQ(MassAddBookName(New, Personal), u"Personal");
}

TEST_F(MassAddEntriesTest, ChoosingTheBookThatHoldsTheAddressRestoresItsGroupsAndAnotherClearsThem) {
  TMassAddEntry &Known = Make(u"Ann", u"ann@example.test");
  EXPECT_FALSE(ChooseMassAddBook(Known, Work, Personal));
  // Personal is also the default here, so the line keeps nullptr instead of a pointer to Personal.
  EXPECT_TRUE(ChooseMassAddBook(Known, Personal, Personal));
  EXPECT_EQ(Known.Book, nullptr);  // the default book
  EXPECT_EQ(Known.Groups, u"");
  EXPECT_TRUE(ChooseMassAddBook(Known, Work, Personal));
  EXPECT_EQ(Known.Book, Work);
  EXPECT_EQ(Known.Groups, u"team+board");
  // The holding book as the default book: choosing the default restores the groups too.
  ChooseMassAddBook(Known, Personal, Work);
  EXPECT_EQ(Known.Groups, u"");
  // Book becomes nullptr, yet the groups return: the default book counts as the holding book when
  // it is Work.
  ChooseMassAddBook(Known, Work, Work);
  EXPECT_EQ(Known.Book, nullptr);
  EXPECT_EQ(Known.Groups, u"team+board");
}

TEST_F(MassAddEntriesTest, TheListSortsByItsColumnsInOrderAndTheNameDecidesATie) {
  Make(u"carl", u"c@example.test");
  Make(u"Ann", u"ann@example.test");  // in Work
  Make(u"bea", u"b@example.test");
  Make(u"Abe", u"z@example.test");
  // Ann alone has Work as her book; the other three have none and sort under Personal's name. With
  // -macBook Ann comes first, but the rest stay in ascending name order, since the minus sign
  // applies to its own column and not to the tie rule.
  auto Names = [this](const std::vector<int> &Columns) {
    std::vector<TMassAddEntry *> L = Raw();
    SortMassAddEntries(L, Columns, Personal);
    std::u16string R;
    for (TMassAddEntry *E : L) R += E->Name + u" ";
    return R;
  };
  const struct {
    std::vector<int> Columns;
    std::u16string Order;
  } kCases[] = {
      {{macName}, u"Abe Ann bea carl "},
      {{-macName}, u"carl bea Ann Abe "},
      {{macAddress}, u"Ann bea carl Abe "},
      // Personal before Work; within a book the name decides.
      {{macBook}, u"Abe bea carl Ann "},
      {{-macBook}, u"Ann Abe bea carl "},
      {{macBook, -macName}, u"carl bea Abe Ann "},
  };
  for (const auto &C : kCases) EXPECT_EQ(Names(C.Columns), C.Order);
}

TEST_F(MassAddEntriesTest, AFailureOnTheThirdOfFiveStopsTheRunAndKeepsTheFirstTwo) {
  TAddressBook *Locked = Books.Add(u"Locked");
  Locked->fReadOnly = true;
  // These addresses are new, so their lines have no book and go to Personal unless one is set
  // below.
  for (const char16_t *N : {u"a1", u"a2", u"a3", u"a4", u"a5"}) Make(N, std::u16string(N) + u"@example.test");
  Entries[1]->Book = Work;
  Entries[1]->Groups = u"team";
  Entries[2]->Book = Locked;
  std::vector<std::u16string> Done;
  TMassAddEntry *Failed =
      AddMassAddEntries(Raw(), Personal, [&](TMassAddEntry &E) { Done.push_back(E.Address); });
  ASSERT_EQ(Failed, Entries[2].get());
  EXPECT_EQ(Done, (std::vector<std::u16string>{u"a1@example.test", u"a2@example.test"}));
  EXPECT_TRUE(Personal->FindEmail(u"a1@example.test"));
  std::vector<TAddressItem *> Hits;
  ASSERT_TRUE(Work->FindEmail(u"a2@example.test", &Hits));
  EXPECT_EQ(Hits.front()->GetIdxAttr(afield::Groups), u"team");
  // a4 and a5 were bound for Personal, which accepts contacts, so their absence shows that the run
  // stopped instead of skipping a3.
  for (const char16_t *A : {u"a3@example.test", u"a4@example.test", u"a5@example.test"})
    EXPECT_FALSE(Personal->FindEmail(A) || Work->FindEmail(A) || Locked->FindEmail(A)) << Utf16ToUtf8(A);
}

TEST_F(MassAddEntriesTest, AnAddressInItsTargetBookJoinsTheGroupsWithoutASecondContact) {
  TMassAddEntry &Known = Make(u"Ann", u"ann@example.test");
  // The contact starts with "team+board"; ending with "board" shows that the line's groups replace
  // the old ones and are not merged in.
  Known.Groups = u"board";
  const int Before = Work->Count();
  EXPECT_EQ(AddMassAddEntries({&Known}, Personal, nullptr), nullptr);
  EXPECT_EQ(Work->Count(), Before);
  std::vector<TAddressItem *> Hits;
  ASSERT_TRUE(Work->FindEmail(u"ann@example.test", &Hits));
  EXPECT_EQ(Hits.front()->GetIdxAttr(afield::Groups), u"board");
  // Without a default book a line with no book of its own is passed over.
  TMassAddEntry &New = Make(u"Bob", u"bob@example.test");
  // A skipped line also answers nullptr, so the result alone does not tell that something was
  // added.
  EXPECT_EQ(AddMassAddEntries({&New}, nullptr, nullptr), nullptr);
  EXPECT_FALSE(Personal->FindEmail(u"bob@example.test"));
}

}  // namespace
