// The address selector reached from the windows that take recipients, as
// the start-up wires it: the message editor's address picker fills To, CC
// and BCC of that editor; a filter action's address button and the
// certificate request form's picker open it too.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "addrbook/address_item.h"
#include "addrbook/ui/address_selector.h"
#include "addrbook/ui/book_test_support.h"
#include "composer/header_fields.h"
#include "composer/ui/msg_editor.h"
#include "config/window_layout.h"
#include "filters/ui/action_setup.h"
#include "foundation/system_info.h"
#include "security/ui/cert_request_forms.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test a book with Ann and Bob in a temporary folder, and lets it queue an action for
// the selector's modal loop before it triggers the button or command that opens the selector.
class AddressSelectorWiring : public ::testing::Test {
protected:
  void SetUp() override {
    Book = OpenBookFile(CreateAddrWindow(), fTemp.Path(), "Home", [](TAddressBook &B) {
      B.AddAddress(u"Ann", u"ann@example.test");
      B.AddAddress(u"Bob", u"bob@example.test");
    });
  }
  void TearDown() override {
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    AddrWindow()->DeleteAddressBook(Book);
  }
  // Gives null when no contact has exactly this name.
  TAddressItem *Named(const std::u16string &Name) {
    for (int i = 0; i < Book->Count(); ++i)
      if (Book->GetItem(i)->Name() == Name) return Book->GetItem(i);
    return nullptr;
  }
  // Runs Act in the next selector's modal loop; Opened tells whether one came.
  void WhenShown(std::function<void(TAddressSelector &)> Act) { WhenModalSeen<TAddressSelector>(Opened, Act); }

  // Stands before the store and the scope because both take its path: members are built in this
  // order and destroyed in reverse, so the folder outlives them.
  TTempDir fTemp{"selector-wiring"};
  TBookTestStore fStore{fTemp.Path()};
  TSelectorTestScope fScope{fTemp.Path()};
  TAddressBook *Book = nullptr;
  bool Opened = false;
};

// Follows the three lists from the editor's header into the selector and back after OK.
TEST_F(AddressSelectorWiring, TheEditorsAddressBookCommandFillsItsThreeFields) {
  TMsgEditor *e = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
  e->Show();
  e->Header().SetField(u"To", u"old@example.test");
  // Must be set before HandleCommand, which does not return until the selector is closed.
  WhenShown([this](TAddressSelector &S) {
    EXPECT_EQ(S.CurPage(), 0) << "opened from the To field";
    EXPECT_EQ(S.List(0).Joined(), u"old@example.test");
    // Drops the old address taken from To; otherwise it would stand beside Ann in the field
    // checked below.
    S.RemoveAll();
    S.Grid().SetActiveItemEx(Named(u"Ann"));
    S.AddGridSelection(0);
    S.Grid().SetActiveItemEx(Named(u"Bob"));
    S.AddGridSelection(1);
    // This address belongs to no contact, so it comes back bare, while the two contacts come back
    // with name and address.
    S.List(2).AddText(u"hidden@example.test");
    S.bOK->click();
  });
  e->HandleCommand(u"AddressPicker");
  EXPECT_TRUE(Opened);
  EXPECT_EQ(e->Header().GetField(u"To"), u"Ann <ann@example.test>");
  EXPECT_EQ(e->Header().GetField(u"CC"), u"Bob <bob@example.test>");
  EXPECT_EQ(e->Header().GetField(u"BCC"), u"hidden@example.test");
}

TEST_F(AddressSelectorWiring, FilterActionsAndTheCertificateRequestOpenTheSelector) {
  TActionSetup setup;
  WhenShown([this](TAddressSelector &S) {
    EXPECT_FALSE(S.xPages->isTabVisible(1)) << "one list";
    // Nothing is added to the list here: OK alone has to take the active contact.
    S.Grid().SetActiveItemEx(Named(u"Bob"));
    S.bOK->click();
  });
  setup.findChild<QToolButton *>(QStringLiteral("bRedirectAddr"))->click();
  EXPECT_TRUE(Opened);
  EXPECT_EQ(setup.findChild<QLineEdit *>(QStringLiteral("eRedirectAddr"))->text(),
            QStringLiteral("Bob <bob@example.test>"));

  TSendCSRForm request(nullptr, 0);
  WhenShown([this](TAddressSelector &S) {
    // A contact without an address would be useless to the request, so the selector is opened with
    // this demand.
    EXPECT_TRUE(S.MustHaveEmail);
    S.Grid().SetActiveItemEx(Named(u"Ann"));
    // A click on a disabled button does nothing in Qt, so OK is enabled by hand after a selection
    // made in code.
    S.bOK->setEnabled(true);
    S.bOK->click();
  });
  request.BrowseEmailClicked();
  EXPECT_TRUE(Opened);
  // The wiring hands the form MainEmail or an extracted address, so the name is absent here,
  // unlike in the filter action above.
  EXPECT_EQ(request.eAddr->text(), QStringLiteral("ann@example.test"));
}

}  // namespace
