// The menu store over a small menu tree: what it finds, the paths it names
// and the moves it records to open the menus at a node.

#include "widgets/menu_store.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Each node owns its children through unique_ptr, so deleting the root deletes the whole tree.
// Pointers from Item and At are borrowed and live only as long as that root.
class TFakeMenu : public IMenuSource {
public:
  TFakeMenu(std::u16string C, std::u16string H = u"", std::initializer_list<TFakeMenu *> Items = {})
      : fCaption(std::move(C)), fHint(std::move(H)) {
    // Takes over the raw pointers, so each item must come from new and go to one parent only; a
    // second parent would delete it again.
    for (TFakeMenu *I : Items) fItems.emplace_back(I);
  }
  std::u16string Caption() const override { return fCaption; }
  std::u16string Hint() const override { return fHint; }
  bool Visible() const override { return Shown; }
  bool Enabled() const override { return On; }
  bool IsSeparator() const override { return fCaption == u"-"; }
  int Count() const override { return static_cast<int>(fItems.size()); }
  IMenuSource *Item(int I) const override { return fItems[static_cast<std::size_t>(I)].get(); }
  void Click() override { ++Clicks; }
  TFakeMenu *At(int I) { return fItems[static_cast<std::size_t>(I)].get(); }
  // Public, so that a test can switch an item after the store has been built from it.
  bool Shown = true, On = true;
  int Clicks = 0;

private:
  std::u16string fCaption, fHint;
  std::vector<std::unique_ptr<TFakeMenu>> fItems;
};

// Returns a raw owning pointer because the elements of an initializer_list are const, and a
// unique_ptr could not be moved out of them. The result has to go straight to a parent or a
// unique_ptr.
TFakeMenu *M(std::u16string C, std::u16string H = u"", std::initializer_list<TFakeMenu *> Items = {}) {
  return new TFakeMenu(std::move(C), std::move(H), Items);
}

// File | Edit | Message (New, -, Forward, Redirect, &Reply, More > (Reply all)) | Tools (disabled: Reply later)
std::unique_ptr<TFakeMenu> MainMenu() {
  auto R = std::unique_ptr<TFakeMenu>(
      M(u"", u"",
        {M(u"&File", u"", {M(u"E&xit", u"Closes the window")}), M(u"&Edit", u"", {M(u"Copy", u"copies the REPLY text")}),
         M(u"&Message", u"",
           {M(u"New"), M(u"-"), M(u"Forward"), M(u"Redirect"), M(u"&Reply", u"Answers the sender"),
            M(u"More", u"", {M(u"Reply &all")})}),
         M(u"&Tools", u"", {M(u"Reply later")})}));
  // Index 3 is Tools, after File, Edit and Message. The flag is set before the tree is returned,
  // so a store built from it sees the entry disabled.
  R->At(3)->On = false;  // the disabled submenu
  return R;
}

// Keeps the order of AllList, so the expected vectors check the order of the nodes as well as the
// matches.
std::vector<std::u16string> Found(TMenuStore &S, const std::u16string &Text) {
  std::vector<std::u16string> R;
  for (TAbstrMenuItem *N : S.AllList)
    if (N->FindTextW(Text)) R.push_back(N->namew);
  return R;
}

TEST(MenuStore, SearchIgnoresCaseAndAcceleratorsAndSkipsDisabledSubmenus) {
  auto Main = MainMenu();
  TMenuForm F;
  // Main keeps the ownership and is declared before F and S, so it is destroyed after both.
  F.MainMenu = Main.get();
  TMenuStore S(F, true, true);
  // Caption or hint, any case; "&Reply" is stored as Reply; Tools' items are not walked.
  EXPECT_EQ(Found(S, u"reply"), (std::vector<std::u16string>{u"Copy", u"Reply", u"Reply all"}));
  EXPECT_TRUE(Found(S, u"").empty());
  EXPECT_EQ(S.AllList.front()->namew, u"Main Menu");
  // Both characters of the doubled ampersand go too, which leaves the two spaces that stood around
  // it.
  EXPECT_EQ(controls::StripAccelerators(u"Save && &Close"), u"Save  Close");
  // Separators leave no node; the disabled Tools entry is a node without children.
  ASSERT_EQ(S.Menus.size(), 1u);
  // Message has six entries; without the separator five are left: New, Forward, Redirect, Reply
  // and More.
  EXPECT_EQ(S.Menus[0]->items[2]->items.size(), 5u);
  EXPECT_TRUE(S.Menus[0]->items[3]->items.empty());
}

