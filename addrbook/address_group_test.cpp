/*
 * Checks contact groups from their stored bytes up to their place in an address book. Tests of
 * numbered fields, saved bodies, header texts and handle cleaning need no book and mostly use a
 * bare TAddressGroup. The others build a TRecordedBook and follow membership, hiding, nesting and
 * handle lists between its groups and contacts; its Log lets a test count how often a group was
 * written.
 */
#include "addrbook/address_group.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "addrbook/addrbook_test_support.h"

namespace {

int CountOf(const std::vector<std::string> &Log, const std::string &Line) {
  return static_cast<int>(std::count(Log.begin(), Log.end(), Line));
}

TEST(AddressGroupTest, EmptyBodyIsTwelveBytes) {
  TAddressGroup g;
  std::vector<std::uint8_t> buf;
  std::int32_t size = 0;
  g.SaveDataToBuffer(buf, size);
  // Read as little-endian 32-bit integers these bytes are -1, 0 and -10. A group with nothing set
  // adds no field record to them.
  const std::vector<std::uint8_t> want = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0xf6, 0xff, 0xff, 0xff};
  EXPECT_EQ(size, 12);
  EXPECT_EQ(buf, want);
}

TEST(AddressGroupTest, FieldsReadAndWriteAsNumbered) {
  struct TCase {
    int Field;
    std::u16string Write, Read;
  } cases[] = {
      {0, u"Team", u"Team"},
      {5, u"note", u"note"},
      {6, u"+ +", u"+ +   "},
      {6, u"x+ +++y", u"++ +++"},
      {7, u"utf-8€", u"utf-8 "},
      {8, u"Grüße", u"Grüße"},
      {11, u"7", u"7"},
      {11, u"-1", u"4294967295"},
      {11, u"x", u"4294967295"},
      {11, u"99999999999", u"4294967295"},
      {16, u"cloud", u"cloud"},
      {17, u"x", u""},
  };
  // Field 6 is a row of six flags where any non-blank character counts as set: "x+ +++y" reads
  // back as "++ +++", its seventh character being ignored, and a short text is padded with blanks.
  // In field 11 a negative, unreadable or too large number reads as 4294967295, which is 2^32 - 1.
  // Field 17 accepts a write but reads as empty.
  for (const TCase &k : cases) {
    TAddressGroup g;
    g.SetIdxAttr(k.Field, k.Write);
    EXPECT_EQ(Utf16ToUtf8(g.GetIdxAttr(k.Field)), Utf16ToUtf8(k.Read)) << k.Field << " " << Utf16ToUtf8(k.Write);
  }
  TAddressGroup g;
  // The marks stand at positions 0 and 2, which turn on agoMenu and ago_New; agoHide is not among
  // them and stays off.
  g.SetIdxAttr(6, u"+ +");
  EXPECT_TRUE(g.HasOption(agoMenu));
  EXPECT_FALSE(g.HasOption(agoHide));
  EXPECT_TRUE(g.HasOption(ago_New));
  // The UTF-7 form of a template wins over the plain one.
  g.SetIdxAttr(2, u"plain");
  EXPECT_EQ(g.NewTemplateW(), u"plain");
  g.SetNewTemplateW(u"Grüße");
  EXPECT_EQ(g.NewTemplateW(), u"Grüße");
  // UTF-7 writes letters outside ASCII as a run that begins with "+", so finding one shows that
  // the text was kept encoded.
  EXPECT_NE(g.fNewTemplateUTF7.find('+'), std::string::npos);
}

TEST(AddressGroupTest, BodyRoundTripsFieldsAndMembers) {
  TAddressGroup g;
  g.SetIdxAttr(0, u"Team");
  g.SetIdxAttr(5, u"Comment");
  g.SetIdxAttr(6, u" + +");
  g.SetIdxAttr(11, u"12");
  // The IDs go in as 9, 4, 30 and must come back ascending, so the order of adding is not kept.
  for (std::uint32_t id : {9u, 4u, 30u}) g.AddMemberID(id);
  std::vector<std::uint8_t> buf;
  std::int32_t size = 0;
  g.SaveDataToBuffer(buf, size);
  TAddressGroup back;
  back.LoadDataFromBuffer(buf.data(), size);
  for (int f = 0; f <= 16; ++f) EXPECT_EQ(back.GetIdxAttr(f), g.GetIdxAttr(f)) << f;
  EXPECT_EQ(back.MemberIDs(), (std::vector<std::uint32_t>{4, 9, 30}));
}

TEST(AddressGroupTest, OverlongMemberCountLoadsTheIDsThatAreThere) {
  const std::vector<std::uint8_t> body = ReadAddrbookFixture("group_overlong.bin");
  // Stops the test here when the fixture could not be read, as the checks below need its bytes.
  ASSERT_FALSE(body.empty());
  TAddressGroup g;
  EXPECT_NO_THROW(g.LoadDataFromBuffer(body.data(), static_cast<std::int32_t>(body.size())));
  EXPECT_EQ(g.fName, u"team");
  EXPECT_EQ(g.MemberIDs(), (std::vector<std::uint32_t>{4, 9}));
  // A cut field record ends the body.
  TAddressGroup cut;
  // Ten bytes cannot hold the whole name: a field number and a length take eight, and "team" needs
  // four more.
  EXPECT_NO_THROW(cut.LoadDataFromBuffer(body.data(), 10));
  EXPECT_EQ(cut.fName, u"");
}

