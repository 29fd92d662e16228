#include "addrbook/addr_search_criteria.h"

#include <gtest/gtest.h>

#include <set>

#include "addrbook/addr_search_test_support.h"
#include "addrbook/addrbook_test_support.h"
#include "config/editor_sections.h"

namespace {

// The handles of the fixture's contacts that satisfy the criteria.
std::string Matching(TAddressBook &Book, const TAddrSearchCriteria &C) {
  std::string r;
  for (int i = 0; i < Book.Count(); ++i) {
    TAddressItem *item = Book.GetItem(i);
    if (!MatchesSearchCriteria(*item, C)) continue;
    if (!r.empty()) r += ",";
    r += Utf16ToUtf8(item->Handle());
  }
  return r;
}

TAddrSearchInput Advanced(std::vector<std::u16string> Criteria, bool Any = false) {
  TAddrSearchInput in;
  in.AdvancedPage = true;
  in.Advanced = std::move(Criteria);
  in.AdvancedAny = Any;
  return in;
}

std::string FilterOf(const TAddrSearchInput &In, bool ActiveDirectory = false) {
  return LdapFilterText(*DirectorySearchFilter(In, ActiveDirectory));
}

constexpr const char *kAll = "jsmith,bmiller,cy";

}  // namespace

// Every field code with every condition over the fixture book: "any of the
// field's texts satisfies", so "not present" and "not equals" hold for a
// contact as soon as one of its texts (an empty one too) lacks the value.
TEST(AddrSearchCriteriaTest, EveryFieldCodeWithEveryCondition) {
  TRecordedBook b;
  LoadSearchPeople(b.Book);
  ASSERT_EQ(b.Book.Count(), 3);
  const struct {
    const char16_t *Criterion;
    const char *Want;
  } cases[] = {
      // Name: display, first, last and middle name, and the handle.
      {u"00smith", "jsmith"}, {u"01SMITH", kAll}, {u"02Jo", "jsmith"}, {u"03JO", kAll}, {u"04bea", "bmiller"},
      {u"05MILLER", "bmiller"}, {u"06cy", "cy"}, {u"02bmiller", "bmiller"},
      // E-mail: every address, the main one first.
      {u"10HOME", "jsmith"}, {u"11acme", kAll}, {u"12bea@globex.test", "bmiller"}, {u"13jo@acme.test", kAll},
      {u"14jo.", "jsmith"}, {u"15.test", "jsmith,bmiller"}, {u"16globex", "bmiller"},
      // Phone: business phone, phone, mobile.
      {u"20496", "jsmith"}, {u"21555", kAll}, {u"22555 0100", "bmiller"}, {u"23555 0100", kAll},
      {u"240113", "jsmith"}, {u"250100", "bmiller"}, {u"26900003", "jsmith"},
      // Fax: business fax, fax.
      {u"300199", "bmiller"}, {u"317946", kAll}, {u"32555 0199", "bmiller"}, {u"33555 0199", kAll},
      {u"34+44", "jsmith"}, {u"350008", "jsmith"}, {u"36555", "bmiller"},
      // Pager.
      {u"40pager", "jsmith"}, {u"41PAGER", "bmiller,cy"}, {u"42Pager 11", "jsmith"}, {u"43PAGER 11", "bmiller,cy"},
      {u"44PAG", "jsmith"}, {u"45 11", "jsmith"}, {u"46GER", "jsmith"},
      // Company.
      {u"50ltd", "jsmith"}, {u"51LTD", "bmiller,cy"}, {u"52Globex", "bmiller"}, {u"53GLOBEX", "jsmith,cy"},
      {u"54ACME", "jsmith"}, {u"55BEX", "bmiller"}, {u"56ME L", "jsmith"},
      // Department.
      {u"60search", "bmiller"}, {u"61SALES", "bmiller,cy"}, {u"62Sales", "jsmith"}, {u"63SALES", "bmiller,cy"},
      {u"64RES", "bmiller"}, {u"65LES", "jsmith"}, {u"66EAR", "bmiller"},
      // City: business city, city.
      {u"70leeds", "jsmith"}, {u"71LONDON", kAll}, {u"72Springfield", "bmiller"}, {u"73LONDON", kAll},
      {u"74SPRING", "bmiller"}, {u"75DON", "jsmith"}, {u"76FIELD", "bmiller"},
      // State: business state, state.
      {u"80shire", "jsmith"}, {u"81OREGON", kAll}, {u"82Oregon", "bmiller"}, {u"83OREGON", kAll},
      {u"84YORK", "jsmith"}, {u"85GON", "bmiller"}, {u"86ENG", "jsmith"},
      // Country: business country, country.
      {u"90kingdom", "jsmith"}, {u"91USA", kAll}, {u"92uk", "jsmith"}, {u"93UK", kAll}, {u"94U", "jsmith,bmiller"},
      {u"95SA", "bmiller"}, {u"96TED", "jsmith"},
      // Address: cities, states, countries and both street addresses.
      {u"A0high", "jsmith"}, {u"A1HIGH", kAll}, {u"A2usa", "bmiller"}, {u"A3USA", kAll}, {u"A4742", "bmiller"},
      {u"A5ROAD", "jsmith"}, {u"A6GREEN", "bmiller"},
      // Every phone number: phones, faxes and the pager.
      {u"B0pager", "jsmith"}, {u"B1PAGER", kAll}, {u"B2555 0199", "bmiller"}, {u"B3555 0199", kAll},
      {u"B407700", "jsmith"}, {u"B50199", "bmiller"}, {u"B6 496 ", "jsmith"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Matching(b.Book, LocalSearchCriteria(Advanced({c.Criterion}))), c.Want) << Utf16ToUtf8(c.Criterion);
}

TEST(AddrSearchCriteriaTest, AndStopsAtTheFirstFailureAndOrAtTheFirstHit) {
  TRecordedBook b;
  LoadSearchPeople(b.Book);
  TAddrSearchInput empty;
  EXPECT_EQ(Matching(b.Book, LocalSearchCriteria(empty)), kAll);
  empty.SimpleAny = true;
  EXPECT_EQ(Matching(b.Book, LocalSearchCriteria(empty)), "");

  TAddrSearchInput in;
  in.Name = u"jo";
  in.EMail = u"globex";
  EXPECT_EQ(Matching(b.Book, LocalSearchCriteria(in)), "");
  in.SimpleAny = true;
  EXPECT_EQ(Matching(b.Book, LocalSearchCriteria(in)), "jsmith,bmiller");
  // The default page is ignored while the advanced page is shown; criteria
  // without a value are dropped.
  in.AdvancedPage = true;
  in.Advanced = {u"00", u"5", u"50acme"};
  const TAddrSearchCriteria c = LocalSearchCriteria(in);
  EXPECT_EQ(c.Items, std::vector<std::u16string>{u"50ACME"});
  EXPECT_EQ(Matching(b.Book, c), "jsmith");
}

TEST(AddrSearchCriteriaTest, DirectoryFiltersOfTheDefaultAndAdvancedPages) {
  TAddrSearchInput name;
  name.Name = u"Jo Smith";
  EXPECT_EQ(FilterOf(name), "(&(|(&(cn=*Jo*)(cn=*Smith*))(&(display-name=*Jo*)(display-name=*Smith*))))");
  // The e-mail and phone fields are searched as one text; two spaces leave no empty word.
  TAddrSearchInput whole;
  whole.EMail = u" a b ";
  whole.Org = u"Acme  Ltd";
  whole.SimpleAny = true;
  EXPECT_EQ(FilterOf(whole),
            "(|(|(mail=*a b*))(|(&(o=*Acme*)(o=*Ltd*))(&(ou=*Acme*)(ou=*Ltd*))(&(department=*Acme*)(department=*Ltd*))))");
  EXPECT_EQ(FilterOf(Advanced({u"317946"})),
            "(&(!(|(facsimileTelephoneNumber=*7946*)(otherFacsimileTelephoneNumber=*7946*)(OfficeFax=*7946*)"
            "(mobile=*7946*))))");
  EXPECT_EQ(FilterOf(Advanced({u"52Acme", u"64Sal", u"95UK", u"16jo", u"83TX", u"C0x", u"07y", u"1"}, true)),
            "(|(o=Acme)(|(ou=Sal*)(department=Sal*))(c=*UK)(mail~=jo)(!(st=TX)))");
  EXPECT_EQ(FilterOf(TAddrSearchInput{}, true), "(&(objectClass=user))");
  EXPECT_EQ(FilterOf(name, true),
            "(&(objectClass=user)(&(|(&(cn=*Jo*)(cn=*Smith*))(&(display-name=*Jo*)(display-name=*Smith*)))))");
}

// Filter characters typed into a field stay one value of one element.
TEST(AddrSearchCriteriaTest, TypedFilterCharactersStayAValue) {
  TAddrSearchInput in;
  in.EMail = u"*)(uid=*";
  std::unique_ptr<TLdapFilter> f = DirectorySearchFilter(in, false);
  const std::string ber = f->GetData();
  std::size_t pos = 0;
  std::unique_ptr<TLdapFilter> back = DecodeLdapFilter(reinterpret_cast<const std::uint8_t *>(ber.data()), ber.size(), pos);
  ASSERT_TRUE(back);
  auto *top = dynamic_cast<TLdapFilterAND *>(back.get());
  ASSERT_TRUE(top);
  ASSERT_EQ(top->Count(), 1);
  auto *any = dynamic_cast<TLdapFilterOR *>(top->GetFilter(0));
  ASSERT_TRUE(any);
  auto *sub = dynamic_cast<TLdapFilterSubstring *>(any->GetFilter(0));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->Attribute, "mail");
  EXPECT_EQ(sub->fAny, std::vector<std::string>{"*)(uid=*"});
  EXPECT_EQ(LdapFilterText(*back), "(&(|(mail=*\\2a\\29\\28uid=\\2a*)))");
}

TEST(AddrSearchCriteriaTest, StoredInputComesBackWithValidCriteriaAndWideColumns) {
  TLdapSearchSettings s;
  TAddrSearchInput in;
  in.Name = u"Jo";
  in.Phones = u"555";
  in.SimpleAny = true;
  in.Advanced = {u"00Jo", u"D1x", u"E0bad", u"0Zbad", u"5"};
  StoreSearchInput(in, {10, 120, 29}, s);
  std::array<std::int32_t, 3> cols{};
  const TAddrSearchInput back = RestoreSearchInput(s, cols);
  EXPECT_EQ(back.Name, u"Jo");
  EXPECT_EQ(back.Phones, u"555");
  EXPECT_TRUE(back.SimpleAny);
  EXPECT_FALSE(back.AdvancedAny);
  EXPECT_EQ(back.Advanced, (std::vector<std::u16string>{u"00Jo", u"D1x"}));
  EXPECT_EQ(cols, (std::array<std::int32_t, 3>{30, 120, 30}));
}
