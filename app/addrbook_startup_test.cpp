// The sender pictures of the viewer come from the photos of the sender's
// contacts; the account information page names the account's own default
// book when that book stands after the first in the list of open books.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_book_grid.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/resolve_dialog.h"
#include "backup/book_ldif_transfer.h"
#include "foundation/streams.h"
#include "mainwindow/mapi_requests.h"
#include "model/account_files.h"
#include "model/account_test_support.h"
#include "model/model_startup.h"
#include "msglist/pane/account_info_page.h"
#include "platform/utf.h"
#include "viewer/frame/sender_picture.h"

namespace {

// With no address window data the wired hook returns an empty list. With two contacts sharing one
// address, both match, but only the one that has a photo adds a stream, so the result has one
// element, not two.
TEST(AddrBookStartup, TheSendersContactsGiveThePhotosOfTheirAddress) {
  FreeAddrWindow();
  EXPECT_TRUE(AddressBookPhotos()(u"ann@example.test").empty()) << "no books yet";
  TAddrWindowData &data = CreateAddrWindow();
  // The book moves into the window data, so book and ann are plain pointers that must not be used
  // after FreeAddrWindow.
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressItem *ann = book->AddAddress(u"Ann", u"ann@example.test");
  ann->SetLargeValue(TAddressItem::lvPhoto, std::string("photo bytes"));
  book->AddAddress(u"Ann at work", u"ann@example.test");
  // The query has a display name and capitals, as a From line may, so the lookup has to take out
  // the bare address and compare it without regard to case.
  const std::vector<std::unique_ptr<TMemoryStream>> photos = AddressBookPhotos()(u"Ann <ANN@example.test>");
  ASSERT_EQ(photos.size(), 1u) << "a contact without photo gives none";
  std::string bytes(11, '\0');
  photos[0]->Seek(0, soBeginning);
  EXPECT_EQ(photos[0]->Read(bytes.data(), 11), 11);
  EXPECT_EQ(bytes, "photo bytes");
  // The hook reads the photo through GivePhotoAway, so this checks that the call does not empty
  // the contact, which would lose its picture after the first view.
  EXPECT_TRUE(ann->HasPhoto()) << "the contact keeps its own";
  FreeAddrWindow();
}

// Runs the resolver without the dialog first and then with it. The books hold two Smiths, so
// "john" has one match, "smith" has two and "nobody" has none.
TEST(AddrBookStartup, SimpleMapiResolvesANameInTheBooks) {
  FreeAddrWindow();
  TAddrWindowData &data = CreateAddrWindow();
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressItem *john = book->AddAddress(u"John Smith", u"js@example.test");
  book->AddAddress(u"Jane Smith", u"jane@example.test");
  // The results 21 and 14 are the ambiguous and unknown recipient codes of the wiring, which picks
  // 21 when the lookup sets mr to 7.
  struct TCase {
    const char16_t *Name;
    TAddressItem *Entry;
    int Result;
  } cases[] = {{u"john", john, kMapiSuccess}, {u"smith", nullptr, 21}, {u"nobody", nullptr, 14}};
  for (const TCase &c : cases) {
    TMapiAutoMsg R;
    R.AddresseeW = c.Name;
    MapiRequestUi().ResolveName(R);
    EXPECT_EQ(R.ResultPtr, c.Entry);
    EXPECT_EQ(R.Result, c.Result);
  }
  // With the dialog asked for, "Resolve e-mail" chooses among the matches.
  for (bool ok : {true, false}) {
    // ResolveName blocks in the modal dialog, so the answer is queued beforehand and runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, [ok, john] {
      auto *F = qobject_cast<TABCheckupForm *>(QApplication::activeModalWidget());
      if (!F) return ADD_FAILURE() << "no resolve dialog";
      // John is selected in both passes, so the null entry of the second pass comes from Cancel
      // and not from an empty selection.
      F->gAddr->Grid().SetActiveItemEx(john);
      (ok ? F->bOk : F->bCancel)->click();
    });
    TMapiAutoMsg R;
    R.AddresseeW = u"smith";
    R.Dialog = true;
    MapiRequestUi().ResolveName(R);
    EXPECT_EQ(R.ResultPtr, ok ? john : nullptr);
    EXPECT_EQ(R.Result, ok ? kMapiSuccess : kMapiUserAbort);
  }
  FreeAddrWindow();
}

