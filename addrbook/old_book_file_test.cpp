// The older native address book file: the fixtures of
// testdata/addrbook/oldbook (written by its write_old_books.py) read and
// added to a book as folders and contacts, a second import, damaged files,
// and the first start's conversion of the file the settings name.

#include "addrbook/old_book_file.h"

#include <gtest/gtest.h>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

std::u16string Fixture(const char *Name) {
  return Utf8ToUtf16(std::string(PELLAM_TESTDATA_DIR) + "/addrbook/oldbook/" + Name);
}

TAddressItem *ByAddress(TAddressBook &B, const char16_t *Address) {
  std::vector<TAddressItem *> found;
  return B.FindEmail(Address, &found) && found.size() == 1 ? found[0] : nullptr;
}

TEST(OldBookFile, FoldersBecomeGroupsAndAddressesContactsWithTheirPhoneLinesSorted) {
  TAddressBook book;
  std::vector<TAddressItem *> items;
  std::vector<TAddressGroup *> groups;
  // Two top-level contacts and two folders; three members join their groups.
  EXPECT_EQ(TMailAddress::LoadFromFile(Fixture("contacts.adb"))->AddToBook(book, &items, &groups), 7);
  EXPECT_EQ(items.size(), 5u);
  ASSERT_EQ(groups.size(), 2u);

  TAddressItem *jane = ByAddress(book, u"jane@example.test");
  ASSERT_NE(jane, nullptr);
  EXPECT_EQ(jane->Name(), u"Jane Doe");
  EXPECT_EQ(jane->Handle(), u"jane");
  EXPECT_EQ(jane->GetIdxAttr(0), u"1 Main St");
  EXPECT_EQ(jane->GetIdxAttr(22), u"met at the fair");
  const struct {
    int Field;
    const char16_t *Value;
  } phones[] = {{18, u"1, 2"}, {6, u"3"}, {5, u"Cell: 4"}, {7, u""}};
  for (const auto &p : phones) EXPECT_EQ(jane->GetIdxAttr(p.Field), p.Value) << p.Field;
  EXPECT_FALSE(jane->HasOption(aioFavourite));
  TAddressItem *bob = ByAddress(book, u"bob@example.test");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->GetIdxAttr(20), u"5") << "a label with blanks before its colon";
  EXPECT_TRUE(bob->HasOption(aioFavourite));

  // A folder without a nickname takes its name as handle; a folder inside a
  // folder is a contact of it, and its own entries stay out.
  TAddressGroup *friends = book.GroupByHandle(u"Friends");
  ASSERT_NE(friends, nullptr);
  EXPECT_TRUE(friends->HasOption(agoMenu));
  EXPECT_TRUE(friends->HasOption(agoHide));
  EXPECT_EQ(friends->fComment, u"old friends");
  EXPECT_TRUE(friends->HasMember(ByAddress(book, u"ann@example.test")->fBookID));
  EXPECT_TRUE(friends->HasMember(ByAddress(book, u"ned@example.test")->fBookID));
  TAddressGroup *club = book.GroupByHandle(u"club");
  ASSERT_NE(club, nullptr);
  ASSERT_NE(ByAddress(book, u"inner@example.test"), nullptr);
  EXPECT_TRUE(club->HasMember(ByAddress(book, u"inner@example.test")->fBookID));
  EXPECT_EQ(ByAddress(book, u"lost@example.test"), nullptr);
  EXPECT_TRUE(book.MenuModified);

  // The same file again: no contact twice, the groups a second time under numbered handles.
  const int contacts = book.Count();
  TMailAddress::LoadFromFile(Fixture("contacts.adb"))->AddToBook(book, nullptr, nullptr);
  EXPECT_EQ(book.Count(), contacts);
  EXPECT_NE(book.GroupByHandle(u"Friends #1"), nullptr);
  EXPECT_NE(book.GroupByHandle(u"club #1"), nullptr);
  EXPECT_EQ(book.GroupByHandle(u"Friends #2"), nullptr);
}

TEST(OldBookFile, DamagedFilesRaiseTheReadersErrorAndAFileOfAnotherKindReadsEmpty) {
  const struct {
    const char *File;
    bool Raises;
  } cases[] = {{"truncated.adb", true}, {"wrong_type.adb", true}, {"too_deep.adb", true},
               {"deep_enough.adb", false}, {"no_signature.adb", false}};
  for (const auto &c : cases) {
    TAddressBook book;
    try {
      std::unique_ptr<TMailAddress> root = TMailAddress::LoadFromFile(Fixture(c.File));
      EXPECT_FALSE(c.Raises) << c.File;
      root->AddToBook(book, nullptr, nullptr);
    } catch (const EOldBookError &) {
      EXPECT_TRUE(c.Raises) << c.File;
    }
    if (c.Raises) {
      EXPECT_EQ(book.Count(), 0) << c.File << ": nothing is added from a file that fails";
    }
  }
  EXPECT_TRUE(TMailAddress::Read("")->fItems.empty());
}

class TBoxTexts : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

TEST(OldBookFile, AFirstStartConvertsTheFileTheSettingsNameOnce) {
  TTempDir temp{"old-book"};
  TPlainBookStore store{temp.Path()};
  auto boxes = std::make_shared<TBoxTexts>();
  SetMessageBoxPresenter(boxes);
  TWorkplaceSettings &W = WorkplaceSettings();
  const TWorkplaceSettings saved = W;
  W.AddressBookFile = Fixture("contacts.adb");
  W.OldBookConverted = false;
  {
    TAddrWindowData data;
    TAddrProfile P(data, nullptr);
    P.CreateDefaultProfile(Utf8ToUtf16(temp.Path()));
    ASSERT_NE(data.DefaultBook, nullptr);
    EXPECT_NE(ByAddress(*data.DefaultBook, u"jane@example.test"), nullptr);
    EXPECT_NE(data.DefaultBook->GroupByHandle(u"Friends"), nullptr);
    EXPECT_TRUE(W.OldBookConverted);
    EXPECT_EQ(boxes->Texts.size(), 1u);
  }
  {
    // A first profile made again (its books removed meanwhile) does not convert the file again.
    TTempDir again{"old-book-again"};
    TAddrWindowData data;
    TAddrProfile P(data, nullptr);
    P.CreateDefaultProfile(Utf8ToUtf16(again.Path()));
    EXPECT_EQ(ByAddress(*data.DefaultBook, u"jane@example.test"), nullptr);
    EXPECT_EQ(boxes->Texts.size(), 1u);
  }
  W = saved;
  SetMessageBoxPresenter(nullptr);
}

}  // namespace
