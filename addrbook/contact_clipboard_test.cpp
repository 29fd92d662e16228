/*
 * Copies contacts out of a small sample book and pastes them into an empty one, comparing
 * contacts, groups and memberships on both sides. Further tests look at the raw text and at input
 * that must be turned down.
 */
#include "addrbook/contact_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"

namespace {

// Gives null when the book has no such group, which the paste test uses to skip its member check
// for loose contacts.
TAddressGroup *GroupNamed(TAddressBook &B, const std::u16string &Name) {
  for (int i = 0; i < B.GroupCount(); ++i)
    if (B.GetGroupIdx(i)->fName == Name) return B.GetGroupIdx(i);
  return nullptr;
}

std::vector<TAddressItem *> Members(TAddressGroup &G) {
  std::vector<TAddressItem *> r;
  for (int i = 0; i < G.Count(); ++i)
    if (TAddressItem *I = G.GetItem(i)) r.push_back(I);
  return r;
}

std::vector<TAddressItem *> All(TAddressBook &B) {
  std::vector<TAddressItem *> r;
  for (int i = 0; i < B.Count(); ++i) r.push_back(B.GetItem(i));
  return r;
}

// Work: Anna and Bert in the group Team, Cleo in none.
struct TWork {
  TAddressBook Book;
  TAddressGroup *Team;
  TWork() {
    Team = Book.AddGroup(u"Team", u"team");
    Team->AddItem(Book.AddAddress(u"Anna", u"anna@example.test"));
    Team->AddItem(Book.AddAddress(u"Bert", u"bert@example.test"));
    Book.AddAddress(u"Cleo", u"cleo@example.test");
  }
};

// Searching with rfind from position 0 can match at the very start alone, so a result of 0 means
// the text begins with the marker line.
TEST(ContactClipboardTest, TheFormIsTheMarkerLineTheLdifAndAZeroByte) {
  TWork w;
  const std::string t = ContactClipboardText({w.Book.GetItem(0)}, w.Book, false, nullptr);
  EXPECT_EQ(t.rfind(std::string(kContactClipboardMarker) + "\r\n", 0), 0u);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), '\0');
  EXPECT_NE(t.find("anna@example.test"), std::string::npos);
}

// In the "contacts" row Anna and Bert come without their group, so both join Here, giving 2. In
// the "whole book" row Cleo belongs to no group but still stays out of Here, because the group
// Team came along.
TEST(ContactClipboardTest, PastingABookOrAGroupRecreatesItsGroupsAndLooseContactsJoinTheCurrentGroup) {
  struct Case {
    const char *Name;
    bool WholeBook, WithGroup, AllContacts;
    std::vector<std::u16string> Groups;  // of the target book after the paste, besides Here
    size_t InHere;                       // members of the target's current group after the paste
  } cases[] = {
      {"whole book", true, false, true, {u"Team"}, 0},
      {"group", false, true, false, {u"Team"}, 0},
      {"contacts", false, false, false, {}, 2},
  };
  for (const Case &c : cases) {
    TWork w;
    std::vector<TAddressItem *> items = c.AllContacts ? All(w.Book) : Members(*w.Team);
    const std::string text = ContactClipboardText(items, w.Book, c.WholeBook, c.WithGroup ? w.Team : nullptr);
    TAddressBook target;
    // This group exists before the paste, so it must not turn up among the groups reported in
    // made.
    TAddressGroup *here = target.AddGroup(u"Here", u"here");
    std::vector<TAddressGroup *> made;
    ASSERT_TRUE(PasteContactClipboard(text, target, here, &made)) << c.Name;
    EXPECT_EQ(target.Count(), static_cast<int>(items.size())) << c.Name;
    std::vector<std::u16string> names;
    for (TAddressGroup *g : made) names.push_back(g->fName);
    EXPECT_EQ(names, c.Groups) << c.Name;
    EXPECT_EQ(Members(*here).size(), c.InHere) << c.Name;
    if (TAddressGroup *team = GroupNamed(target, u"Team")) {
      EXPECT_EQ(Members(*team).size(), 2u) << c.Name;
    }
  }
}

// The inputs cover a bare marker, a marker followed by just a line break or a zero byte, LDIF
// without a marker, and a marker in the wrong letter case. Each must leave the target empty.
TEST(ContactClipboardTest, TextWithoutTheMarkerOrWithNothingAfterItIsNotPasted) {
  const std::string marker = kContactClipboardMarker;
  for (const std::string &text : {marker, marker + "\r\n", marker + "\r\n" + std::string(1, '\0'),
                                  std::string("dn: cn=Anna\r\nmail: anna@example.test\r\n"),
                                  std::string("$$$ ldif clipboard format $$$\r\ndn: cn=Anna\r\n")}) {
    TAddressBook target;
    EXPECT_FALSE(PasteContactClipboard(text, target, nullptr)) << text;
    EXPECT_EQ(target.Count(), 0) << text;
  }
}

}  // namespace
