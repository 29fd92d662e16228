// The address book objects of plug-ins over books of the address book data:
// links between groups and contacts, the fields of contacts and groups,
// photos and certificates, deleting nested groups, the stand-alone contact,
// the window refreshes of an update, and new book files numbered in the
// profile's folder through the store cipher.

#include "plugins/objects/plx_addrbook.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "config/config_db.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "plugins/objects/plx_byte_stream.h"
#include "plugins/objects/plx_objects_test_support.h"
#include "plugins/objects/plx_provider_strings.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs each test over address book data made anew by CreateAddrWindow and a temporary folder. The
// tests build books, groups and contacts directly in the model, call the plug-in objects through
// their lpVtbl tables as a plug-in would, then check the result code, the model and how often the
// window was refreshed.
class PLXAddrBookTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path()));
    SetConfigDBFileNameForTest(Utf8ToUtf16(fTemp.Path() + "/CONFIG.EDB"));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    Data = &CreateAddrWindow();
    fPrevHooks = PLXAddrBookWindow();
    // Stands in for the window by counting refreshes. The lambda holds this fixture's address, so
    // TearDown has to put the saved hooks back before the fixture is destroyed.
    PLXAddrBookWindow().RefreshWindow = [this] { ++Refreshes; };
  }
  void TearDown() override {
    // The loop walks a copy of the list, because deleting a book changes the list it would
    // otherwise be iterating over.
    for (TAddressBook *B : std::vector<TAddressBook *>(Data->AddrBooks())) Data->DeleteAddressBook(B);
    PLXAddrBookWindow() = fPrevHooks;
    SetProgramProfileName(u"");
    ClearStoreKey();
    SetConfigDBFileNameForTest(u"");
    SetExLogFolderForTest(u"");
  }
  // A book of the address book data without a file.
  TAddressBook *NewBook(const std::u16string &Name) {
    // The book data takes ownership here. The returned pointer is borrowed and ends with the book,
    // in TearDown at the latest.
    auto b = std::make_unique<TAddressBook>();
    b->fName = Name;
    return Data->AddAddressBook(std::move(b));
  }
  // The local t is gone once this returns, so callers must work with the item that Add hands back,
  // which belongs to the book.
  static TAddressItem *AddContact(TAddressBook *B, const std::u16string &Name) {
    TAddressItem t;
    t.SetName(Name);
    return B->Add(&t);
  }
  // The Of functions return a new reference for the caller. Adopt takes that one over, so the
  // object is released when the TPLXRef goes out of scope.
  static TPLXRef<IPLXAddressBookObj> BookObj(TAddressBook *B) { return Adopt(PLXAddressBookOf(B)); }
  static TPLXRef<IPLXAddrBookGroupObj> GroupObj(TAddressGroup *G) { return Adopt(PLXAddrBookGroupOf(G)); }
  static TPLXRef<IPLXAddrBookContactObj> ContactObj(TAddressItem *A) { return Adopt(PLXAddrBookContactOf(A)); }

  TTempDir fTemp{"plx-addrbook"};
  TAddrWindowData *Data = nullptr;
  TPLXAddrBookWindowHooks fPrevHooks;
  int Refreshes = 0;
};

