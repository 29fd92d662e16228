// "Resolve e-mail" over contacts of a book opened from its file: what it
// gives back for OK, Cancel and the close box, "More..." without and with a
// choice, and the read-only contact editor.

#include "addrbook/ui/resolve_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "addrbook/address_item.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/address_selector.h"
#include "addrbook/ui/book_test_support.h"
#include "config/window_layout.h"
#include "foundation/system_info.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test a book with two contacts, kept in a temporary directory and deleted again
// through the address window.
class ResolveDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    Book = OpenBookFile(CreateAddrWindow(), fTemp.Path(), "Home", [](TAddressBook &B) {
      B.AddAddress(u"John Smith", u"john@example.test");
      B.AddAddress(u"John Miller", u"miller@example.test");
    });
    // The tests compare these pointers and never the names, so they do not depend on the order in
    // which the book lists its contacts.
    for (int i = 0; i < Book->Count(); ++i) Both.push_back(Book->GetItem(i));
  }
  void TearDown() override { AddrWindow()->DeleteAddressBook(Book); }
  // Has to be called before the step that opens the dialog, because that step returns only once
  // the dialog has closed.
  template <class T>
  static void WhenShown(std::function<void(T &)> Act) {
    WhenModal<T>(Act);
  }

  // Declared first, so the directory exists before the store and the scope that take its path, and
  // is destroyed after them.
  TTempDir fTemp{"resolve-dialog"};
  TBookTestStore fStore{fTemp.Path()};
  TSelectorTestScope fScope{fTemp.Path()};
  TAddressBook *Book = nullptr;
  std::vector<TAddressItem *> Both;
};

TEST_F(ResolveDialogTest, OnlyOkGivesTheClickedContact) {
  // Every case makes the same contact active, so only the way of closing can account for a
  // different result.
  struct TCase {
    const char *Name;
    std::function<void(TABCheckupForm &)> End;
    bool Chosen;
  } cases[] = {
      {"OK", [](TABCheckupForm &F) { F.bOk->click(); }, true},
      {"Cancel", [](TABCheckupForm &F) { F.bCancel->click(); }, false},
      {"close box", [](TABCheckupForm &F) { F.close(); }, false},
  };
  for (const TCase &c : cases) {
    WhenShown<TABCheckupForm>([&](TABCheckupForm &F) {
      EXPECT_EQ(F.gAddr->Grid().GetCount(), 2) << c.Name;
      EXPECT_TRUE(F.bNew->isEnabled()) << c.Name;
      // The second contact is used so that a dialog which just returned the first candidate would
      // fail.
      F.gAddr->Grid().SetActiveItemEx(Both[1]);
      c.End(F);
    });
    EXPECT_EQ(ChooseResolvedEntry(Both, false, nullptr), c.Chosen ? Both[1] : nullptr) << c.Name;
  }
}

TEST_F(ResolveDialogTest, MoreWithoutAChoiceKeepsTheDialogOpenAndWithOneEndsIt) {
  WhenShown<TABCheckupForm>([&](TABCheckupForm &F) {
    // Prepared before the click, which does not return until the selector is closed.
    WhenShown<TAddressSelector>([](TAddressSelector &S) { S.bCancel->click(); });
    F.bMore->click();
    EXPECT_TRUE(F.isVisible()) << "nothing chosen";
    WhenShown<TAddressSelector>([&](TAddressSelector &S) {
      // Both[0] is not among the candidates passed below, so getting it back proves that it came
      // from the selector and not from the grid.
      S.Grid().SetActiveItemEx(Both[0]);
      // A click on a disabled button does nothing, so the button is enabled here whatever state
      // the selector left it in.
      S.bOK->setEnabled(true);
      S.bOK->click();
    });
    F.bMore->click();
    EXPECT_FALSE(F.isVisible());
  });
  EXPECT_EQ(ChooseResolvedEntry({Both[1]}, false, nullptr), Both[0]);
}

TEST_F(ResolveDialogTest, ReadOnlyShowsTheContactEditorWithoutOk) {
  WhenShown<TABCheckupForm>([&](TABCheckupForm &F) {
    EXPECT_FALSE(F.bNew->isEnabled());
    F.gAddr->Grid().SetActiveItemEx(Both[0]);
    // The checks inside the callback would be skipped unnoticed if no editor opened; this flag
    // turns that into a failure.
    bool shown = false;
    WhenShown<TAddressEditor>([&](TAddressEditor &E) {
      shown = true;
      EXPECT_FALSE(E.bOK->isVisible());
      EXPECT_FALSE(E.bOK->isEnabled());
      EXPECT_TRUE(E.bCancel->isDefault());
      // Without this the editor's modal loop would go on and the click on bEdit would never
      // return.
      E.bCancel->click();
    });
    F.bEdit->click();
    EXPECT_TRUE(shown);
    F.bCancel->click();
  });
  // A contact is active in the grid, yet Cancel must still give nothing back.
  EXPECT_EQ(ChooseResolvedEntry(Both, true, nullptr), nullptr);
}

}  // namespace
