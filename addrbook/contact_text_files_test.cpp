#include "addrbook/contact_text_files.h"

#include <gtest/gtest.h>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/old_book_file.h"

namespace {

TEST(ContactTextFiles, IniExportWritesGroupsAsFoldersAndReadsBack) {
  TRecordedBook b;
  TAddressItem *ann = b.AddContact(u"Ann Lee", u"ann@example.org");
  ann->AddEmail(u"ann@home.example");
  ann->SetIdxAttr(5, u"111");
  ann->SetIdxAttr(18, u"222");
  TAddressItem *bob = b.AddContact(u"Bob", u"bob@example.org");
  TAddressGroup *G = b.Book.AddGroup(u"Team", u"team");
  ASSERT_NE(G, nullptr);
  G->SetOptions(0);  // members stay shown at the top level too
  G->AddItems({ann, bob});
  const std::string ini = IniBookText({ann, bob}, &b.Book);
  const std::vector<std::string> lines = CrLfLines(ini);
  const std::vector<std::string> head = {"\xEF\xBB\xBF[Address Book]", "Name=Address\\20Book", "Count=3",
                                         "Folder=1", "Menu=0", "[Address Book\\1]", "Name=Ann\\20Lee"};
  ASSERT_GE(lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), head);
  EXPECT_TRUE(HasCrLfLine(ini, "Other E-mail=ann@home.example"));
  EXPECT_TRUE(HasCrLfLine(ini, "Phone=Home:\\20111\\0D\\0AOffice:\\20222"));
  EXPECT_TRUE(HasCrLfLine(ini, "[Address Book\\3]"));
  EXPECT_TRUE(HasCrLfLine(ini, "Count=2"));
  EXPECT_TRUE(HasCrLfLine(ini, "[Address Book\\3\\1]"));
  EXPECT_TRUE(HasCrLfLine(ini, "[Address Book\\3\\2]"));
  // Bob has one address only: no "Other E-mail=" line in his section.
  const std::size_t bobAt = ini.find("[Address Book\\2]");
  EXPECT_EQ(ini.substr(bobAt, ini.find("[Address Book\\3]") - bobAt).find("Other E-mail="), std::string::npos);

  std::unique_ptr<TMailAddress> tree = ReadIniBook(ini);
  ASSERT_EQ(tree->fItems.size(), 3u);
  EXPECT_EQ(tree->fItems[0]->Name, u"Ann Lee");
  EXPECT_EQ(tree->fItems[0]->AltAddrs, u"ann@home.example");
  EXPECT_TRUE(tree->fItems[2]->Folder);
  EXPECT_EQ(tree->fItems[2]->fItems.size(), 2u);
  TRecordedBook to;
  std::vector<TAddressItem *> items;
  std::vector<TAddressGroup *> groups;
  tree->AddToBook(to.Book, &items, &groups);
  EXPECT_EQ(to.Book.Count(), 2);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->Count(), 2);
}

TEST(ContactTextFiles, IniCountsBeyondTheFileStopAtTheFirstMissingSection) {
  const std::unique_ptr<TMailAddress> tree =
      ReadIniBook("[Address Book]\r\nCount=4000000000\r\nFolder=1\r\n[Address Book\\1]\r\nName=A\r\n");
  ASSERT_EQ(tree->fItems.size(), 1u);
  EXPECT_EQ(tree->fItems[0]->Name, u"A");
}

TEST(ContactTextFiles, AddressListNamesBareAddressesAndListsARepeatedLineTwice) {
  TRecordedBook b;
  std::vector<TAddressItem *> got;
  ImportAddressList("\xEF\xBB\xBFjo@example.org\r\n\r\n\"Lee, Ann\" <ann@example.org>\r\njo@example.org\r\n", b.Book,
                    got);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(b.Book.Count(), 2);
  EXPECT_EQ(got[0]->Name(), u"jo");
  EXPECT_EQ(got[0], got[2]);
  EXPECT_EQ(got[1]->Name(), u"Lee, Ann");
  const std::string back = AddressListText({got[1], got[0]});
  EXPECT_EQ(back, "\xEF\xBB\xBF\"Lee, Ann\" <ann@example.org>\r\njo <jo@example.org>\r\n");
}

TEST(ContactTextFiles, EudoraNicknamesWithAddressesBecomeContacts) {
  TRecordedBook b;
  std::vector<TAddressItem *> got;
  ImportEudora("alias ann ann@example.org, ann@home.example\r\n"
               "note ann <name:Ann Lee><phone:555\x03" "1234>Likes tea\r\n"
               "alias \"the team\" team@example.org\r\n"
               "note lonely <name:Nobody>only a note\r\n",
               b.Book, got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->Handle(), u"ann");
  EXPECT_EQ(got[0]->Name(), u"Ann Lee");
  EXPECT_EQ(got[0]->EmailCount(), 2);
  EXPECT_EQ(got[0]->GetIdxAttr(5), u"555 1234");
  EXPECT_EQ(got[0]->GetIdxAttr(22), u"Likes tea");
  EXPECT_EQ(got[1]->Handle(), u"the team");
  EXPECT_EQ(got[1]->Name(), u"the team");
}

TEST(ContactTextFiles, PegasusRecordsEndAtTheirDashesAndAnUnendedLastOneIsDropped) {
  TRecordedBook b;
  std::vector<TAddressItem *> got;
  ImportPegasus("Name: Ann Lee\r\nE-mail address: ann@example.org\r\nphone NUMBER: 555\r\nKey: Sales\r\n--\r\n"
                "Name: Bob\r\nE-mail address: bob@example.org\r\n",
                b.Book, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->Name(), u"Ann Lee");
  EXPECT_EQ(got[0]->MainEmail(), u"ann@example.org");
  EXPECT_EQ(got[0]->GetIdxAttr(18), u"555");
  EXPECT_EQ(got[0]->GetIdxAttr(16), u"Sales");
  EXPECT_EQ(b.Book.Count(), 1);
}

}  // namespace
