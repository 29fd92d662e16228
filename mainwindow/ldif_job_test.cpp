/*
 * Runs LDIF jobs on real files in a temporary folder against books held in memory. The first test
 * follows how names and masks select the book, the group and the files; the second sends a book
 * out and back in and compares the two. Both rely on the order in which the books are opened, as
 * the first becomes the default.
 */
#include "mainwindow/ldif_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "addrbook/addr_window_data.h"
#include "msgbase/cmdline_data_tasks.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class LdifJobTest : public ::testing::Test {
protected:
  // Data takes ownership of the book and the returned pointer is borrowed from it. Only the first
  // call sets DefaultBook: Personal in the import test, Work in the export test.
  TAddressBook *Open(const std::u16string &Name, const std::u16string &File = {}) {
    auto b = std::make_unique<TAddressBook>([] { return 46000.5; });
    b->fName = Name;
    b->fFileName = File;
    TAddressBook *r = Data.AddAddressBook(std::move(b));
    if (!Data.DefaultBook) Data.DefaultBook = r;
    return r;
  }
  std::u16string Path(const std::string &Name) { return Utf8ToUtf16(fTemp.Path() + "/" + Name); }
  void Write(const std::string &Name, const std::string &Text) {
    // Binary mode keeps the line ends as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before a job reads it.
    std::ofstream(fTemp.Path() + "/" + Name, std::ios::binary) << Text;
  }
  static void Run(bool Import, const std::u16string &Book, const std::u16string &Group, const std::u16string &Dir,
                  const std::vector<std::u16string> &Files, bool Delete, TAddrWindowData &Data) {
    RunLdifJob(TLdifImpExData(Import, Book, Group, u"", Dir, Files, Delete), Data);
  }
  TTempDir fTemp{"ldifjob"};
  TAddrWindowData Data;
};

TEST_F(LdifJobTest, ImportGoesIntoTheNamedBookAndGroup) {
  TAddressBook *personal = Open(u"Personal");
  TAddressBook *work = Open(u"Work", u"/somewhere/Work.EBD");
  TAddressGroup *team = work->AddGroup(u"Team", u"team");
  Write("a.ldif", "dn: cn=Ann\r\ncn: Ann\r\nmail: ann@example.test\r\n");
  Write("b.ldif", "dn: cn=Bob\r\ncn: Bob\r\nmail: bob@example.test\r\n");
  Write("c.txt", "dn: cn=Carl\r\ncn: Carl\r\n");

  // The book is given by its file name and the group by its handle, both in another case than
  // stored. The mask takes a.ldif and b.ldif and leaves c.txt.
  Run(true, u"work.ebd", u"TEAM", u"", {Path("*.ldif")}, true, Data);
  EXPECT_EQ(personal->Count(), 0);
  ASSERT_EQ(work->Count(), 2);
  EXPECT_EQ(team->Count(), 2);
  EXPECT_FALSE(std::filesystem::exists(fTemp.Path() + "/a.ldif")) << "imported with DEL";
  EXPECT_TRUE(std::filesystem::exists(fTemp.Path() + "/c.txt"));

  // A group named without a book fixes the book; an unknown book name means the default book.
  Write("d.ldif", "dn: cn=Dora\r\ncn: Dora\r\n");
  Run(true, u"", u"team", u"", {Path("d.ldif")}, false, Data);
  // The two members from the first import plus Dora make three.
  EXPECT_EQ(team->Count(), 3);
  Run(true, u"No such book", u"", u"", {Path("c.txt")}, false, Data);
  // Personal was empty until now, so the single item proves that the unknown name led to the
  // default book.
  ASSERT_EQ(personal->Count(), 1);
  EXPECT_EQ(personal->GetItem(0)->Name(), u"Carl");
}

TEST_F(LdifJobTest, AnExportImportedIntoAnEmptyBookGivesTheSameBook) {
  TAddressBook *work = Open(u"Work");
  TAddressBook *empty = Open(u"Empty");
  // The names are awkward on purpose of the format: a comma separates parts of a distinguished
  // name, and a letter outside ASCII cannot stand as plain LDIF text.
  for (const char16_t *n : {u"Ann", u"Bob, Jr.", u"C\u00e4rl"}) {
    TAddressItem t;
    t.SetName(n);
    t.AddEmail(std::u16string(n).substr(0, 3) + u"@example.test");
    t.SetIdxAttr(18, u"555");
    work->Add(&t);
  }
  work->AddGroup(u"All", u"all")->AddItems({work->GetItem(0), work->GetItem(2)});
  Write("out.ldif", "old text that the export replaces, longer than one line\r\n");

  Run(false, u"Work", u"", u"", {Path("out.ldif")}, false, Data);
  // The target has to be named, since the default book here is Work, the source itself.
  Run(true, u"Empty", u"", u"", {Path("out.ldif")}, false, Data);
  ASSERT_EQ(empty->Count(), work->Count());
  // Items are compared index by index, so the round trip must keep their order as well as their
  // content.
  for (int i = 0; i < work->Count(); ++i) EXPECT_TRUE(work->GetItem(i)->Equal(*empty->GetItem(i)));
  ASSERT_EQ(empty->GroupCount(), 1);
  EXPECT_EQ(empty->GetGroupIdx(0)->Count(), 2);

  // A group's export holds its members and that group only.
  Run(false, u"Work", u"all", Path("group.ldif"), {}, false, Data);
  // This export got its name through Dir with an empty file list, the other way to state the
  // target.
  std::ifstream in(fTemp.Path() + "/group.ldif", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Bob, at index 1, is the one item left out of the group, so his absence shows that the export
  // did not take the whole book.
  EXPECT_EQ(text.find("Bob"), std::string::npos) << text;
  EXPECT_NE(text.find("uid: all"), std::string::npos) << text;
}

}  // namespace
