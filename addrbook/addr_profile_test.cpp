// The address book profile: which books a profile opens, which book is the
// default and which node is focused, the grid's columns, and the first
// profile of a new installation.

#include "addrbook/addr_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "addrbook/addr_window_data.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/address_book.h"
#include "addrbook/address_book_grid.h"
#include "addrbook/address_group.h"
#include "addrbook/book_file.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test its own temporary folder, with helpers that put books and profiles on disk and
// read the results back.
class AddrProfile : public ::testing::Test {
protected:
  // A book file of that name and identifier, with one group "team".
  std::u16string MakeBook(const std::string &Dir, const std::string &Name, const std::u16string &UID) {
    const std::u16string file = Utf8ToUtf16(Dir + "/" + Name);
    TAddressBook made;
    // The book is named after its file, so a list of book names shows which files were opened.
    made.fName = Utf8ToUtf16(Name);
    made.SetBookUID(UID);
    made.AddGroup(u"Team", u"team");
    TBookFile::SaveToFile(made, file);
    return file;
  }
  std::u16string WriteProfile(const std::string &Text) {
    const std::string file = fTemp.Path() + "/ADDRBOOK.INI";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // a profile reads it.
    std::ofstream(file, std::ios::binary) << Text;
    return Utf8ToUtf16(file);
  }
  static std::string ReadText(const std::u16string &File) {
    std::ifstream in(Utf16ToUtf8(File), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::u16string> BookNames(TAddrWindowData &Data) {
    std::vector<std::u16string> names;
    for (TAddressBook *B : Data.AddrBooks()) names.push_back(B->fName);
    return names;
  }
  // Pairs are key first, then width, the reverse of the "width:key" order in the file.
  static std::vector<std::pair<int, int>> Columns(TAddressBookGrid &G) {
    std::vector<std::pair<int, int>> cols;
    for (int i = 0; i < G.ColumnCount(); ++i) cols.emplace_back(G.GetColumn(i)->Index, G.GetColumn(i)->Width);
    return cols;
  }

  TTempDir fTemp{"addr-profile"};
  // Declared after fTemp because its initialiser needs the folder's path; members are built in
  // this order.
  TPlainBookStore fStore{fTemp.Path()};
};

// Stores a profile with one book inside the profile's folder and one outside, then loads it into
// fresh objects and compares.
TEST_F(AddrProfile, StoredBooksColumnsSortFocusAndDefaultComeBack) {
  TTempDir other("addr-profile-other");
  const std::u16string inside = MakeBook(fTemp.Path(), "Friends.abd", u"F1");
  const std::u16string outside = MakeBook(other.Path(), "Work.abd", u"W2");
  const std::u16string profile = Utf8ToUtf16(fTemp.Path() + "/ADDRBOOK.INI");
  {
    // The inner block destroys these objects, so the second half can only know what reached the
    // disk.
    TAddrWindowData data;
    TAddressBookGrid grid;
    TAddrProfile P(data, &grid);
    P.ProfileName = profile;
    P.ProfileDir = Utf8ToUtf16(fTemp.Path() + "/");
    for (const std::u16string &f : {inside, outside}) {
      auto b = std::make_unique<TAddressBook>();
      TBookFile::LoadFromFile(*b, f);
      // StoreProfile takes the entry's text from fFileName and compares its folder with
      // ProfileDir.
      b->fFileName = f;
      data.AddAddressBook(std::move(b));
    }
    TAddressBook *work = data.AddrBooks()[1];
    data.DefaultBook = work;
    data.CurBook = work;
    // Makes "Last Book" read "W2@team", so the focus must return to the group and not just to its
    // book.
    data.CurGroup = work->GroupByHandle(u"team");
    grid.SetWidth(0, 240);
    grid.AddColumn(9, 120);
    grid.AddColumn(4, 80);
    grid.SetSorting(9, true);
    P.StoreProfile();
  }
  const std::string ini = ReadText(profile);
  // The inside book is stored by bare name, the outside one by full path.
  EXPECT_NE(ini.find("Address Book #1=Friends.abd"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Address Book #2=" + Utf16ToUtf8(outside)), std::string::npos) << ini;

  TAddrWindowData data;
  TAddressBookGrid grid;
  TAddrProfile P(data, &grid);
  P.SetProfile(profile);
  // The certificate-authority books follow the profile's own.
  EXPECT_EQ(BookNames(data),
            (std::vector<std::u16string>{u"Friends.abd", u"Work.abd", u"Trusted Root CA", u"Intermediate CA"}));
  ASSERT_EQ(data.AddrBooks().size(), 4u);
  TAddressBook *work = data.AddrBooks()[1];
  EXPECT_EQ(data.DefaultBook, work);
  EXPECT_EQ(P.FocusNode, work->GroupByHandle(u"team"));
  // The first column was never added: it belongs to the grid with key -1, and only its width 240
  // comes from the profile.
  EXPECT_EQ(Columns(grid), (std::vector<std::pair<int, int>>{{-1, 240}, {9, 120}, {4, 80}}));
  bool reverse = false;
  EXPECT_EQ(grid.GetSorting(reverse), 9);
  EXPECT_TRUE(reverse);
}

// A run without the window (no grid) stores the profile too: the sort the
// window stored stays, and a store that changes nothing leaves the file in
// place (the same inode), while a new default book is on disk afterwards.
TEST_F(AddrProfile, AStoreWithoutTheGridKeepsTheSortAndRewritesNothingUnchanged) {
  // Gives 0 when the file can't be read, which the ASSERT_NE below catches before any comparison.
  const auto inode = [](const std::u16string &Path) {
    struct stat st {};
    return ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const std::u16string friends = MakeBook(fTemp.Path(), "Friends.abd", u"F1");
  const std::u16string work = MakeBook(fTemp.Path(), "Work.abd", u"W2");
  const std::u16string profile = Utf8ToUtf16(fTemp.Path() + "/ADDRBOOK.INI");
  TAddrWindowData data;
  for (const std::u16string &f : {friends, work}) {
    auto b = std::make_unique<TAddressBook>();
    TBookFile::LoadFromFile(*b, f);
    b->fFileName = f;
    data.AddAddressBook(std::move(b));
  }
  data.DefaultBook = data.AddrBooks()[0];
  const auto store = [&](TAddressBookGrid *Grid) {
    TAddrProfile P(data, Grid);
    P.ProfileName = profile;
    P.ProfileDir = Utf8ToUtf16(fTemp.Path() + "/");
    P.StoreProfile();
  };
  TAddressBookGrid grid;
  grid.AddColumn(9, 120);
  grid.SetSorting(9, true);
  store(&grid);
  const auto first = inode(profile);
  ASSERT_NE(first, 0u);
  // Without a grid the columns are not touched and the sort is read and written back, so the
  // content is the same and the file must not be replaced.
  store(nullptr);
  EXPECT_EQ(inode(profile), first);
  store(&grid);
  EXPECT_EQ(inode(profile), first);

  data.DefaultBook = data.AddrBooks()[1];
  store(nullptr);
  // A changed default book alters the text, and the new inode shows that another file took the old
  // one's place.
  EXPECT_NE(inode(profile), first);
  TAddrWindowData back;
  TAddressBookGrid backGrid;
  TAddrProfile P(back, &backGrid);
  P.SetProfile(profile);
  // At least two, since the certificate books are added behind the two stored ones; index 1 is
  // still the Work book.
  ASSERT_GE(back.AddrBooks().size(), 2u);
  EXPECT_EQ(back.DefaultBook, back.AddrBooks()[1]);
  bool reverse = false;
  // The last store had no grid, so sort key 9 in reverse can only come from the values it kept.
  EXPECT_EQ(backGrid.GetSorting(reverse), 9);
  EXPECT_TRUE(reverse);
}

// Runs SetProfile over a table of profile texts, each with fresh window data and a fresh grid.
TEST_F(AddrProfile, ReadsWhatAHandWrittenProfileSays) {
  MakeBook(fTemp.Path(), "a.abd", u"A1");
  MakeBook(fTemp.Path(), "b.abd", u"B2");
  const std::string dir = fTemp.Path() + "/";
  struct TCase {
    const char *Name;
    std::string Profile;
    std::vector<std::u16string> Books;
    std::u16string Default;  // name of the default book; "Deleted" for the Deleted items book
    std::vector<std::pair<int, int>> Columns;
  };
  // In the columns case, "wide:9" falls back to width 100, "-5:4" is raised to 0, key 70 is above
  // the highest known key 65, and the entry without a colon is skipped. That leaves three of the
  // five columns.
  const TCase cases[] = {
      {"one file named twice opens one book",
       "[Profile]\nID=x\nAddress Books=3\nAddress Book #1=a.abd\nAddress Book #2=" + dir +
           "a.abd\nAddress Book #3=b.abd\n",
       {u"a.abd", u"b.abd", u"Trusted Root CA", u"Intermediate CA"}, u"a.abd", {}},
      {"a missing file is left out",
       "[Profile]\nID=x\nAddress Books=2\nAddress Book #1=gone.abd\nAddress Book #2=b.abd\n",
       {u"b.abd", u"Trusted Root CA", u"Intermediate CA"}, u"b.abd", {}},
      {"a default position above the books leaves the first",
       "[Profile]\nID=x\nAddress Books=2\nAddress Book #1=a.abd\nAddress Book #2=b.abd\nDefault=7\n",
       {u"a.abd", u"b.abd", u"Trusted Root CA", u"Intermediate CA"}, u"a.abd", {}},
      {"the default book by identifier wins over the position",
       "[Profile]\nID=x\nAddress Books=2\nAddress Book #1=a.abd\nAddress Book #2=b.abd\nDefault Book=B2\nDefault=1\n",
       {u"a.abd", u"b.abd", u"Trusted Root CA", u"Intermediate CA"}, u"b.abd", {}},
      {"no ID opens no books", "[Profile]\nAddress Books=1\nAddress Book #1=a.abd\n", {}, u"Deleted", {}},
      {"column widths that are no number, negative, and an unknown key",
       "[Profile]\nID=x\nAddress Books=1\nAddress Book #1=a.abd\n[Columns]\nCount=5\nColumn #1=150:-1\n"
       "Column #2=wide:9\nColumn #3=-5:4\nColumn #4=90:70\nColumn #5=no colon\n",
       {u"a.abd", u"Trusted Root CA", u"Intermediate CA"}, u"a.abd", {{-1, 150}, {9, 100}, {4, 0}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case overwrites the same ADDRBOOK.INI, so the cases must run one after the other.
    const std::u16string profile = WriteProfile(c.Profile);
    TAddrWindowData data;
    TAddressBookGrid grid;
    TAddrProfile P(data, &grid);
    P.SetProfile(profile);
    EXPECT_EQ(BookNames(data), c.Books);
    ASSERT_NE(data.DefaultBook, nullptr);
    // The Deleted items book is recognised by its address, so the table does not depend on the
    // name it carries.
    EXPECT_EQ(data.DefaultBook == &data.DeletedBook() ? std::u16string(u"Deleted") : data.DefaultBook->fName,
              c.Default);
    // An empty list in the table means the columns are not checked, not that none are expected.
    if (!c.Columns.empty()) {
      EXPECT_EQ(Columns(grid), c.Columns);
    }
  }
}

TEST_F(AddrProfile, AFirstProfileMakesThePersonalBookWhichTheNextStartOpens) {
  const std::u16string dir = Utf8ToUtf16(fTemp.Path());
  std::u16string uid;
  {
    TAddrWindowData data;
    TAddressBookGrid grid;
    TAddrProfile P(data, &grid);
    // The folder has no trailing slash and ProfileName is empty, so this also covers the
    // completion of the folder and the default file name.
    P.CreateDefaultProfile(dir);
    // The personal book, then the root and intermediate certificate books.
    ASSERT_EQ(data.AddrBooks().size(), 3u);
    for (const char16_t *file : {u"/ADDRBOOK.INI", u"/Pellam.ABD", u"/RootCA.ABD", u"/IntermCA.ABD"})
      EXPECT_TRUE(IsExistingFile(dir + file)) << Utf16ToUtf8(file);
    EXPECT_EQ(data.DefaultBook, data.AddrBooks()[0]);
    uid = data.AddrBooks()[0]->BookUID();
    // Three groups of eight digits and two hyphens make 26.
    EXPECT_EQ(uid.size(), 26u);
    EXPECT_GE(grid.ColumnCount(), 2);
    // Nothing here saves the book explicitly. The second half finds the contact only if it reached
    // the file by the time this block ends.
    data.AddrBooks()[0]->AddAddress(u"Jo", u"jo@example.test");
  }
  TAddrWindowData data;
  TAddressBookGrid grid;
  TAddrProfile P(data, &grid);
  P.SetProfile(dir + u"/ADDRBOOK.INI");
  // Still three: the first start stored the certificate books in the profile, and checking them
  // again must not add them twice.
  ASSERT_EQ(data.AddrBooks().size(), 3u);
  TAddressBook *book = data.AddrBooks()[0];
  EXPECT_EQ(book->fFileName, dir + u"/Pellam.ABD");
  EXPECT_EQ(book->BookUID(), uid);
  EXPECT_EQ(data.DefaultBook, book);
  EXPECT_TRUE(book->FindEmail(u"jo@example.test"));
  // A second first start keeps the book and its contact.
  TAddrProfile again(data, &grid);
  // Starts over on window data that already has books. They are dropped, and the existing personal
  // book is loaded again instead of being replaced by an empty one.
  again.CreateDefaultProfile(dir);
  ASSERT_EQ(data.AddrBooks().size(), 3u);
  EXPECT_TRUE(data.AddrBooks()[0]->FindEmail(u"jo@example.test"));
}

}  // namespace
