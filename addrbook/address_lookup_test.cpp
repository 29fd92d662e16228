#include "addrbook/address_lookup.h"

#include <gtest/gtest.h>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "platform/utf.h"

namespace {

TEST(AddressLookup, FindAddressExSearchesTheBooksWhoseIdentifiersTheListHolds) {
  TAddrWindowData data;
  TAddressItem *entries[3] = {};
  const char16_t *uids[] = {u"A1", u"B2", u"C3"};
  for (int i = 0; i < 3; ++i) {
    auto b = std::make_unique<TAddressBook>();
    b->SetBookUID(uids[i]);
    entries[i] = b->AddAddress(u"John", u"john@example.test");
    data.AddAddressBook(std::move(b));
  }
  struct TCase {
    const char16_t *List;
    std::vector<TAddressItem *> Found;
  } cases[] = {
      {u"", {entries[0], entries[1], entries[2]}},
      {u"A1B2", {entries[0], entries[1]}},  // plain substring: B2 is in the list too
      {u" C3 ", {entries[2]}},
      {u"D4", {}},
  };
  for (const TCase &c : cases) {
    std::vector<TAddressItem *> found;
    TAddressItem *first = FindAddressEx(data, u"John Doe <JOHN@example.test>", &found, c.List);
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(first, c.Found.empty() ? nullptr : c.Found.front());
  }
  EXPECT_EQ(FindAddressEx(data, u"", nullptr, u""), nullptr);
}

TEST(AddressLookup, ResolveNameFindsByNameHandleAddressesOrCompany) {
  TAddrWindowData data;
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressItem *john = book->AddAddress(u"John Smith", u"js@example.test");
  TAddressItem *works = book->AddAddress(u"Mary", u"mary@example.test");
  works->SetIdxAttr(9, u"Smithfield Ltd");
  TLookupDialogs none;
  int mr = 0;
  EXPECT_EQ(ResolveName(data, u"", false, false, mr, none), nullptr) << "two entries, no chooser";
  EXPECT_EQ(mr, 7);
  EXPECT_EQ(ResolveName(data, u"john", false, false, mr, none), john);
  EXPECT_EQ(mr, 1);
  EXPECT_EQ(ResolveName(data, u"mary@", false, false, mr, none), works);
  EXPECT_EQ(ResolveName(data, u"nobody", false, false, mr, none), nullptr);
  EXPECT_EQ(mr, 1);
  // "smi" is in John's name and in Mary's company: the chooser decides.
  std::vector<TAddressItem *> offered;
  TLookupDialogs chooser;
  chooser.ChooseEntry = [&](const std::vector<TAddressItem *> &L, bool) {
    offered = L;
    return static_cast<TAddressItem *>(nullptr);
  };
  EXPECT_EQ(ResolveName(data, u"smi", false, true, mr, chooser), nullptr);
  EXPECT_EQ(offered, (std::vector<TAddressItem *>{john, works}));
  EXPECT_EQ(mr, 2);
}

TEST(AddressLookup, ShowDetailsOpensTheEntryOfTheBookAndIdOrOfTheAddress) {
  TAddrWindowData data;
  auto made = std::make_unique<TAddressBook>();
  made->fName = u"Friends";
  TAddressBook *book = data.AddAddressBook(std::move(made));
  TAddressItem *ann = book->AddAddress(u"Ann", u"ann@example.test");
  TAddressItem *anna = book->AddAddress(u"Anna", u"ann@example.test");
  std::vector<TAddressItem *> shown;
  TLookupDialogs d;
  d.ShowEntry = [&](TAddressItem &I, bool) { shown.push_back(&I); };
  const std::u16string id = u"FRIENDS\\" + Utf8ToUtf16(std::to_string(anna->fBookID));
  EXPECT_EQ(ShowDetails(data, id, u"", u"", true, d), 0);
  EXPECT_EQ(ShowDetails(data, u"Friends\\x", u"ANNA", u"ann@example.test", true, d), 0);
  EXPECT_EQ(ShowDetails(data, u"", u"Other", u"ann@example.test", true, d), 0);
  EXPECT_EQ(ShowDetails(data, u"Enemies\\1", u"", u"nobody@example.test", true, d), 14);
  EXPECT_EQ(shown, (std::vector<TAddressItem *>{anna, anna, ann}));
}

TEST(AddressLookup, FindBookAsksOnlyTheFirstBookOfTheIdentifierForTheGroup) {
  TAddrWindowData data;
  TAddressBook *first = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressBook *second = data.AddAddressBook(std::make_unique<TAddressBook>());
  first->SetBookUID(u"uid");
  second->SetBookUID(u"uid");
  TAddressGroup *team = second->AddGroup(u"Team", u"team");
  TAddressGroup *g = nullptr;
  EXPECT_EQ(FindBook(data, u"UID", &g), first);
  EXPECT_EQ(FindBook(data, u"uid@team", &g), nullptr);
  first->AddGroup(u"Team", u"team");
  EXPECT_EQ(FindBook(data, u"uid@ team", &g), first);
  EXPECT_NE(g, team);
  EXPECT_EQ(FindBook(data, u"other", &g), nullptr);
}

}  // namespace
