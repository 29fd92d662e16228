/*
 * Runs handle expansion against open in-memory books: first whole address lists with their
 * expected result and return value, then the order in which books are asked when two know the same
 * handle.
 */
#include "addrbook/address_handles.h"

#include <gtest/gtest.h>

#include "addrbook/addrbook_test_support.h"
#include "platform/utf.h"

namespace {

TEST(AddressHandles, KnownHandlesBecomeTheirAddressesAndTheRestStaysAsWritten) {
  TOpenBooks t;
  TAddressBook *main = t.Add(u"Main");
  TAddressItem *ann = main->AddAddress(u"Ann Lee", u"ann@x.test");
  ann->SetHandle(u"ann");
  main->AddGroup(u"Team", u"team");
  struct TCase {
    const char16_t *In, *Out;
    bool Replaced;
  } cases[] = {
      {u"ann, bob@x.test", u"Ann Lee <ann@x.test>, bob@x.test", true},
      {u"bob@x.test, ANN", u"bob@x.test, Ann Lee <ann@x.test>", true},
      {u"team", u"team <list>", true},  // a group: its handle as a list recipient
      {u"\"ann, bob\" <ab@x.test>, ann", u"\"ann, bob\" <ab@x.test>, Ann Lee <ann@x.test>", true},  // a quoted comma is not cut
      {u"ann <ann@y.test>", u"ann <ann@y.test>", false},  // a part with "<" is never looked up
      {u"carl,\r\n dora@x.test;", u"carl,\r\n dora@x.test;", false},  // byte for byte
      {u"", u"", false},
  };
  // Rows marked false expect the list to equal its input. The null account leaves the default book
  // and the other books to be searched.
  for (const TCase &c : cases) {
    std::u16string list = c.In;
    EXPECT_EQ(ExpandAddressHandles(t.Data, nullptr, list), c.Replaced) << Utf16ToUtf8(c.In);
    EXPECT_EQ(list, c.Out) << Utf16ToUtf8(c.In);
  }
}

TEST(AddressHandles, TheDefaultBookIsAskedBeforeTheOthers) {
  TOpenBooks t;
  TAddressBook *first = t.Add(u"First");
  TAddressBook *second = t.Add(u"Second");
  first->AddAddress(u"Ann in First", u"ann@first.test")->SetHandle(u"ann");
  second->AddAddress(u"Ann in Second", u"ann@second.test")->SetHandle(u"ann");
  // First also knows "ann", so the expected answer shows that the default book was preferred.
  t.Data.DefaultBook = second;
  // The blanks around the handle are trimmed before the lookup.
  EXPECT_EQ(FindHandle(t.Data, nullptr, u" ann "), u"Ann in Second <ann@second.test>");
  EXPECT_EQ(FindHandle(t.Data, nullptr, u"nobody"), u"");
}

}  // namespace
