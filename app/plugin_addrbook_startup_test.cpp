// The plug-ins' address pickers as the start-up wires them: the address
// selector opens over a book opened from its file, driven from inside its
// modal loop; a message's list, a cancel and a call from a worker thread
// leave the lists as they were.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <thread>

#include "addrbook/address_item.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/addr_tree_objects.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/address_selector.h"
#include "addrbook/ui/book_test_support.h"
#include "msgformat/address_lists.h"
#include "msgformat/rfc_message.h"
#include "platform/message_loop.h"
#include "plugins/objects/plx_addrbook.h"
#include "plugins/objects/plx_addresses.h"
#include "plugins/objects/plx_objects_test_support.h"
#include "plugins/objects/plx_provider_strings.h"
#include "tests/support/temp_dir.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

// Each picker call blocks in the selector's modal loop, so a test has to queue its actions with
// WhenShown or NoneShown before it makes the call. Opened tells afterwards whether a window came
// up, and Entries turns a list into strings that can be compared.
class PluginAddressPickers : public ::testing::Test {
protected:
  void SetUp() override {
    // The pickers answer PLX_E_FAIL on a thread other than the main one, so the test's thread has
    // to be declared as that first.
    SetMainThread();
    Book = OpenBookFile(CreateAddrWindow(), fTemp.Path(), "Home", [](TAddressBook &B) {
      B.AddAddress(u"Ann", u"ann@example.test");
      B.AddAddress(u"Bob", u"bob@example.test");
    });
  }
  // The book goes while the store and the temporary directory under it still exist; members are
  // destroyed after TearDown.
  void TearDown() override { AddrWindow()->DeleteAddressBook(Book); }
  // Gives the first contact of that name, or null when there is none; the item stays the book's,
  // so it must not be used after TearDown.
  TAddressItem *Named(const std::u16string &Name) {
    for (int i = 0; i < Book->Count(); ++i)
      if (Book->GetItem(i)->Name() == Name) return Book->GetItem(i);
    return nullptr;
  }
  // Each address of the list as "text|contact name".
  static std::vector<std::u16string> Entries(IPLXAddressListObj *L) {
    std::vector<std::u16string> out;
    for (int i = 0; i < L->lpVtbl->Count(L); ++i) {
      IPLXAddressObj *a = nullptr;
      L->lpVtbl->GetItem(L, i, &a);
      // GetItem hands out a reference, which Adopt takes over and releases at the end of each
      // turn; the contact below is handled alike.
      auto ref = Adopt(a);
      IPLXAddrBookContactObj *c = nullptr;
      a->lpVtbl->GetContact(a, &c);
      auto contact = Adopt(c);
      TAddressItem *item = PLXContactToAddressItem(reinterpret_cast<IPLXUnknown *>(c));
      out.push_back(DataProviderGetStringW(Strings(a), PLX_ADDR_NAME_WITH_ADDRESS) +
                    u"|" + (item ? item->Name() : u""));
    }
    return out;
  }
  // Runs Act in the next selector's modal loop; Opened tells whether one came.
  void WhenShown(std::function<void(TAddressSelector &)> Act) { WhenModalSeen<TAddressSelector>(Opened, Act); }
  // Watches for a selector that should not open, and closes it when one does.
  void NoneShown() {
    Opened = false;
    // The timer fires in whichever event loop runs first: that of an unexpected selector, which is
    // then closed so that the test cannot hang, or the processEvents call the test makes itself.
    QTimer::singleShot(0, [this] {
      if (auto *S = qobject_cast<TAddressSelector *>(QApplication::activeModalWidget())) {
        Opened = true;
        S->reject();
      }
    });
  }

  // The order matters: the store and the scope are built from this directory's path, and being
  // declared first it is removed last.
  TTempDir fTemp{"plugin-pickers"};
  TBookTestStore fStore{fTemp.Path()};
  TSelectorTestScope fScope{fTemp.Path()};
  TAddressBook *Book = nullptr;
  bool Opened = false;
};

TEST_F(PluginAddressPickers, AMessagesListIsRefusedWithoutShowingThePicker) {
  TParsedToList message("Ann <ann@example.test>");
  IPLXAddressListObj *parsed = message.List.Get();
  auto own = NewAddressList(u"");
  NoneShown();
  EXPECT_EQ(PLXEditAddressList(nullptr, parsed), PLX_E_INVALIDARG);
  // The message's list stands in the CC place only, between two lists that could be edited; one
  // such list is enough to refuse the whole call.
  EXPECT_EQ(PLXEditAddressLists(nullptr, 0, own.Get(), parsed, own.Get()), PLX_E_INVALIDARG);
  // Runs the timer queued by NoneShown while the fixture it points to is still alive.
  QApplication::processEvents();
  EXPECT_FALSE(Opened);
  EXPECT_EQ(message.To->Count(), 1);
}

