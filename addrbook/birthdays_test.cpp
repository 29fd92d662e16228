/*
 * Checks the birthday search against books held in memory and the choice of greeting template
 * against accounts made by the fixture. The search test runs one set of books through a table of
 * dates. The template test is a single sequence: it adds one source at a time, from the weakest to
 * the strongest, so its steps cannot be reordered.
 */
#include "addrbook/birthdays.h"

#include <gtest/gtest.h>

#include <memory>

#include "addrbook/addrbook_test_support.h"
#include "model/account_files.h"
#include "model/account_test_support.h"
#include "model/model_startup.h"
#include "model/template_stores.h"

namespace {

TSystemTime Date(int Y, int M, int D) {
  TSystemTime t;
  t.wYear = static_cast<std::uint16_t>(Y);
  t.wMonth = static_cast<std::uint16_t>(M);
  t.wDay = static_cast<std::uint16_t>(D);
  return t;
}

TEST(Birthdays, OnlyTheMonthAndDayCountAndA29FebruaryIsFoundOnlyThen) {
  TRecordedBook B, Ldap, Roots;
  B.AddContact(u"Leap", u"leap@example.test")->SetBirthday(Date(1980, 2, 29));
  B.AddContact(u"Late", u"late@example.test")->SetBirthday(Date(1991, 2, 28));
  B.AddContact(u"March", u"march@example.test")->SetBirthday(Date(1975, 3, 1));
  B.AddContact(u"None", u"none@example.test");
  Ldap.Book.fBookType = abhLdap;
  // Server and Root share Late's 28 February, so the 2/28 case would list them too if their books
  // were searched.
  Ldap.AddContact(u"Server", u"server@example.test")->SetBirthday(Date(1980, 2, 28));
  Roots.Book.SetCA(1);
  Roots.AddContact(u"Root", u"root@example.test")->SetBirthday(Date(1980, 2, 28));
  struct TCase {
    int Month, Day;
    std::vector<std::u16string> Found;
  } cases[] = {
      {2, 28, {u"Late"}},
      {2, 29, {u"Leap"}},
      {3, 1, {u"March"}},
      {6, 1, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Month) + "/" + std::to_string(c.Day));
    std::vector<std::u16string> names;
    // Names are compared as a list, so order and duplicates count as well as membership.
    for (TAddressItem *I : FindBirthdays({&B.Book, &Ldap.Book, &Roots.Book}, c.Month, c.Day)) names.push_back(I->Name());
    EXPECT_EQ(names, c.Found);
  }
}

class BirthdayTemplates : public AccountFixture {
protected:
  void Tpl(TUser *U, const std::u16string &Text, bool Common) { AddTemplate(U, kBirthdayTemplateHandle, Text, Common); }
};

TEST_F(BirthdayTemplates, TheAccountsOwnThenAnotherCommonOneThenTheContactsThenTheAccountsNewMessageTemplate) {
  TUser *A = Add(u"A");
  TUser *B = Add(u"B");
  TUser *C = Add(u"C");
  TRecordedBook book;
  TAddressItem *I = book.AddContact(u"Ann", u"ann@example.test");
  I->SetNewTemplateW(u"contact's own");
  // Neither a template of the contact that it does not use nor another account's private one counts.
  Tpl(B, u"B private", false);
  EXPECT_EQ(BirthdayGreetingTemplate(*A, *I, u"account new"), u"account new");
  I->SetOption(aio_Template, true);
  EXPECT_EQ(BirthdayGreetingTemplate(*A, *I, u"account new"), u"contact's own");
  Tpl(C, u"C common", true);
  // B comes before C in the accounts but its template is private, so the search passes over it.
  EXPECT_EQ(BirthdayGreetingTemplate(*A, *I, u"account new"), u"C common");
  // Common is false here: an account's own template wins without being shared.
  Tpl(A, u"A own", false);
  EXPECT_EQ(BirthdayGreetingTemplate(*A, *I, u"account new"), u"A own");
}

}  // namespace