TEST(AddressGroupTest, HeaderTextsOfAGroup) {
  TAddressGroup g;
  g.fName = u"My Team";
  g.SetHandle(u"my team");
  // The address is built from the handle, with "<list>" where a contact would have its mail
  // address.
  EXPECT_EQ(g.EmailAddressRFC(0), u"my team <list>");
  EXPECT_EQ(g.EmailNameRFC(), u"My Team");
  // A handle that needs quoting is returned quoted in place of the name. Once it already carries
  // its quotes, the group's name is used again.
  g.SetHandle(u"Lee, Ann");
  EXPECT_EQ(g.EmailNameRFC(), u"\"Lee, Ann\"");
  g.SetHandle(u"\"Lee, Ann\"");
  EXPECT_EQ(g.EmailNameRFC(), u"My Team");
}

TEST(AddressGroupTest, MembershipFromAHandleListJoinsKnownGroupsOnly) {
  TRecordedBook b;
  TAddressGroup *team = b.Book.AddGroup(u"Team", u"team");
  TAddressGroup *other = b.Book.AddGroup(u"Other", u"other");
  TAddressItem *c = b.AddContact(u"Ann", u"ann@x.test");
  // Field -5 is the contact's list of group handles, joined by "+". Blanks around a handle and
  // empty pieces are ignored, and "nosuch" creates no group.
  c->SetIdxAttr(-5, u" team + nosuch ++");
  EXPECT_TRUE(team->HasMember(c->fBookID));
  EXPECT_FALSE(other->HasMember(c->fBookID));
  EXPECT_EQ(c->GetIdxAttr(-5), u"team");
  EXPECT_TRUE(c->HasOption(aioHidden));  // new groups hide their members
  // Handles match without regard to case, and the list reads back in the book's group order with
  // each group's own spelling, hence "team+other".
  c->SetIdxAttr(-5, u"other+TEAM");
  EXPECT_EQ(c->GetIdxAttr(-5), u"team+other");
  // The text is the complete membership, so an empty one takes the contact out of both groups and
  // ends its hiding.
  c->SetIdxAttr(-5, u"");
  EXPECT_EQ(team->Count(), 0);
  EXPECT_EQ(other->Count(), 0);
  EXPECT_FALSE(c->HasOption(aioHidden));
  EXPECT_FALSE(c->InGroup(team->fID));
}

TEST(AddressGroupTest, AddingOneContactTwiceWritesTheGroupOnce) {
  TRecordedBook b;
  TAddressGroup *team = b.Book.AddGroup(u"Team", u"team");
  TAddressItem *c = b.AddContact(u"Ann", u"ann@x.test");
  // CountOf compares whole log lines, so this must be exactly what the file side logs for a
  // rewrite of the group.
  const std::string write = "rewrite " + TRecordingFileSide::Name(*team);
  EXPECT_TRUE(team->AddItem(c));
  EXPECT_FALSE(team->AddItem(c));
  EXPECT_EQ(CountOf(b.Log, write), 1);
  EXPECT_EQ(team->Count(), 1);
  EXPECT_EQ(team->GetItem(0), c);
  EXPECT_TRUE(team->RemoveItem(c));
  EXPECT_FALSE(team->RemoveItem(c));
  EXPECT_EQ(CountOf(b.Log, write), 2);
  // A list writes once for all it added.
  TAddressItem *d = b.AddContact(u"Bo", u"bo@x.test");
  EXPECT_TRUE(team->AddItems({c, d, c}));
  EXPECT_EQ(CountOf(b.Log, write), 3);
  // Both contacts are members by now, so nothing changes, the result is false and the count of
  // writes stays at 3.
  EXPECT_FALSE(team->AddItems({c, d}));
  EXPECT_EQ(CountOf(b.Log, write), 3);
}

TEST(AddressGroupTest, ReindexBindsMembersAndDropsIDsAboveTheLastContact) {
  TRecordedBook b;
  TAddressItem *c1 = b.AddContact(u"One", u"1@x.test");
  TAddressItem *c2 = b.AddContact(u"Two", u"2@x.test");
  TAddressItem *c3 = b.AddContact(u"Three", u"3@x.test");
  TAddressItem *c4 = b.AddContact(u"Four", u"4@x.test");
  // Both IDs are read while the contacts still exist, because c3 is deleted on the next line.
  const std::uint32_t gone = c3->fBookID, high = c4->fBookID;
  b.Book.Delete(c3);
  TAddressGroup *team = b.Book.AddGroup(u"Team", u"team");
  for (std::uint32_t id : {high + 50, high, gone, c2->fBookID}) team->AddMemberID(id);
  team->Reindex(true);
  // Only high + 50 lies above the last contact and is dropped. The deleted contact's ID stays, and
  // its place at index 1 yields a null item that callers must expect.
  EXPECT_EQ(team->MemberIDs(), (std::vector<std::uint32_t>{c2->fBookID, gone, high}));
  EXPECT_EQ(team->GetItem(0), c2);
  EXPECT_EQ(team->GetItem(1), nullptr);
  EXPECT_EQ(team->GetItem(2), c4);
  EXPECT_TRUE(c2->InGroup(team->fID));
  EXPECT_TRUE(c4->HasOption(aioHidden));
  EXPECT_FALSE(c1->InGroup(team->fID));
}

