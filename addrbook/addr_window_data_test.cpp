/*
 * Exercises the order of groups and books, the data behind the address book window and the hooks
 * through which the rest of the program reaches the open books. Most window tests build their own
 * TAddrWindowData, and a recording view notes what the data tells the window. The tests with a
 * worker thread join it first and then pump the message loop by hand, so each posted call arrives
 * at a known point. Tests of the hooks use the program-wide data instead and free it before and
 * after.
 */
#include "addrbook/addr_window_data.h"

#include <gtest/gtest.h>

#include <thread>

#include "addrbook/addrbook_test_support.h"
#include "foundation/neighbour_services.h"
#include "model/account_files.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

namespace {

// Counts or stores the calls that the tests check; the other notifications keep the empty defaults
// of IAddrWindowView. Status lines are kept as UTF-8 so they compare with plain string literals.
class TRecordingView : public IAddrWindowView {
public:
  void FillTree(TAExpandItem *) override { ++Fills; }
  void SetStateW(const std::u16string &Text) override { Lines.push_back(Utf16ToUtf8(Text)); }
  void BookClearing(TAddressBook &) override { ++Clearings; }
  void FoundBookChanged() override { ++FoundChanges; }
  void BookModified(TAddressBook &B) override { Modified.push_back(&B); }
  int Fills = 0, Clearings = 0, FoundChanges = 0;
  std::vector<TAddressBook *> Modified;
  std::vector<std::string> Lines;
};

TEST(CompareGroups, ParentsComeBeforeChildrenAndSiblingsByNameThenHandle) {
  TAddressBook book;
  TAddressGroup *work = book.AddGroup(u"Work", u"work");
  TAddressGroup *home = book.AddGroup(u"Home", u"home");
  TAddressGroup *team = book.AddGroup(u"Team", u"team");
  // Differs from the group above only in case, so the names tie and the handles decide: "a-team"
  // comes before "team".
  TAddressGroup *team2 = book.AddGroup(u"team", u"a-team");
  // First of all by name, yet it belongs under Work / Team. It must therefore follow Home, and
  // also team2, because its parent Team sorts after team2.
  TAddressGroup *deep = book.AddGroup(u"Aardvarks", u"deep");
  team->fParentBookID = work->fBookID;
  team2->fParentBookID = work->fBookID;
  deep->fParentBookID = team->fBookID;
  struct TCase {
    TAddressGroup *A, *B;
    int Sign;
  } cases[] = {
      {home, work, -1},  {work, team, -1},  {team, work, 1},   {team2, team, -1},  // same name: by handle
      {deep, home, 1},   {home, deep, -1},  {deep, team2, 1},  {work, work, 0},
      {nullptr, work, -1}, {work, nullptr, 1},
  };
  for (const TCase &c : cases) {
    const int r = CompareGroups(c.A, c.B);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1: a result of -7
    // gives 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.Sign) << (c.A ? Utf16ToUtf8(c.A->Handle()) : "-") << " / "
                                          << (c.B ? Utf16ToUtf8(c.B->Handle()) : "-");
  }
}

TEST(CompareGroups, AMissingParentOrACycleNeverRaisesAndCountsAsTopLevel) {
  TAddressBook book;
  TAddressGroup *lost = book.AddGroup(u"Lost", u"lost");
  TAddressGroup *first = book.AddGroup(u"First", u"first");
  TAddressGroup *loopA = book.AddGroup(u"LoopA", u"loopa");
  TAddressGroup *loopB = book.AddGroup(u"LoopB", u"loopb");
  lost->fParentBookID = 4000;  // no such group
  loopA->fParentBookID = loopB->fBookID;
  loopB->fParentBookID = loopA->fBookID;
  // Treated as top level, Lost is compared with First by name, and L follows F.
  EXPECT_GT(CompareGroups(lost, first), 0);
  EXPECT_LT(CompareGroups(first, lost), 0);
  EXPECT_NO_THROW(CompareGroups(loopA, first));
  EXPECT_NO_THROW(CompareGroups(loopA, lost));
  // Two different groups must not compare as equal, even inside a cycle.
  EXPECT_NE(CompareGroups(loopA, loopB), 0);
}

TEST(CompareBooks, ByTypeThenByNameIgnoringCase) {
  TAddressBook ldap, local, local2;
  ldap.fBookType = abhLdap;
  // By name alone this book would come first; its type puts it after the local ones.
  ldap.fName = u"Alpha";
  local.fName = u"zeta";
  local2.fName = u"Beta";
  EXPECT_LT(CompareBooks(&local, &ldap), 0);
  EXPECT_LT(CompareBooks(&local2, &local), 0);
  EXPECT_EQ(CompareBooks(&local, &local), 0);
}

// Window data shown by a recording view, with a message target, and two
// books of which the first is the one shown.
struct TShownData {
  TShownData() {
    SetMainThread();
    data.SetView(&view);
    // The target has to exist before a worker posts, since posted messages are delivered to it.
    data.AllocateHandle();
    shown = data.AddAddressBook(std::make_unique<TAddressBook>());
    other = data.AddAddressBook(std::make_unique<TAddressBook>());
    data.CurBook = shown;
  }
  TAddrWindowData data;
  TRecordingView view;
  TAddressBook *shown = nullptr, *other = nullptr;
};

TEST(AddrWindowData, ALogLineShowsForTheCurrentBookAndFromAThreadThroughTheMessageLoop) {
  TShownData d;
  // The names bind in the order in which TShownData declares its members, so reordering those
  // members changes what each name means here.
  auto &[data, view, shown, other] = d;
  data.AddLog(other, u"other book");
  data.AddLog(shown, u"shown book");
  // The same book's line was dropped on the main thread because it is not CurBook; a posted line
  // is shown without that condition.
  std::thread worker([&] { data.AddLog(other, u"from a thread"); });
  worker.join();
  EXPECT_EQ(view.Lines, std::vector<std::string>{"shown book"});
  ProcessMessages();
  EXPECT_EQ(view.Lines, (std::vector<std::string>{"shown book", "from a thread"}));
}

// Runs that end close together change the window once, half a second after
// the first: the window hears of each changed book once, and a book closed
// meanwhile is left out.
TEST(AddrWindowData, BooksChangedWithinHalfASecondReachTheWindowOnce) {
  TShownData d;
  auto &[data, view, shown, other] = d;
  TAddressBook *closed = data.AddAddressBook(std::make_unique<TAddressBook>());
  std::thread worker([&] {
    for (TAddressBook *B : {shown, other, shown, closed, shown}) data.PostBookModified(*B);
  });
  worker.join();
  // Takes in the five posted reports, which only starts the delay; the window has heard nothing
  // yet.
  ProcessMessages();
  EXPECT_TRUE(view.Modified.empty());
  data.DeleteAddressBook(closed);
  // Bounded, so a timer that never fires fails the test instead of hanging it.
  for (int i = 0; i < 200 && view.Modified.empty(); ++i) {
    WaitForMessages(50);
    ProcessMessages();
  }
  // Books keep the order of their first report: shown, other, shown, closed, shown comes down to
  // shown, other.
  EXPECT_EQ(view.Modified, (std::vector<TAddressBook *>{shown, other}));
  EXPECT_TRUE(data.UpdatedBooks.empty());
}

TEST(AddrWindowData, ClosingTheDefaultBookMovesTheDefaultOnAndForgetsItsContacts) {
  TAddrWindowData data;
  auto ca = std::make_unique<TAddressBook>();
  // The authority book stands first in the list, so simply taking the first remaining book as the
  // default would fail here.
  ca->SetCA(1);
  TAddressBook *caBook = data.AddAddressBook(std::move(ca));
  TAddressBook *first = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressBook *second = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressItem *found = first->AddAddress(u"Anna", u"anna@x.test");
  data.FoundBook = {found};
  data.DefaultBook = first;
  data.DeleteAddressBook(first);
  EXPECT_EQ(data.DefaultBook, second);
  EXPECT_TRUE(data.FoundBook.empty());
  // The book is already freed; its pointer serves only as a value to compare.
  EXPECT_FALSE(data.IsOpen(first));
  data.DeleteAddressBook(second);
  EXPECT_EQ(data.DefaultBook, &data.DeletedBook()) << "a certificate-authority book is never the default";
  EXPECT_TRUE(data.IsOpen(caBook));
}

TEST(AddrWindowData, DeletedContactsLeaveTheSearchResults) {
  TAddrWindowData data;
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressItem *anna = book->AddAddress(u"Anna", u"anna@x.test");
  TAddressItem *bert = book->AddAddress(u"Bert", u"bert@x.test");
  data.FoundBook = {anna, bert};
  // Deleting through the book raises the item-deleted event that AddAddressBook hooked, and that
  // takes the contact out of FoundBook.
  book->Delete(anna);
  EXPECT_EQ(data.FoundBook, std::vector<TAddressItem *>{bert});
}

TEST(AddrWindowData, TheProgramReachesTheOpenBooksThroughItsHooks) {
  // Clears program-wide data that an earlier test in the same process may have left.
  FreeAddrWindow();
  EXPECT_FALSE(AddressBookServices().WindowHasAddressBook());
  std::vector<TAddressBookInfo> infos;
  EXPECT_FALSE(AccountFilesServices().AddressBooks(infos));
  TAddrWindowData &data = CreateAddrWindow();
  // Existing data without an open book still counts as having none.
  EXPECT_FALSE(AddressBookServices().WindowHasAddressBook());
  auto book = std::make_unique<TAddressBook>();
  book->fName = u"Friends";
  book->fFileName = u"friends.abd";
  data.AddAddressBook(std::move(book));
  EXPECT_TRUE(AddressBookServices().WindowHasAddressBook());
  ASSERT_TRUE(AccountFilesServices().AddressBooks(infos));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].Name, u"Friends");
  EXPECT_EQ(infos[0].FileName, u"friends.abd");
  TRecordingView view;
  data.SetView(&view);
  AddressBookServices().FillTree();
  EXPECT_EQ(view.Fills, 1);
  // The view is detached before the data is freed, so the teardown has no view to call.
  data.SetView(nullptr);
  FreeAddrWindow();
}

}  // namespace

