/*
 * Runs the book file and profile set functions on real enciphered files in a temporary folder. The
 * fixture writes the books and sets, a test opens them in a fresh address book window, and then
 * the window's books, the program's profile name and the workplace setting are checked. These are
 * program-wide, so each test's end resets them.
 */
#include "addrbook/book_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_test_support.h"
#include "addrbook/book_vcard.h"
#include "config/ini_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "model/url_containers.h"
#include "platform/utf.h"

namespace {

class BookFilesTest : public TBookFileFixture {
protected:
  void SetUp() override {
    TBookFileFixture::SetUp();
    // Makes the temporary folder the work folder; the tests that expect a bare name in the setting
    // rely on the mail folder being there too.
    DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fTemp.Path())});
  }
  // The profile name, the setting and the window would otherwise carry over into the next test.
  // The base class clears the store key last, after the window is gone.
  void TearDown() override {
    SetProgramProfileName(u"");
    WorkplaceSettings().AddressBookProfilePath.clear();
    FreeAddrWindow();
    TBookFileFixture::TearDown();
  }
  std::u16string Path(const std::string &Name) { return Utf8ToUtf16(fTemp.Path() + "/" + Name); }
  // A book file of one contact, written without a book UID.
  std::u16string WriteBook(const std::string &Name) {
    auto book = NewBook();
    book->AddAddress(u"Anna", u"anna@example.test");
    // The book itself ends with this method and never joins the window, so the file counts as not
    // yet open.
    TBookFile::SaveToFile(*book, Path(Name));
    return Path(Name);
  }
  // A profile set listing Books (bare names lie beside it); no ID without WithID.
  std::u16string WriteSet(const std::string &Name, const std::vector<std::u16string> &Books, bool WithID = true) {
    // Enciphered, to match the true that the tests pass to IsValidProfileSet.
    TBigIniFile Ini(Path(Name), true);
    if (WithID) Ini.WriteStringU("Profile", "ID", TAddrProfile::ProfileID());
    Ini.WriteInteger("Profile", "Address Books", static_cast<int>(Books.size()));
    // The keys count from 1, as IsValidProfileSet reads them: two books become "Address Book #1"
    // and "Address Book #2".
    for (std::size_t n = 0; n < Books.size(); ++n)
      Ini.WriteStringU("Profile", "Address Book #" + std::to_string(n + 1), Books[n]);
    Ini.FlushFile();
    return Path(Name);
  }
};

TEST_F(BookFilesTest, ABookFileOpensOnceAndGetsAUidThatItsLinksResolveBy) {
  TAddrWindowData &data = CreateAddrWindow();
  const std::u16string file = WriteBook("Extra.EBD");
  TAddressBook *book = OpenAddressBookFile(data, file);
  ASSERT_NE(book, nullptr);
  EXPECT_FALSE(book->BookUID().empty());
  // Another spelling of the same file, and the same name again.
  EXPECT_EQ(OpenAddressBookFile(data, Utf8ToUtf16(fTemp.Path() + "/./Extra.EBD")), nullptr);
  EXPECT_EQ(OpenAddressBookFile(data, file), nullptr);
  // One book after three calls: the refused ones added nothing.
  EXPECT_EQ(data.AddrBooks().size(), 1u);

  const TURLContainerServices saved = URLContainerServices();
  InstallVCardURLServices();
  const std::optional<std::string> card = URLContainerServices().FindItemByURL(book->ItemURL(book->GetItem(0)));
  // Put back before the assertion below, which leaves the test when it fails and would keep the
  // replaced services in force for later tests.
  URLContainerServices() = saved;
  ASSERT_TRUE(card.has_value());
  EXPECT_NE(card->find("anna@example.test"), std::string::npos);
}

TEST_F(BookFilesTest, AProfileSetIsValidOnlyWithItsIdAndOneExistingBook) {
  // The only book on disk here, so a set is valid just when it has an ID and its list reaches this
  // file.
  WriteBook("Here.EBD");
  struct Case {
    const char *Name;
    std::u16string File;
    bool Valid;
  } cases[] = {
      {"no such file", Path("None.ENI"), false},
      {"no ID", WriteSet("NoID.ENI", {u"Here.EBD"}, false), false},
      {"no books", WriteSet("Empty.ENI", {}), false},
      {"every book missing", WriteSet("Gone.ENI", {u"Gone1.EBD", Path("Gone2.EBD")}), false},
      {"one book of two", WriteSet("One.ENI", {u"Gone1.EBD", u"Here.EBD"}), true},
      {"a full path", WriteSet("Full.ENI", {Path("Here.EBD")}), true},
  };
  for (const Case &c : cases) EXPECT_EQ(IsValidProfileSet(c.File, true), c.Valid) << c.Name;
}

TEST_F(BookFilesTest, TheDefaultProfileIsABareNameInTheMailFolderAndAFullPathElsewhere) {
  TAddrWindowData &data = CreateAddrWindow();
  // A stored profile lists the open books; without this one the validity check in the loop would
  // find no existing book.
  OpenAddressBookFile(data, WriteBook("Extra.EBD"));
  std::filesystem::create_directory(fTemp.Path() + "/sets");
  struct Case {
    std::u16string File, Setting;
  } cases[] = {
      {Path("Mine.ENI"), u"Mine.ENI"},
      {Path("sets/Away.ENI"), Path("sets/Away.ENI")},
  };
  // The order counts: the last case leaves "sets/Away.ENI" in force, which the failed call
  // afterwards must not change.
  for (const Case &c : cases) {
    ASSERT_TRUE(SetDefaultProfile(c.File)) << Utf16ToUtf8(c.File);
    EXPECT_EQ(WorkplaceSettings().AddressBookProfilePath, c.Setting);
    EXPECT_EQ(ProgramProfileName(), c.File);
    EXPECT_TRUE(IsValidProfileSet(c.File, true));
  }
  // A file that cannot be written leaves the profile and the setting alone.
  EXPECT_FALSE(SetDefaultProfile(Path("missing/No.ENI")));
  EXPECT_EQ(ProgramProfileName(), Path("sets/Away.ENI"));
  EXPECT_EQ(WorkplaceSettings().AddressBookProfilePath, Path("sets/Away.ENI"));
}

TEST_F(BookFilesTest, LoadingASetReplacesTheOpenBooksAndMakesItTheDefault) {
  TAddrWindowData &data = CreateAddrWindow();
  OpenAddressBookFile(data, WriteBook("First.EBD"));
  // Written but not opened, so it can get into the window only through the set.
  WriteBook("Second.EBD");
  const std::u16string set = WriteSet("Second.ENI", {u"Second.EBD"});
  LoadProfileSet(set);
  // The certificate-authority books of the set's folder come with it.
  std::vector<std::u16string> files;
  for (TAddressBook *B : data.AddrBooks())
    if (!IsCABook(*B)) files.push_back(B->fFileName);
  // Comparing the whole list shows both that "First.EBD" is gone and that the bare name was
  // resolved to the set's folder.
  EXPECT_EQ(files, std::vector<std::u16string>{Path("Second.EBD")});
  EXPECT_EQ(WorkplaceSettings().AddressBookProfilePath, u"Second.ENI");
}

}  // namespace
