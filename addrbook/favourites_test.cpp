/*
 * Builds menus from small books and reads them back through entries and menu indexes. The first
 * test follows the order, the hiding and the change marks; the second sorts two groups that are
 * each other's parent. Contacts become favourites through a helper, since plain ones are not
 * listed.
 */
#include "addrbook/favourites.h"

#include <gtest/gtest.h>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "platform/utf.h"

namespace {

TAddressItem *Favourite(TAddressBook &B, const char16_t *Name, const char16_t *Address) {
  TAddressItem *I = B.AddAddress(Name, Address);
  I->SetOption(aioFavourite, true);
  return I;
}

// Team is added before Club, so the expected order comes from sorting. Cid is no favourite and
// appears nowhere. booksModified is false, so the first build is set off by the book's own mark.
TEST(FavouritesMenu, AFavouriteOfAHidingMenuGroupIsListedOnlyInsideItsSubmenu) {
  TAddressBook book;
  book.fName = u"Work";
  TAddressItem *ann = Favourite(book, u"Ann", u"ann@example.test");
  TAddressItem *bob = Favourite(book, u"Bob", u"bob@example.test");
  book.AddAddress(u"Cid", u"cid@example.test");
  TAddressGroup *team = book.AddGroup(u"Team", u"team");
  team->SetOptions(AgoBit(agoMenu) | AgoBit(agoHide));
  team->AddItem(ann);
  TAddressGroup *club = book.AddGroup(u"Club", u"club");
  club->SetOptions(AgoBit(agoMenu));
  club->AddItem(bob);
  TFavouritesMenu menu;
  bool booksModified = false;
  ASSERT_TRUE(menu.CheckMenu({&book}, booksModified));
  std::vector<std::string> top;
  for (const auto &e : menu.Entries()) top.push_back(Utf16ToUtf8(e.Text));
  // Club before Team by name; Bob stays in the main list too, his group does not hide him.
  EXPECT_EQ(top, (std::vector<std::string>{"Club", "Team", "Bob <bob@example.test>"}));
  // Team is the second group: sub-list 1, whose line 0 is its own address, line 1 the separator.
  EXPECT_EQ(menu.GetFavObject(2000001), team);
  // 2000000 / 1000000 - 1 = 1 is Team's entry, and the remainder is the line: 0 here, 2 for Ann.
  EXPECT_EQ(menu.GetFavObject(2000000), team);
  EXPECT_EQ(menu.GetFavText(2000001), u"");
  EXPECT_EQ(menu.GetFavText(2000002), u"Ann <ann@example.test>");
  EXPECT_EQ(menu.GetFavObject(2000002), ann);
  // A group's main entry answers its sub-list's first line.
  EXPECT_EQ(menu.GetFavText(1), u"team <list>");
  EXPECT_EQ(menu.GetFavObject(2), bob);
  EXPECT_EQ(menu.GetFavObject(-1), nullptr);
  EXPECT_EQ(menu.GetFavObject(9000000), nullptr);
  EXPECT_FALSE(menu.CheckMenu({&book}, booksModified)) << "nothing changed since";
}

TEST(FavouritesMenu, AGroupWithADamagedParentChainStillSorts) {
  TAddressBook book;
  TAddressGroup *a = book.AddGroup(u"A", u"a");
  TAddressGroup *b = book.AddGroup(u"B", u"b");
  // Each group names the other as parent, so following the parents never reaches a top. Both also
  // need a member, because CheckMenu skips empty groups.
  a->fParentBookID = b->fBookID;
  b->fParentBookID = a->fBookID;
  for (TAddressGroup *G : {a, b}) {
    G->SetOptions(AgoBit(agoMenu));
    G->AddItem(book.AddAddress(u"X", u"x@example.test"));
  }
  TFavouritesMenu menu;
  bool booksModified = true;
  EXPECT_NO_THROW(menu.CheckMenu({&book}, booksModified));
  EXPECT_EQ(menu.Entries().size(), 2u);
  EXPECT_FALSE(booksModified);
}

}  // namespace