namespace {

TEST(AddrWindowData, AGroupRecipientParsedByTheMessageFormatBecomesItsMembers) {
  FreeAddrWindow();
  TAddrWindowData &data = CreateAddrWindow();
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  TAddressGroup *team = book->AddGroup(u"Team", u"team");
  // Not a child of Team, so Bob must not turn up among the recipients.
  TAddressGroup *inner = book->AddGroup(u"Inner", u"inner");
  team->AddItem(book->AddAddress(u"Ann Lee", u"ann@x.test"));
  // A member without an address adds no recipient.
  team->AddItem(book->AddAddress(u"Nobody", u""));
  inner->AddItem(book->AddAddress(u"Bob", u"bob@x.test"));
  TRFCAddressList list;
  list.AddFromString(std::u16string_view(u"team <list>, Cleo <cleo@x.test>, unknown <list>"));
  std::vector<std::string> got;
  for (int i = 0; i < list.Count(); ++i) got.push_back(list.GetMailbox(i) + "@" + list.GetDomain(i));
  // Ann replaces the team handle, while the unknown one keeps its mailbox "list" with an empty
  // domain, hence "list@".
  EXPECT_EQ(got, (std::vector<std::string>{"ann@x.test", "cleo@x.test", "list@"})) << "an unknown handle stays";
  FreeAddrWindow();
  // Without the books the handle is read as it stands.
  TRFCAddressList plain;
  plain.AddFromString(std::u16string_view(u"team <list>"));
  ASSERT_EQ(plain.Count(), 1);
  EXPECT_EQ(plain.GetMailbox(0), "list");
}

}  // namespace