// With a null group the link stands for the contact being visible in the book, and with a group
// for membership in it. The steps form a sequence: each starts from the state the one before left,
// so reordering them changes the expected results.
TEST_F(PLXAddrBookTest, LinksFollowGroupMembershipAndWithoutAGroupTheContactsVisibility) {
  TAddressBook *home = NewBook(u"Home"), *work = NewBook(u"Work");
  TAddressItem *hidden = AddContact(home, u"Hidden");
  hidden->SetOption(aioHidden, true);
  TAddressItem *member = AddContact(home, u"Member");
  TAddressGroup *friends = home->AddGroup(u"Friends", u"friends");
  ASSERT_TRUE(friends->AddItem(member));
  TAddressGroup *colleagues = work->AddGroup(u"Colleagues", u"colleagues");
  auto book = BookObj(home);
  auto hid = ContactObj(hidden), mem = ContactObj(member);
  auto own = GroupObj(friends), other = GroupObj(colleagues);
  // A valid object of another kind, passed under the contact and group pointer types. The book has
  // to recognise that it is not one of the program's own and refuse it. The two cast pointers hold
  // no reference, so foreignRef must outlive the table.
  IPLXStringProvider *foreign = nullptr;
  ASSERT_EQ(CreatePLXStringProvider(&foreign), PLX_S_OK);
  auto foreignRef = Adopt(foreign);
  auto *foreignContact = reinterpret_cast<IPLXAddrBookContactObj *>(foreign);
  auto *foreignGroup = reinterpret_cast<IPLXAddrBookGroupObj *>(foreign);

  enum TOp { opHas, opAdd, opRemove };
  struct TStep {
    const char *Name;
    TOp Op;
    IPLXAddrBookGroupObj *Group;
    IPLXAddrBookContactObj *Contact;
    PLXRESULT Result;
    int Refreshes;  // the window refreshes the step makes
  } steps[] = {
      {"a hidden contact is not linked to its book", opHas, nullptr, hid.Get(), PLX_S_FALSE, 0},
      {"linking it to the book shows it", opAdd, nullptr, hid.Get(), PLX_S_OK, 1},
      {"it is linked now", opHas, nullptr, hid.Get(), PLX_S_OK, 0},
      {"a second link changes nothing", opAdd, nullptr, hid.Get(), PLX_S_FALSE, 0},
      {"a member is linked to its group", opHas, own.Get(), mem.Get(), PLX_S_OK, 0},
      {"unlinking removes the member", opRemove, own.Get(), mem.Get(), PLX_S_OK, 1},
      {"a second unlink changes nothing", opRemove, own.Get(), mem.Get(), PLX_S_FALSE, 0},
      {"linking it again adds it", opAdd, own.Get(), mem.Get(), PLX_S_OK, 1},
      {"a group of another book", opAdd, other.Get(), mem.Get(), PLX_E_INVALIDARG, 0},
      {"a plug-in's own object as the contact", opHas, nullptr, foreignContact, PLX_E_INVALIDARG, 0},
      {"a plug-in's own object as the group", opAdd, foreignGroup, mem.Get(), PLX_E_INVALIDARG, 0},
      {"no contact", opRemove, own.Get(), nullptr, PLX_E_INVALIDARG, 0},
  };
  for (const TStep &s : steps) {
    // Refreshes keeps running through the whole table, so the difference gives what this step
    // alone caused. Steps that answer PLX_S_FALSE or an error must add 0.
    const int before = Refreshes;
    const auto *v = book->lpVtbl;
    // The choice between the three entries compiles only while HasLink, AddLink and RemoveLink
    // share one signature.
    const auto call = s.Op == opHas ? v->HasLink : s.Op == opAdd ? v->AddLink : v->RemoveLink;
    EXPECT_EQ(call(book.Get(), s.Group, s.Contact), s.Result) << s.Name;
    EXPECT_EQ(Refreshes - before, s.Refreshes) << s.Name;
  }
  // The model must agree with the result codes: the contact was shown by the second step, and the
  // member was removed and added again before the refused calls, which must not have altered that.
  EXPECT_FALSE(hidden->HasOption(aioHidden));
  EXPECT_TRUE(member->InGroup(friends->fID));
}