TEST(AddressGroupTest, HidingFollowsTheGroupsThatHide) {
  TRecordedBook b;
  TAddressGroup *hides = b.Book.AddGroup(u"Hides", u"hides");
  TAddressGroup *shown = b.Book.AddGroup(u"Shown", u"shown");
  // Clears the options a new group starts with, so that this group does not hide its members.
  shown->SetOptions(0);
  TAddressItem *both = b.AddContact(u"Both", u"both@x.test");
  TAddressItem *only = b.AddContact(u"Only", u"only@x.test");
  hides->AddItem(both);
  shown->AddItems({both, only});
  EXPECT_TRUE(both->HasOption(aioHidden));
  EXPECT_FALSE(only->HasOption(aioHidden));
  shown->SetOptions(AgoBit(agoHide));
  EXPECT_TRUE(only->HasOption(aioHidden));
  // The new value replaces all options and lacks agoHide, so "only" is visible again while "both"
  // is still hidden by the other group.
  shown->SetOptions(AgoBit(agoMenu));
  EXPECT_FALSE(only->HasOption(aioHidden));
  EXPECT_TRUE(both->HasOption(aioHidden));
  // Leaving the last hiding group shows the contact again.
  hides->RemoveItem(both);
  EXPECT_FALSE(both->HasOption(aioHidden));
}

TEST(AddressGroupTest, SanitizeHandleReplacesWhatHandlesCannotHold) {
  const struct {
    std::u16string In, Out;
  } cases[] = {
      {u"a b+c,d", u"a_b#c`d"},
      {u"  x\"(<)>\\|  ", u"x'[[]]/!"},
      {u"", u""},
  };
  // The substitutes avoid characters with a meaning in lists, such as the "+" between handles and
  // the comma between addresses. Outer blanks are trimmed before inner ones become "_".
  for (const auto &k : cases) EXPECT_EQ(Utf16ToUtf8(SanitizeHandle(k.In)), Utf16ToUtf8(k.Out));
}

TEST(AddressGroupTest, NestingStopsAtAMissingOrRepeatedParent) {
  TRecordedBook b;
  b.Book.fName = u"Book";
  TAddressGroup *top = b.Book.AddGroup(u"Top", u"top");
  TAddressGroup *mid = b.Book.AddGroup(u"Mid", u"mid");
  TAddressGroup *leaf = b.Book.AddGroup(u"Leaf", u"leaf");
  mid->fParentBookID = top->fBookID;
  leaf->fParentBookID = mid->fBookID;
  EXPECT_EQ(top->NestingLevel(), 1);
  EXPECT_EQ(leaf->NestingLevel(), 3);
  EXPECT_EQ(leaf->FullPath(), u"(Book) Top/Mid/Leaf");
  EXPECT_TRUE(HasSubGroups(b.Book, *top));
  EXPECT_FALSE(HasSubGroups(b.Book, *leaf));
  std::vector<TAddressGroup *> list{top};
  CollectSubGroups(b.Book, list);
  EXPECT_EQ(list, (std::vector<TAddressGroup *>{top, mid, leaf}));
  // A cycle from a damaged file ends at the group already visited.
  top->fParentBookID = leaf->fBookID;
  // From leaf the walk passes mid and top, then meets leaf again and stops, which leaves three
  // levels.
  EXPECT_EQ(leaf->NestingLevel(), 3);
  EXPECT_EQ(leaf->FullPath(), u"(Book) Top/Mid/Leaf");
  mid->fParentBookID = mid->fBookID;
  EXPECT_EQ(mid->NestingLevel(), 1);
  // No group has the ID 999, so the path starts at leaf itself.
  leaf->fParentBookID = 999;
  EXPECT_EQ(leaf->FullPath(), u"(Book) Leaf");
}

TEST(AddressGroupTest, ResolveGroupHandlesListsEachGroupOnceAndTheUnknown) {
  TRecordedBook b;
  TAddressGroup *team = b.Book.AddGroup(u"Team", u"team");
  std::vector<TAddressGroup *> groups;
  std::vector<std::u16string> unknown;
  ResolveGroupHandles(u"team+ nosuch +TEAM++", b.Book, groups, &unknown);
  EXPECT_EQ(groups, std::vector<TAddressGroup *>{team});
  EXPECT_EQ(unknown, std::vector<std::u16string>{u"nosuch"});
}

}  // namespace