// Passes a book through LDIF and back. The comma and the non-ASCII letter in the names need
// escaping or encoding on the way.
TEST(AddrBookStartup, TheArchivesCarryABookAsLdif) {
  TAddressBook source, target;
  source.AddAddress(u"Ann, Jr.", u"ann@example.test");
  source.AddAddress(u"B\u00f6b", u"bob@example.test");
  source.AddGroup(u"Friends", u"friends")->AddItems({source.GetItem(0)});
  TMemoryStream ldif;
  // An empty item list makes the wiring's ExportLDIF collect every contact of the book.
  ASSERT_TRUE(BookLdifTransfer().ExportLDIF(source, {}, ldif));
  // Writing leaves the stream at its end, so without this the import would find nothing to read.
  ldif.Seek(0, soBeginning);
  ASSERT_TRUE(BookLdifTransfer().ImportLDIF(target, ldif));
  ASSERT_EQ(target.Count(), 2);
  // Comparing by index also requires the contacts to come back in their order.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(source.GetItem(i)->Equal(*target.GetItem(i)));
  ASSERT_EQ(target.GroupCount(), 1);
  EXPECT_EQ(target.GetGroupIdx(0)->Count(), 1);
}

class AccountInfoBooksTest : public AccountFixture {
protected:
  void TearDown() override {
    FreeAddrWindow();
    AccountFixture::TearDown();
  }
  void OpenBook(const std::u16string &Name, const std::u16string &UID, const std::u16string &File) {
    auto b = std::make_unique<TAddressBook>();
    b->fName = Name;
    b->SetBookUID(UID);
    b->fFileName = File;
    // Called once for each book; the cases need all three side by side, so a repeated call has to
    // give the existing data.
    CreateAddrWindow().AddAddressBook(std::move(b));
  }
};

TEST_F(AccountInfoBooksTest, TheAccountsOwnBookAfterTheFirstIsNamed) {
  TUser *work = Add(u"Work");
  // Without the address book data nothing is named.
  EXPECT_EQ(AccountInfoHooks().DefaultAddrBookName(work), u"");
  OpenBook(u"Main", u"uid-main", u"main.abd");
  OpenBook(u"Friends", u"uid-friends", u"friends.abd");
  // Has no identifier, so only its file name can lead to it.
  OpenBook(u"Club", u"", u"club.abd");
  struct TCase {
    std::u16string UID, File;
    bool HasDefault;
    std::u16string Named;
  } cases[] = {
      {u"", u"", false, u""},                        // no default book of its own
      {u"uid-main", u"", true, u""},                 // the first book: the window's default
      {u"uid-friends", u"", true, u"Friends"},       // found by its identifier
      {u"", u"club.abd", true, u"Club"},             // found by its file
      {u"uid-gone", u"gone.abd", true, u""},         // not among the open books
      {u"", u"", true, u""},                         // a book without identifier or file
  };
  for (const TCase &c : cases) {
    TAddressBookInfo info;
    info.UID = c.UID;
    info.FileName = c.File;
    // The account holds a plain pointer to info, which lives for one pass of the loop.
    AccountFiles(*work).DefAddrBook = c.HasDefault ? &info : nullptr;
    EXPECT_EQ(AccountInfoHooks().DefaultAddrBookName(work), c.Named) << Utf16ToUtf8(c.UID + u"|" + c.File);
    EXPECT_EQ(AccountInfoHooks().DefaultAddrBookName(nullptr), u"");
  }
  // The last info is gone by now, so the pointer is cleared before the fixture's teardown can meet
  // it.
  AccountFiles(*work).DefAddrBook = nullptr;
}

}  // namespace
