// The address selector's rules: the books a mask offers, the book list's
// entries, the rows of an entry, the choice key and the recipient lists.

#include "addrbook/address_picking.h"

#include <gtest/gtest.h>

#include "addrbook/addrbook_test_support.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/book_vcard.h"
#include "model/url_containers.h"

namespace {

std::vector<std::u16string> Captions(const std::vector<TPickEntry> &E) {
  std::vector<std::u16string> c;
  for (const TPickEntry &P : E) c.push_back(P.Caption);
  return c;
}

std::vector<std::u16string> Texts(const TRecipientList &L) {
  std::vector<std::u16string> t;
  for (const auto &E : L.Entries()) t.push_back(E.Text);
  return t;
}

TEST(AddressPicking, ChoiceKeyIsTheMd5OfTheCaptionsUtf8) {
  EXPECT_EQ(BookChoiceKey(u"Friends\\Family"), u"73a562c0a29c7bb56955d5da7b055679");
  EXPECT_EQ(BookChoiceKey(u"B\u00fccher"), u"7f8532e7b261fac5b340abab1fc14612");
}

TEST(AddressPicking, MaskOffersTheKindsOfItsBitsAndNeverKindEightOrMore) {
  struct TCase {
    int CA, Mask;
    bool Offered;
  } cases[] = {{0, 1, true}, {0, 0, true},  {1, 0, false}, {1, 2, true},  {2, 7, true},  {2, 3, false},
               {7, 0x80, true}, {8, 0x7FFFFFFF, false}, {9, -1, false}, {-1, -1, false}, {0, 2, false}};
  for (const TCase &c : cases) {
    TAddressBook b;
    b.fCA = c.CA;
    EXPECT_EQ(BookOfferedByMask(b, c.Mask), c.Offered) << "kind " << c.CA << " mask " << c.Mask;
  }
}

TEST(AddressPicking, EntriesListBooksTheirGroupsAndAnAllItemsEntryWhereGroupsHide) {
  TOpenBooks open;
  TAddressBook *work = open.Add(u"Work");
  TAddressBook *home = open.Add(u"Home");
  TAddressBook *ca = open.Add(u"Roots");
  ca->fCA = 8;
  TAddressItem t;
  t.SetName(u"Ann");
  t.AddEmail(u"ann@example.test");
  TAddressItem *ann = home->Add(&t);
  TAddressItem u;
  u.SetName(u"Bob");
  u.AddEmail(u"bob@example.test");
  TAddressItem *bob = home->Add(&u);
  TAddressGroup *secret = home->AddGroup(u"Secret", u"secret");
  secret->AddItem(bob);
  secret->SetOptions(AgoBit(agoHide));
  // New groups hide their members; these two show them.
  home->AddGroup(u"Club", u"club")->SetOptions(0);
  work->AddGroup(u"Team", u"team")->SetOptions(0);

  const std::vector<TPickEntry> entries = BuildPickEntries(open.Data.AddrBooks(), 0xFF);
  EXPECT_EQ(Captions(entries), (std::vector<std::u16string>{u"Home", u"Home\\Club", u"Home\\Secret",
                                                            u"Home\\[All items]", u"Work", u"Work\\Team"}));
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(PickEntryRows(entries[0]), (std::vector<TAddressItem *>{ann})) << "the plain book hides Bob";
  EXPECT_EQ(PickEntryRows(entries[2]), (std::vector<TAddressItem *>{bob}));
  EXPECT_EQ(entries[3].Kind, TPickEntry::pekAllItems);
  EXPECT_EQ(PickEntryRows(entries[3]), (std::vector<TAddressItem *>{ann, bob}));

  EXPECT_EQ(FindPickEntry(entries, BookChoiceKey(u"Work\\Team")), 5);
  EXPECT_EQ(FindPickEntry(entries, BookChoiceKey(u"Gone")), -1);
  EXPECT_EQ(FindPickEntry(entries, u""), -1);
}

TEST(AddressPicking, ContactsJoinAListOnceAndSecondaryAddressesGoToBccWhenAsked) {
  TRecordedBook b;
  TAddressItem *ann = b.AddContact(u"Ann", u"ann@example.test");
  ann->AddEmail(u"ann@home.test");
  TAddressItem *none = b.AddContact(u"Nobody", u"");
  struct TCase {
    const char *Name;
    bool ToBcc;       // the target is the BCC list itself
    bool Secondary;   // "Add secondary addresses to BCC" checked
    std::vector<std::u16string> Target, Bcc;
  } cases[] = {
      {"plain", false, false, {u"Ann <ann@example.test>"}, {}},
      {"secondary to bcc", false, true, {u"Ann <ann@example.test>"}, {u"Ann <ann@home.test>"}},
      {"target is bcc", true, true, {}, {u"Ann <ann@example.test>"}},
  };
  for (const TCase &c : cases) {
    TRecipientList to, bcc;
    TRecipientList &target = c.ToBcc ? bcc : to;
    TRecipientList *secondary = c.Secondary ? &bcc : nullptr;
    AddContactsToList(target, {ann, none, ann}, secondary);
    AddContactsToList(target, {ann}, secondary);
    EXPECT_EQ(Texts(to), c.Target) << c.Name;
    EXPECT_EQ(Texts(bcc), c.Bcc) << c.Name;
    if (!target.Empty()) {
      EXPECT_EQ(target.Entries()[0].Object, ann) << c.Name;
    }
  }
}

TEST(AddressPicking, ListsKeepTextsSortedAndJoinThemWithCommas) {
  TRecipientList l;
  l.AddText(u"zed@example.test; \"Lee, Al\" <al@example.test>, bea@example.test");
  l.Add(u"Bea@example.test", nullptr);
  EXPECT_EQ(Texts(l), (std::vector<std::u16string>{u"\"Lee, Al\" <al@example.test>", u"bea@example.test",
                                                   u"Bea@example.test", u"zed@example.test"}));
  EXPECT_FALSE(l.AddAbsent(u"ZED@example.test", nullptr));
  l.Remove({3, 1, 1, 9});
  EXPECT_EQ(l.Joined(), u"\"Lee, Al\" <al@example.test>, Bea@example.test");
  l.Clear();
  EXPECT_EQ(l.Joined(), u"");
}

TEST(AddressPicking, LinksOfTheListResolveToTheChosenContacts) {
  TAddrWindowData &data = CreateAddrWindow();
  auto made = std::make_unique<TAddressBook>();
  made->fName = u"Links";
  made->SetBookUID(u"{book-links}");
  TAddressBook *book = data.AddAddressBook(std::move(made));
  TAddressItem t;
  t.SetName(u"Ann");
  t.AddEmail(u"ann@example.test");
  TAddressItem *ann = book->Add(&t);
  TAddressGroup *club = book->AddGroup(u"Club", u"club");
  TRecipientList l;
  l.Add(ann->EmailAddressRFC(0), ann);
  l.Add(u"typed@example.test", nullptr);
  l.Add(club->EmailAddressRFC(0), club);
  const std::u16string urls = RecipientListURLs(l);
  const std::size_t cut = urls.find(u"\r\n");
  ASSERT_NE(cut, std::u16string::npos) << "two links";
  EXPECT_EQ(urls.find(u"\r\n", cut + 2), std::u16string::npos);
  EXPECT_EQ(urls.substr(0, cut), book->ItemURL(ann));
  EXPECT_EQ(urls.substr(cut + 2), book->ItemURL(club));

  // Entries of a book about to free its contacts keep their texts only.
  TRecipientList other = l;
  TAddressBook elsewhere;
  other.ForgetObjectsOf(elsewhere);
  EXPECT_EQ(RecipientListURLs(other), urls);
  other.ForgetObjectsOf(*book);
  EXPECT_EQ(RecipientListURLs(other), u"");
  EXPECT_EQ(other.Joined(), l.Joined());

  const TURLContainerServices saved = URLContainerServices();
  InstallVCardURLServices();
  const std::optional<std::string> card = URLContainerServices().FindItemByURL(urls.substr(0, cut));
  URLContainerServices() = saved;
  ASSERT_TRUE(card.has_value());
  EXPECT_NE(card->find("ann@example.test"), std::string::npos);
  data.DeleteAddressBook(book);
}

}  // namespace