TEST(MenuStore, ThePathNamesEveryLevelWithItsHint) {
  auto Main = MainMenu();
  TMenuForm F;
  F.MainMenu = Main.get();
  TMenuStore S(F, false, true);
  // Node indexes do not count the separator: Reply is items[3] here but At(4) in the fake menu
  // below.
  TAbstrMenuItem *Reply = S.Menus[0]->items[2]->items[3];
  ASSERT_EQ(Reply->namew, u"Reply");
  EXPECT_EQ(Reply->GetfullTextW(u"->"), u"Main Menu -> Message -> Reply Answers the sender");
  EXPECT_EQ(Reply->MainParent(), S.Menus[0]);
  // Running it clicks the enabled item; a disabled one is left alone.
  Reply->UseMenu();
  EXPECT_EQ(Main->At(2)->At(4)->Clicks, 1);
  // Switched off after the store was built, so UseMenu has to look at the item's present state;
  // the click count stays at 1.
  Main->At(2)->At(4)->On = false;
  Reply->UseMenu();
  EXPECT_EQ(Main->At(2)->At(4)->Clicks, 1);
}

// Writes each call down as text, so one vector comparison checks the calls, their arguments and
// their order.
class TRecordingOpener : public TMenuOpener {
public:
  void ShowForm() override { Log.push_back("show"); }
  void PopupAt(void *, IMenuSource *, int X, int Y) override {
    Log.push_back("popup " + std::to_string(X) + "," + std::to_string(Y));
  }
  void ActivateMenuBar() override { Log.push_back("alt"); }
  void SetKeyTimer(bool On) override { Log.push_back(On ? "timer on" : "timer off"); }
  void PressMove(bool Right) override { Log.push_back(Right ? "Right" : "Down"); }
  std::vector<std::string> Log;
};

TEST(MenuStore, TheFourthItemOfTheThirdEntryIsReachedRightRightThenFourDowns) {
  auto Main = MainMenu();
  TMenuForm F;
  F.MainMenu = Main.get();
  TMenuStore S(F, false, true);
  TAbstrMenuItem *Item = S.Menus[0]->items[2]->items[3];  // Message's fourth item
  TRecordingOpener O;
  S.GoInMenu(Item, O);
  EXPECT_EQ(O.Log, (std::vector<std::string>{"show", "timer on", "alt"}));
  // Emptied between the two calls to show that GoInMenu only starts the timer, while the key moves
  // wait for ReplayMoves, which stops the timer first.
  O.Log.clear();
  S.ReplayMoves(O);
  EXPECT_EQ(O.Log, (std::vector<std::string>{"timer off", "Right", "Right", "Down", "Down", "Down", "Down"}));
  // A submenu's item: Right opens the submenu.
  O.Log.clear();
  // More is node 4, hence five Downs. Right then lands on its first item, so no further Down
  // follows.
  S.GoInMenu(S.Menus[0]->items[2]->items[4]->items[0], O);
  S.ReplayMoves(O);
  EXPECT_EQ(O.Log, (std::vector<std::string>{"show", "timer on", "alt", "timer off", "Right", "Right", "Down", "Down",
                                             "Down", "Down", "Down", "Right"}));
}

TEST(MenuStore, APopupIsListedOnceUnderItsFirstControlAndOpensWithAnExtraDown) {
  auto Popup = std::unique_ptr<TFakeMenu>(M(u"", u"", {M(u"Open"), M(u"-"), M(u"Reply")}));
  auto Unnamed = std::unique_ptr<TFakeMenu>(M(u"", u"", {M(u"Reply hidden")}));
  int First = 1, Second = 2, Third = 3;
  TMenuForm F;
  // Two controls share one popup, and the third has a popup of its own for which PopupCaption
  // gives no name.
  F.Popups = {{&First, Popup.get()}, {&Second, Popup.get()}, {&Third, Unnamed.get()}};
  int Popped = 0;
  F.PopupCaption = [&](IMenuSource *P, void *) { return P == Popup.get() ? u"List menu" : u""; };
  F.OnPopup = [&](IMenuSource *) { ++Popped; };
  TMenuStore S(F, true, true);
  ASSERT_EQ(S.Menus.size(), 1u) << "a popup without a name is left out";
  EXPECT_EQ(S.LockPopMenus[0], &First);
  // One call for three controls: neither the repeated popup nor the unnamed one raises OnPopup.
  EXPECT_EQ(Popped, 1);
  EXPECT_EQ(Found(S, u"reply"), (std::vector<std::u16string>{u"Reply"}));
  TRecordingOpener O;
  // Reply is node 1 because the separator is dropped. Index 1 takes two Downs, and the popup call
  // stands where a main menu has "alt".
  S.GoInMenu(S.Menus[0]->items[1], O);
  S.ReplayMoves(O);
  EXPECT_EQ(O.Log, (std::vector<std::string>{"show", "timer on", "popup 15,15", "timer off", "Down", "Down"}));
}

}  // namespace
