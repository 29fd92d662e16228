/*
 * Checks which template, character set and recipients a message gets from a small book of two
 * contacts in one group. The fixture builds the book anew for each test, and the tests then change
 * options or add entries to shift the choice from contact to group or to the base template.
 */
#include "addrbook/contact_messages.h"

#include <gtest/gtest.h>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "platform/utf.h"

namespace {

// A book with Jane (her own template) and Bob (none), both in the group
// "team", whose new-message template is "group" and which names koi8-r.
class ContactMessagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    jane = book.AddAddress(u"Jane", u"jane@example.test");
    jane->SetNewTemplateW(u"jane's");
    jane->SetOption(aio_Template, true);
    bob = book.AddAddress(u"Bob", u"bob@example.test");
    team = book.AddGroup(u"Team", u"team");
    // Just these two options are on, so the group offers nothing for replies or forwards apart
    // from its character set.
    team->SetOptions(AgoBit(ago_New) | AgoBit(ago_Charset));
    team->SetNewTemplateW(u"group");
    team->fCharset = "koi8-r";
    team->AddItem(jane);
    team->AddItem(bob);
  }
  TAddressBook book;
  TAddressItem *jane = nullptr, *bob = nullptr;
  TAddressGroup *team = nullptr;
};

// The template and the set are chosen apart: Jane's row joins her own template with the set of her
// group, and even a given template gets the group's macro.
TEST_F(ContactMessagesTest, TheFirstOwnTemplateAndSetWinAndAGivenTemplateIsFinal) {
  TAddressGroup *plain = book.AddGroup(u"Plain", u"plain");
  // The option is on but no template text is set, which makes the case of a listed group that
  // replaces "base" with nothing.
  plain->SetOptions(AgoBit(ago_New));
  struct TCase {
    const char *Name;
    std::vector<TBookEntry *> L;
    std::u16string Given, Template;
  } cases[] = {
      {"the entry's own before its group's", {jane}, u"", u"jane's%CHARSET=\"koi8-r\""},
      {"an entry without one takes its group's", {bob}, u"", u"group%CHARSET=\"koi8-r\""},
      {"a given template is final", {jane, bob}, u"given", u"given%CHARSET=\"koi8-r\""},
      {"a group in the list replaces the base even when empty", {plain}, u"", u""},
      {"the first one that chose stays", {jane, plain}, u"", u"jane's%CHARSET=\"koi8-r\""},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(ComposeContactMessage(c.L, c.Given, u"base").Template, c.Template) << c.Name;
  // A group without a template of its own for its members keeps the base.
  team->SetOptions(0);
  // With its options cleared the group gives neither template nor set, so "base" comes back
  // without a macro.
  EXPECT_EQ(ComposeContactMessage({bob}, u"", u"base").Template, u"base");
}

TEST_F(ContactMessagesTest, ToListsEveryoneAndSecondaryAddressesGoToBCCOnlyWhenAsked) {
  jane->AddEmail(u"jane@work.test");
  jane->AddEmail(u"jane@home.test");
  ASSERT_TRUE(jane->HasOption(aio_BCCSecondary)) << "a new contact keeps its other addresses out";
  TContactMessage M = ComposeContactMessage({jane, team}, u"", u"");
  // The group appears under its handle "team", not its name "Team", and is not expanded into its
  // members.
  EXPECT_EQ(Utf16ToUtf8(M.To), "Jane <jane@example.test>, team <list>");
  EXPECT_EQ(M.BCC, u"");
  jane->SetOption(aio_BCCSecondary, false);
  M = ComposeContactMessage({jane}, u"", u"");
  EXPECT_EQ(M.BCC, u"jane@work.test, jane@home.test");
}

// Bob has no template, so the group's text stays while the set changes. With the option still on
// but the value emptied, the group's koi8-r applies again.
TEST_F(ContactMessagesTest, AnEntrysOwnSetComesBeforeItsGroupsAndAnEmptyOneCountsForNothing) {
  bob->SetOption(aio_Charset, true);
  bob->SetIdxAttr(29, u"windows-1251");
  EXPECT_EQ(ComposeContactMessage({bob}, u"", u"").Template, u"group%CHARSET=\"windows-1251\"");
  bob->SetIdxAttr(29, u"");
  EXPECT_EQ(ComposeContactMessage({bob}, u"", u"").Template, u"group%CHARSET=\"koi8-r\"");
}


// Two contacts share Jane's address, so the shown name has to pick between them. The rows for
// replies and forwards find no template and expect the macro alone.
TEST_F(ContactMessagesTest, RecipientTemplatesFollowTheShownNameAndTheKindOfMessage) {
  // This contact is in no group, which is why the expected text for "J. Doe" has no character set
  // macro.
  TAddressItem *doe = book.AddAddress(u"J. Doe", u"jane@example.test");
  doe->SetNewTemplateW(u"doe's");
  doe->SetOption(aio_Template, true);
  TAddressItem *ivan = book.AddAddress(u"Ivan", u"ivan@example.test");
  ivan->SetOption(aio_Charset, true);
  ivan->SetIdxAttr(29, u"koi8-r");
  const std::vector<TAddressBook *> books{&book};
  struct TCase {
    const char *To;
    int Kind;
    std::vector<std::u16string> Templates;
  } cases[] = {
      {"Jane <jane@example.test>", 0, {u"jane's%CHARSET=\"koi8-r\""}},
      {"J. Doe <jane@example.test>", 0, {u"doe's"}},
      {"Ivan <ivan@example.test>", 1, {u"%CHARSET=\"koi8-r\""}},
      {"Bob <bob@example.test>", 0, {u"group%CHARSET=\"koi8-r\""}},
      {"Bob <bob@example.test>", 1, {u"%CHARSET=\"koi8-r\""}},
      {"team <list>", 0, {u"group%CHARSET=\"koi8-r\""}},
      {"nobody@example.test", 0, {}},
      {"Jane <jane@example.test>, Ivan <ivan@example.test>", 2,
       {u"%CHARSET=\"koi8-r\"", u"%CHARSET=\"koi8-r\""}},
  };
  // The last row has two recipients and expects two equal texts, one for each; the unknown address
  // expects an empty result.
  for (const TCase &c : cases) EXPECT_EQ(FindRecipientTemplates(books, c.To, c.Kind), c.Templates) << c.To;
}

}  // namespace