TEST_F(PLXAddrBookTest, ABooksTextsAreItsNameMemoAndFileAndItImportsCards) {
  TAddressBook *home = NewBook(u"Home");
  home->fFileName = u"Home.EBD";
  auto book = BookObj(home);
  const auto *v = book->lpVtbl;
  EXPECT_EQ(v->SetString(book.Get(), PLX_BOOK_MEMO, "Family"), PLX_S_OK);
  EXPECT_EQ(home->fMemo, u"Family");
  EXPECT_EQ(DataProviderGetString(Strings(book.Get()), PLX_BOOK_NAME), "Home");
  EXPECT_EQ(DataProviderGetStringW(Strings(book.Get()), PLX_BOOK_FILE_NAME), u"Home.EBD");
  EXPECT_EQ(v->SetWidestring(book.Get(), PLX_BOOK_FILE_NAME, u"Elsewhere.EBD"), PLX_E_ACCESSDENIED);
  EXPECT_EQ(home->fFileName, u"Home.EBD");
  // The file name is offered as wide text alone. Home.EBD is plain ASCII, so the narrow call fails
  // because of the field and not because of a character it cannot convert.
  std::string none;
  EXPECT_FALSE(DataProviderTryGetString(Strings(book.Get()), PLX_BOOK_FILE_NAME, none));

  EXPECT_EQ(v->SetWidestring(book.Get(), PLX_BOOK_IMPORT_VCARDS,
                             u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dora Day\r\nEMAIL:dora@example.test\r\nEND:VCARD\r\n"),
            PLX_S_OK);
  ASSERT_EQ(v->ContactCount(book.Get()), 1);
  IPLXAddrBookContactObj *c = nullptr;
  ASSERT_EQ(v->GetContact(book.Get(), 0, &c), PLX_S_OK);
  // The adopted temporary lives until the end of this full statement, long enough to read the
  // text. Afterwards c still holds the old address, so the null check further down proves that the
  // failing GetContact cleared it.
  EXPECT_EQ(DataProviderGetStringW(Strings(Adopt(c).Get()), afield::MainEmail), u"dora@example.test");
  EXPECT_EQ(v->GetContact(book.Get(), 1, &c), PLX_E_INVALIDARG);
  EXPECT_EQ(c, nullptr);
  // Counted over the whole test: setting the memo, the refused file name and the import come to
  // one refresh together.
  EXPECT_EQ(Refreshes, 1);
}

TEST_F(PLXAddrBookTest, SettingANamePartComposesTheDisplayNameUnlessTheUserChoseIt) {
  TAddressBook *home = NewBook(u"Home");
  // Both contacts start as Ann Smith and get the first name Anna. With dntFull the display name
  // becomes Anna Smith, whose surname can only come from the SetName call in AddContact; with
  // dntUser it stays Ann Smith although the first name is stored.
  struct TCase {
    TDisplayNameType Type;
    std::u16string Name;
  } cases[] = {{dntFull, u"Anna Smith"}, {dntUser, u"Ann Smith"}};
  for (const TCase &c : cases) {
    TAddressItem *ann = AddContact(home, u"Ann Smith");
    ann->fDisplayNameAs = c.Type;
    auto obj = ContactObj(ann);
    EXPECT_EQ(obj->lpVtbl->SetWidestring(obj.Get(), afield::FirstName, u"Anna"), PLX_S_OK);
    EXPECT_EQ(DataProviderGetStringW(Strings(obj.Get()), afield::Name), c.Name) << c.Type;
    EXPECT_EQ(ann->fFirstName, u"Anna");
  }
}

TEST_F(PLXAddrBookTest, ClearingTheCertificateKeepsThePhoto) {
  TAddressBook *home = NewBook(u"Home");
  auto ann = ContactObj(AddContact(home, u"Ann"));
  const auto *v = ann->lpVtbl;
  auto photo = Adopt(NewPLXByteStream("photo bytes")), cert = Adopt(NewPLXByteStream("certificate bytes"));
  std::uint8_t skip[3];
  photo->lpVtbl->Read(photo.Get(), skip, 3, nullptr);  // a stream the plug-in has read from is taken whole
  ASSERT_EQ(v->SetPhoto(ann.Get(), photo.Get()), PLX_S_OK);
  ASSERT_EQ(v->SetCertificate(ann.Get(), cert.Get()), PLX_S_OK);
  // These calls answer -1 for yes and 0 for no, so a caller that compares with 1 would miss a
  // certificate.
  EXPECT_EQ(v->HasCertificate(ann.Get()), -1);

  EXPECT_EQ(v->SetCertificate(ann.Get(), nullptr), PLX_S_OK);
  EXPECT_EQ(v->HasCertificate(ann.Get()), 0);
  IPLXStream *none = nullptr;
  EXPECT_EQ(v->GetCertificate(ann.Get(), &none), PLX_E_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(v->HasPhoto(ann.Get()), -1);
  IPLXStream *got = nullptr;
  ASSERT_EQ(v->GetPhoto(ann.Get(), &got), PLX_S_OK);
  auto gotRef = Adopt(got);
  std::string bytes;
  ASSERT_TRUE(ReadPLXStream(got, bytes));
  // Three of the eleven bytes were read before SetPhoto. Had it copied from the current position,
  // this would be "to bytes".
  EXPECT_EQ(bytes, "photo bytes");
}

TEST_F(PLXAddrBookTest, GroupsAreMadeWithAFreeHandleAndReadTheirFields) {
  TAddressBook *home = NewBook(u"Home");
  auto book = BookObj(home);
  IPLXAddrBookGroupObj *made = nullptr;
  ASSERT_EQ(book->lpVtbl->CreateGroup(book.Get(), u"Friends", u"friends", &made), PLX_S_OK);
  auto friends = Adopt(made);
  EXPECT_EQ(Refreshes, 1);
  // A non-null start value that is never followed. It lets the check below show that a refused
  // CreateGroup sets its out pointer to null.
  IPLXAddrBookGroupObj *again = reinterpret_cast<IPLXAddrBookGroupObj *>(1);
  EXPECT_EQ(book->lpVtbl->CreateGroup(book.Get(), u"Others", u"friends", &again), PLX_E_INVALIDARG);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(home->GroupCount(), 1);

  char buf[16];
  // Starts at a length neither call should give, so both must write it: 7 for "Friends", then 0
  // for a field without text, which counts as success.
  std::uint32_t len = 99;
  EXPECT_EQ(friends->lpVtbl->GetString(friends.Get(), 0, buf, sizeof buf, &len), PLX_S_OK);
  EXPECT_EQ(std::string(buf, len), "Friends");
  EXPECT_EQ(friends->lpVtbl->GetString(friends.Get(), 17, buf, sizeof buf, &len), PLX_S_OK);
  EXPECT_EQ(len, 0u);
}

TEST_F(PLXAddrBookTest, DeletingAGroupTakesItsNestedGroupsAndTheMembersLeftInNoGroup) {
  TAddressBook *home = NewBook(u"Home");
  TAddressGroup *top = home->AddGroup(u"Top", u"top"), *nested = home->AddGroup(u"Nested", u"nested"),
                *kept = home->AddGroup(u"Kept", u"kept");
  TAddressItem *a = AddContact(home, u"A"), *b = AddContact(home, u"B"), *c = AddContact(home, u"C");
  // Top holds A, Nested holds B and C, and Kept holds C. Deleting Top takes Nested along, which
  // leaves A and B in no group, so they go too, while C survives through Kept.
  top->AddItem(a);
  nested->AddItem(b);
  nested->AddItem(c);
  kept->AddItem(c);
  auto topObj = GroupObj(top), nestedObj = GroupObj(nested);
  ASSERT_EQ(nestedObj->lpVtbl->SetParentGroup(nestedObj.Get(), topObj.Get()), PLX_S_OK);
  EXPECT_NE(topObj->lpVtbl->HasNestedGroups(topObj.Get()), 0);
  IPLXAddrBookGroupObj *parent = nullptr;
  ASSERT_EQ(nestedObj->lpVtbl->GetParentGroup(nestedObj.Get(), &parent), PLX_S_OK);
  EXPECT_EQ(Adopt(parent).Get(), topObj.Get());

  Refreshes = 0;
  EXPECT_EQ(topObj->lpVtbl->Delete(topObj.Get()), PLX_S_OK);
  // Two groups and two contacts went, yet the window is rebuilt once. From here on top, nested, a
  // and b point to deleted items and must not be used.
  EXPECT_EQ(Refreshes, 1);
  ASSERT_EQ(home->GroupCount(), 1);
  EXPECT_EQ(home->GetGroupIdx(0), kept);
  ASSERT_EQ(home->Count(), 1);
  EXPECT_EQ(home->GetItem(0), c);
  // The deleted groups' objects outlive them and answer E_FAIL.
  EXPECT_EQ(nestedObj->lpVtbl->SaveChanges(nestedObj.Get()), PLX_E_FAIL);
  EXPECT_EQ(nestedObj->lpVtbl->ContactCount(nestedObj.Get()), PLX_E_FAIL);
}

TEST_F(PLXAddrBookTest, AContactOfNoBookRefusesWhatNeedsABook) {
  auto card = std::make_unique<TAddressItem>();
  card->SetName(u"Me Myself");
  auto me = Adopt(NewPLXvCardContact(std::move(card)));
  const auto *v = me->lpVtbl;
  IPLXAddressBookObj *book = reinterpret_cast<IPLXAddressBookObj *>(1);
  EXPECT_EQ(v->GetParentAddressBook(me.Get(), &book), PLX_E_FAIL);
  EXPECT_EQ(book, nullptr);
  EXPECT_EQ(v->SaveChanges(me.Get()), PLX_E_FAIL);
  EXPECT_EQ(v->Delete(me.Get()), PLX_E_FAIL);
  // Reading fields needs no book, so it still works after the refusals, and the refused Delete has
  // left the contact intact.
  EXPECT_EQ(DataProviderGetStringW(Strings(me.Get()), afield::Name), u"Me Myself");
  EXPECT_EQ(Refreshes, 0);
}

TEST_F(PLXAddrBookTest, ChangesBetweenBeginAndEndUpdateRefreshTheWindowOnce) {
  TAddressBook *home = NewBook(u"Home");
  auto book = BookObj(home);
  const auto *v = book->lpVtbl;
  IPLXAddrBookContactObj *c = nullptr;
  ASSERT_EQ(v->CreateContact(book.Get(), &c), PLX_S_OK);
  auto ann = Adopt(c);
  EXPECT_EQ(Refreshes, 1);
  EXPECT_EQ(PLXContactToAddressItem(reinterpret_cast<IPLXUnknown *>(c))->fDisplayNameAs, dntFull);

  Refreshes = 0;
  // Updates nest by counting: two begins make 2, the first EndUpdate leaves 1 and stays quiet, and
  // the second reaches 0 and refreshes.
  v->BeginUpdate(book.Get());
  v->BeginUpdate(book.Get());
  IPLXAddrBookGroupObj *g = nullptr;
  ASSERT_EQ(v->CreateGroup(book.Get(), u"Friends", u"", &g), PLX_S_OK);
  auto friends = Adopt(g);
  EXPECT_EQ(v->AddLink(book.Get(), g, c), PLX_S_OK);
  // Called on the contact and not on the book, yet it is held back as well, because the count that
  // delays the refresh belongs to the contact's book.
  EXPECT_EQ(ann->lpVtbl->SaveChanges(ann.Get()), PLX_S_OK);
  v->EndUpdate(book.Get());
  EXPECT_EQ(Refreshes, 0);
  v->EndUpdate(book.Get());
  EXPECT_EQ(Refreshes, 1);
}

TEST_F(PLXAddrBookTest, AChangeFromAnotherThreadIsPostedToTheWindowInsteadOfRefreshingIt) {
  TAddressBook *home = NewBook(u"Home");
  Data->AllocateHandle();
  Data->UpdatedBooks.clear();
  auto book = BookObj(home);
  SetProgramProfileName(Utf8ToUtf16(fTemp.Path() + "/AddrBook.ENI"));
  // Each result starts as the opposite of what is expected, so a call that never ran would fail
  // the checks.
  PLXRESULT made = PLX_E_FAIL, newBook = PLX_S_OK, closed = PLX_S_OK;
  std::thread([&] {
    IPLXAddrBookContactObj *c = nullptr;
    made = book->lpVtbl->CreateContact(book.Get(), &c);
    Adopt(c);
    // Changes to the window's list of books wait for the main thread.
    IPLXAddressBookObj *b = nullptr;
    newBook = PLXCreateAddressBook(u"Other", u"", &b);
    // Joining before the checks makes the thread's results visible here and keeps the captured
    // locals alive for as long as it uses them.
    closed = book->lpVtbl->Delete(book.Get(), 0);
  }).join();
  EXPECT_EQ(made, PLX_S_OK);
  EXPECT_EQ(newBook, PLX_E_FAIL);
  EXPECT_EQ(closed, PLX_E_FAIL);
  EXPECT_EQ(PLXAddressBookCount(), 1);
  EXPECT_EQ(Refreshes, 0);
  // The posted change is delivered here, on the main thread, and names the book that changed.
  // Until then UpdatedBooks stays empty.
  ProcessMessages();
  EXPECT_EQ(Data->UpdatedBooks, std::vector<TAddressBook *>{home});
  // TearDown deletes home, so its pointer must not remain in the list.
  Data->UpdatedBooks.clear();
}

TEST_F(PLXAddrBookTest, ANewBookTakesTheFirstFreeNumberInTheProfilesFolder) {
  const std::string dir = fTemp.Path() + "/profile";
  std::filesystem::create_directories(dir);
  SetProgramProfileName(Utf8ToUtf16(dir + "/AddrBook.ENI"));
  // These two books exist as files and are not added to the window. Numbers 1 and 2 are therefore
  // taken on disk, the new book becomes AB#3.EBD, and the window still counts one book.
  for (int n : {1, 2}) {
    TAddressBook old;
    old.fName = u"Old";
    TBookFile::SaveToFile(old, Utf8ToUtf16(dir + "/AB#" + std::to_string(n) + ".EBD"));
  }
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

  IPLXAddressBookObj *made = nullptr;
  ASSERT_EQ(PLXCreateAddressBook(u"Garden", u"", &made), PLX_S_OK);
  auto book = Adopt(made);
  const std::u16string file = Utf8ToUtf16(dir + "/AB#3.EBD");
  EXPECT_EQ(DataProviderGetStringW(Strings(made), PLX_BOOK_FILE_NAME), file);
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  // Creating a book in the profile's folder must leave the process's working directory as it was,
  // since other relative paths depend on it.
  EXPECT_STREQ(after, cwd);
  EXPECT_EQ(Refreshes, 1);
  ASSERT_EQ(PLXAddressBookCount(), 1);
  IPLXAddressBookObj *listed = nullptr;
  ASSERT_EQ(PLXGetAddressBook(0, &listed), PLX_S_OK);
  EXPECT_EQ(Adopt(listed).Get(), made);
  // The test set just the profile's name, so the file's existence shows that adding the book
  // stored the profile.
  EXPECT_TRUE(std::filesystem::exists(dir + "/AddrBook.ENI"));
  TAddressBook reread;
  TBookFile::LoadFromFile(reread, file);
  EXPECT_EQ(reread.fName, u"Garden");
  EXPECT_FALSE(reread.BookUID().empty());

  IPLXAddressBookObj *none = reinterpret_cast<IPLXAddressBookObj *>(1);
  // The name carries no folder, so it has to be looked up in the profile's folder, where AB#1.EBD
  // exists. The old file is not replaced and no book is added.
  EXPECT_EQ(PLXCreateAddressBook(u"Again", u"AB#1.EBD", &none), PLX_E_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(PLXGetAddressBook(1, &none), PLX_E_INVALIDARG);
  EXPECT_EQ(PLXAddressBookCount(), 1);
}

}  // namespace