TEST_F(PluginAddressPickers, ACancelledPickerLeavesTheList) {
  auto list = NewAddressList(u"Cy <cy@example.test>");
  WhenShown([](TAddressSelector &S) {
    EXPECT_FALSE(S.xPages->isTabVisible(1));
    EXPECT_EQ(S.xPages->tabText(0), QStringLiteral("Addresses"));
    EXPECT_EQ(S.List(0).Count(), 1);
    // The window's list is emptied before Cancel, so the unchanged entry checked below shows that
    // edits in the window do not reach the caller's list without OK.
    S.RemoveAllLists();
    S.bCancel->click();
  });
  EXPECT_EQ(PLXEditAddressList(nullptr, list.Get()), PLX_S_FALSE);
  EXPECT_TRUE(Opened);
  EXPECT_EQ(Entries(list.Get()), std::vector<std::u16string>{u"Cy <cy@example.test>|"});
}

TEST_F(PluginAddressPickers, AConfirmedPickerGivesTheChosenAddressesLinkedToTheirContacts) {
  TAddressItem *ann = Named(u"Ann"), *bob = Named(u"Bob");
  auto annObj = Adopt(PLXAddrBookContactOf(ann));
  auto to = NewAddressList(u"typed@example.test"), cc = NewAddressList(u"Ann <ann@example.test>"), bcc = NewAddressList(u"");
  // The CC address comes back linked to the contact it was linked to.
  {
    IPLXAddressObj *a = nullptr;
    cc->lpVtbl->GetItem(cc.Get(), 0, &a);
    auto ref = Adopt(a);
    ASSERT_EQ(a->lpVtbl->SetContact(a, annObj.Get()), PLX_S_OK);
  }
  WhenShown([&](TAddressSelector &S) {
    // The page asked for by the call's second argument, 2, is the one in front, and the second
    // tab, hidden for a single list, is now there.
    EXPECT_EQ(S.CurPage(), 2);
    EXPECT_TRUE(S.xPages->isTabVisible(1));
    S.Grid().SetActiveItemEx(ann);
    // The argument is the number of the receiving list: 0 puts Ann into To and 2 puts Bob into
    // BCC.
    S.AddGridSelection(0);
    S.Grid().SetActiveItemEx(bob);
    S.AddGridSelection(2);
    S.bOK->click();
  });
  ASSERT_EQ(PLXEditAddressLists(nullptr, 2, to.Get(), cc.Get(), bcc.Get()), PLX_S_OK);
  EXPECT_TRUE(Opened);
  // Ann comes first although the typed address was in the list before her. The typed one matches
  // no contact and stays unlinked.
  EXPECT_EQ(Entries(to.Get()), (std::vector<std::u16string>{u"Ann <ann@example.test>|Ann", u"typed@example.test|"}));
  EXPECT_EQ(Entries(cc.Get()), std::vector<std::u16string>{u"Ann <ann@example.test>|Ann"});
  EXPECT_EQ(Entries(bcc.Get()), std::vector<std::u16string>{u"Bob <bob@example.test>|Bob"});
}

TEST_F(PluginAddressPickers, ACallFromAWorkerThreadFailsWithoutAWindow) {
  auto to = NewAddressList(u"Ann <ann@example.test>"), cc = NewAddressList(u""), bcc = NewAddressList(u"");
  // Both start as success, so the failures checked below can only come from the calls.
  PLXRESULT one = PLX_S_OK, three = PLX_S_OK;
  NoneShown();
  std::thread([&] {
    one = PLXEditAddressList(nullptr, to.Get());
    three = PLXEditAddressLists(nullptr, 0, to.Get(), cc.Get(), bcc.Get());
  }).join();
  QApplication::processEvents();
  EXPECT_EQ(one, PLX_E_FAIL);
  EXPECT_EQ(three, PLX_E_FAIL);
  EXPECT_FALSE(Opened);
  EXPECT_EQ(Entries(to.Get()), std::vector<std::u16string>{u"Ann <ann@example.test>|"});
}

TEST(PluginAddressBookRefresh, APluginsNewGroupShowsInTheAddressBookWindowsTree) {
  TTempDir temp{"plugin-refresh"};
  TBookTestStore store{temp.Path()};
  SetMainThread();
  TAddressBook *book = ProgramWindowWithBook(u"Mine");
  ASSERT_NE(book, nullptr);
  TAddrWindow *window = AddrBookWindow();
  window->show();
  QApplication::processEvents();
  // The tree is filled before the group exists, so finding the group later shows that the
  // plug-in's change itself refreshed the window.
  window->FillTree(book);
  auto shows = [&](TAddressGroup *G) {
    bool found = false;
    window->Tree().Nodes().ForEach([&](TObject *, std::int32_t, TObject *D, bool &Stop) {
      auto *O = dynamic_cast<TAddrTreeObject *>(D);
      // Stopping at the first match also keeps the result: a further node would set found back to
      // false.
      Stop = found = O && O->Group == G;
    });
    return found;
  };
  auto obj = Adopt(PLXAddressBookOf(book));
  IPLXAddrBookGroupObj *made = nullptr;
  ASSERT_EQ(obj->lpVtbl->CreateGroup(obj.Get(), u"Friends", u"friends", &made), PLX_S_OK);
  auto group = Adopt(made);
  EXPECT_TRUE(shows(PLXGroupToAddressGroup(reinterpret_cast<IPLXUnknown *>(made))));
  // The plug-in objects are released before the window and its book go away, since they refer to
  // the book and its group.
  group = {};
  obj = {};
  FreeAddressBookWindow();
}

}  // namespace
