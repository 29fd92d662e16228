/*
 * Checks the program-wide menu lists through their public calls: each test prepares a source,
 * resets a list and compares its rows as short strings. The favourites tests run on a real window
 * data object with a small view in place of the window. The other tests replace or fill the
 * hooker, the account list, the configuration or the item sources. Provider and sources are shared
 * by the whole program, so tests drop the provider at the end and put back what they changed;
 * otherwise lists read once, such as languages and character sets, would leak into the next test.
 */
#include "addrbook/global_item_provider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/favourites.h"
#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "foundation/app_hooker.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/event_sounds.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "uidef/model/global_item_providers.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

// The favourites menu of the books the window data holds, rebuilt as the window does.
class TFavouritesView : public IAddrWindowView {
public:
  // Keeps a reference, so the window data must outlive any use of the view.
  explicit TFavouritesView(TAddrWindowData &D) : Data(D) {}
  void FillTree(TAExpandItem *) override {}
  void SetStateW(const std::u16string &) override {}
  void BookClearing(TAddressBook &) override {}
  void FoundBookChanged() override {}
  TFavouritesMenu *FavouritesMenu() override {
    // Forces a rebuild on each call, because the tests change groups and contacts directly and set
    // no modified flag themselves.
    Data.AddrBooksModified = true;
    Menu.CheckMenu(Data.AddrBooks(), Data.AddrBooksModified);
    return &Menu;
  }
  // Records the object the menu finds for the value in place of opening a message, so a test can
  // compare it with the contact it expects.
  bool WriteToFav(int Idx) override {
    Written.push_back(Menu.GetFavObject(Idx));
    return true;
  }
  TAddrWindowData &Data;
  TFavouritesMenu Menu;
  std::vector<TBookEntry *> Written;
};

// Gives each test a window with one empty book and a view that serves its favourites. Book and the
// groups and contacts made from it are borrowed pointers, valid until FreeAddrWindow.
class GlobalProviderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Sends the exception log to the temporary folder, where the test of broken chains reads it
    // back.
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path() + "/"));
    // The window data are global, so whatever an earlier test left is freed before new ones are
    // made.
    FreeAddrWindow();
    Data = &CreateAddrWindow();
    Book = Data->AddAddressBook(std::make_unique<TAddressBook>());
    Book->fName = u"Home";
    View = std::make_unique<TFavouritesView>(*Data);
    Data->SetView(View.get());
  }
  void TearDown() override {
    // The view is detached while it still exists; View itself is destroyed only after TearDown.
    Data->SetView(nullptr);
    FreeAddrWindow();
    FinalizeGlobalDyno();
    SetExLogFolderForTest(u"");
  }
  TAddressItem *Contact(const char16_t *Name, TSex Sex, bool Favourite = true) {
    TAddressItem *I = Book->AddAddress(Name, std::u16string(Name) + u"@x.test");
    I->SetSex(Sex);
    I->SetOption(aioFavourite, Favourite);
    return I;
  }
  TAddressGroup *Group(const char16_t *Name, TAddressGroup *Parent, bool Menu) {
    TAddressGroup *G = Book->AddGroup(Name, Name);
    // Nesting is only a parent id stored in the child, which is why a test can break or loop a
    // chain by writing one field.
    if (Parent) G->fParentBookID = Parent->fBookID;
    // Only groups with this option are offered in the favourites menu; the others matter just as
    // links in a chain.
    if (Menu) G->SetOptions(AgoBit(agoMenu));
    return G;
  }
  // Each favourites item as "caption|value|level|status|image".
  std::vector<std::string> Favourites() {
    TGlobalDynamicItemProvider &P = *GetGlobalDynamicItemProvider();
    const std::uint32_t F = Id(u"AddrBookFavorites");
    std::vector<std::string> out;
    // Real rows contain bars, so this marker cannot be mistaken for one, and a failed reset
    // differs from an empty list.
    if (!P.Reset(F)) return {"(failed)"};
    for (int i = 0; i < P.GetCount(F); ++i) {
      auto tag = P.GetGuiTag(F, i);
      out.push_back(Utf16ToUtf8(tag->GetAsString(kCaptionIndex)) + "|" + std::to_string(P.GetValue(F, i)) + "|" +
                    std::to_string(P.GetNestingLevel(F, i)) + "|" + std::to_string(P.GetItemStatus(F, i)) + "|" +
                    std::to_string(tag->ImageIndex()));
    }
    return out;
  }

  TTempDir fTemp{"globalprovider"};
  TAddrWindowData *Data = nullptr;
  TAddressBook *Book = nullptr;
  std::unique_ptr<TFavouritesView> View;
};

// The chain is a, then b, then c, with b not offered. Group a is entry 0 and c is entry 1, hence
// the values 1000000 and 2000000, and the contacts follow with 2, 3 and 4. Group c sits at level 1
// under a and is compressed because b is left out. Al appears twice, as a member of a and as a
// favourite of his own. The rows for the whole group and the separator get no image, so they
// report -1.
TEST_F(GlobalProviderTest, FavouriteGroupsNestUnderTheNearestListedAncestorAndGroupsWithMembersListThem) {
  TAddressGroup *a = Group(u"a", nullptr, true);
  TAddressGroup *b = Group(u"b", a, false);
  TAddressGroup *c = Group(u"c", b, true);
  a->AddItem(Contact(u"Al", sexMale));
  // Neither b nor this contact is marked for the menu, so no row may mention them.
  b->AddItem(Contact(u"Nobody", sexUnknown, false));
  // c's only member is no favourite: c has one line, its own address.
  c->AddItem(Contact(u"Dan", sexMale, false));
  Contact(u"Bea", sexFemale);
  Contact(u"Cy", sexOther);
  const std::string compressed = std::to_string(DynStatus(disCompressed));
  const std::string separator = std::to_string(DynStatus(disSeparator));
  const std::string all = Utf16ToUtf8(GetNamedUIString(u"FavMenuAllGroup"));
  EXPECT_EQ(Favourites(), (std::vector<std::string>{
                              "a|1000000|0|0|0",
                              all + "|1000000|1|0|-1",
                              "-|1000000|1|" + separator + "|-1",
                              "Al <Al@x.test>|1000002|1|0|2",
                              "c|2000000|1|" + compressed + "|0",
                              "Al <Al@x.test>|2|0|0|2",
                              "Bea <Bea@x.test>|3|0|0|3",
                              "Cy <Cy@x.test>|4|0|0|1",
                          }));
  std::u16string hint;
  // Row 4 is group c; its hint is the full path, which still includes the b that the nesting
  // leaves out.
  GetGlobalDynamicItemProvider()->GetHint(Id(u"AddrBookFavorites"), 4, hint);
  EXPECT_EQ(hint, c->FullPath());
}

// No listed group is in the chain of inner, so its level stays 0, while having the parent top is
// enough to mark it compressed.
TEST_F(GlobalProviderTest, AFavouriteGroupWhoseParentIsNotListedStartsAtTheTopCompressed) {
  TAddressGroup *top = Group(u"top", nullptr, false);
  TAddressGroup *inner = Group(u"inner", top, true);
  inner->AddItem(Contact(u"Ed", sexMale, false));
  EXPECT_EQ(Favourites(), std::vector<std::string>{"inner|1000000|0|" + std::to_string(DynStatus(disCompressed)) + "|0"});
}

// The exception raised while walking the parents must not leave Reset; the caller sees a failure,
// a count of 0 and an entry in the log.
TEST_F(GlobalProviderTest, ABrokenChainOfParentsLeavesTheFavouritesEmptyAndIsLogged) {
  struct TCase {
    const char *Damage;
    std::u16string Logged;
  };
  const TCase cases[] = {{"missing parent", u"Item with ID=4711 not found in Address Book"},
                         {"loop of parents", u"Group nesting in Address Book is too deep"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Damage);
    // Each case starts with a new window and book, so the damage of the first cannot cause the
    // failure of the second. The old view is detached before it is replaced.
    Data->SetView(nullptr);
    FreeAddrWindow();
    Data = &CreateAddrWindow();
    Book = Data->AddAddressBook(std::make_unique<TAddressBook>());
    View = std::make_unique<TFavouritesView>(*Data);
    Data->SetView(View.get());
    if (c.Logged.find(u"4711") != std::u16string::npos) {
      TAddressGroup *lost = Group(u"lost", nullptr, true);
      // No group in the book has this id, so the first step up from lost finds nothing.
      lost->fParentBookID = 4711;
      lost->AddItem(Contact(u"Fay", sexFemale));
    } else {
      TAddressGroup *x = Group(u"x", nullptr, true);
      TAddressGroup *y = Group(u"y", x, true);
      // Closes the loop: y already has x as its parent, and now x has y. The walk ends only at the
      // nesting limit.
      x->fParentBookID = y->fBookID;
      y->AddItem(Contact(u"Gus", sexMale));
      x->AddItem(Contact(u"Hal", sexMale));
    }
    EXPECT_EQ(Favourites(), std::vector<std::string>{"(failed)"});
    EXPECT_EQ(GetGlobalDynamicItemProvider()->GetCount(Id(u"AddrBookFavorites")), 0);
    std::ifstream log(fTemp.Path() + "/ex_log.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::u16string text;
    // The log is read as UTF-16 with the low byte first, so the bytes 41 00 give "A". The casts to
    // unsigned char keep bytes above 7F from being sign-extended into the upper half.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    static_cast<unsigned char>(bytes[i + 1]) << 8);
    EXPECT_NE(text.find(c.Logged), std::u16string::npos) << Utf16ToUtf8(text);
  }
}

// Hal is the only entry, so his value is 0 and WriteToFavourite(0) must reach the view with his
// object. Once the view is detached, both the list and the writing fail.
TEST_F(GlobalProviderTest, TheFavouritesFailWithoutTheWindowAndAChosenValueReachesIt) {
  TAddressItem *hal = Contact(u"Hal", sexMale);
  ASSERT_EQ(Favourites().size(), 1u);
  EXPECT_TRUE(WriteToFavourite(0));
  EXPECT_EQ(View->Written, std::vector<TBookEntry *>{hal});
  Data->SetView(nullptr);
  EXPECT_EQ(Favourites(), std::vector<std::string>{"(failed)"});
  EXPECT_FALSE(WriteToFavourite(0));
}

TEST_F(GlobalProviderTest, AnIdNoListServesCountsNothingAndHasNoHint) {
  TGlobalDynamicItemProvider &P = *GetGlobalDynamicItemProvider();
  const std::uint32_t other = Id(u"NoSuchList");
  EXPECT_FALSE(P.Reset(other));
  EXPECT_EQ(P.GetCount(other), 0);
  // Starts non-empty to prove that a missing row clears the caller's text.
  std::u16string hint = u"stale";
  P.GetHint(other, 0, hint);
  EXPECT_EQ(hint, u"");
  EXPECT_EQ(P.GetGuiTag(other, 0), nullptr);
}

// Stands in for the program's hooker and offers the numbers a test has set. They are static
// because the factory makes the instance, out of the test's reach.
class TLanguagesHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {}
  int GetAvailableLanguages(std::vector<int> &List) override {
    List.insert(List.end(), Offered.begin(), Offered.end());
    return static_cast<int>(Offered.size());
  }
  static std::vector<int> Offered;
};
std::vector<int> TLanguagesHooker::Offered;

// Resets the list and returns its rows as "caption=value", so one comparison covers order,
// captions and values.
std::vector<std::string> Captions(std::uint32_t List) {
  TGlobalDynamicItemProvider &P = *GetGlobalDynamicItemProvider();
  std::vector<std::string> out;
  if (!P.Reset(List)) return {"(failed)"};
  for (int i = 0; i < P.GetCount(List); ++i)
    out.push_back(Utf16ToUtf8(P.GetGuiTag(List, i)->GetAsString(kCaptionIndex)) + "=" +
                  std::to_string(P.GetValue(List, i)));
  return out;
}

TEST(GlobalProviderLanguages, EnglishAndAmericanEnglishStayAheadOfTheOthersSortedByCaption) {
  struct TCase {
    std::vector<int> Offered;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      // German, French, Czech and a number above the languages the menu knows.
      {{0, 8, 19, 14, 41, 77},
       {"British English=0", "American English=41", "Czech=14", "French=19", "German=8"}},
      // American English ahead even when the file lists it after others.
      {{13, 41, 10}, {"American English=41", "Italian=13", "Spanish=10"}},
      // No language file: the built-in texts alone.
      {{}, {"British English=0"}},
  };
  for (const TCase &c : cases) {
    TLanguagesHooker::Offered = c.Offered;
    SetAppHookerClass([] { return std::make_unique<TLanguagesHooker>(); });
    // An existing hooker is freed so that the next request makes one from the class just set.
    FreeAppHooker();
    EXPECT_EQ(Captions(Id(u"QueryLanguages")), c.Expected);
    // The provider reads the languages once, so every case needs a new one to see its own offer.
    FinalizeGlobalDyno();
    FreeAppHooker();
    SetAppHookerClass(nullptr);
  }
}

// Secret is locked and takes place 1 with it, so News keeps 2 and Home keeps 3. Without feeds News
// goes too, and Home still has 3.
TEST(GlobalProviderAccounts, LockedAccountsAreLeftOutAndTheListWithoutFeedsLeavesOutFeedAccounts) {
  std::vector<std::unique_ptr<TUser>> users;
  // The account is owned by users, while the global list gets only a plain pointer to it.
  auto add = [&](const char16_t *Name, bool Locked, TUserProtocolType Kind) {
    users.push_back(std::make_unique<TUser>());
    TUser &U = *users.back();
    U.AfterConstruction();
    U.SetName(Name);
    U.SetIsLocked(Locked);
    U.SetProtocolType(Kind);
    UsersList().push_back(&U);
  };
  const std::vector<TUser *> saved = UsersList();
  UsersList().clear();
  add(u"Work", false, uptPop);
  add(u"Secret", true, uptIMAP);
  add(u"News", false, uptRSS);
  add(u"Home", false, uptIMAP);
  // Values are the places in the account list, which the account commands read back.
  EXPECT_EQ(Captions(Id(u"UserAccountNames")), (std::vector<std::string>{"Work=0", "News=2", "Home=3"}));
  EXPECT_EQ(Captions(Id(u"UserAccountNamesNoRSS")), (std::vector<std::string>{"Work=0", "Home=3"}));
  // Done while users still holds the accounts, so the global list is not left with pointers to
  // destroyed ones.
  UsersList() = saved;
  FinalizeGlobalDyno();
}

TEST(GlobalProviderHooks, TheStartUpHandsTheProviderToTheWindows) {
  InstallGlobalItemProviderHooks();
  // Calling the hook is what creates the provider; installing it only stores the function.
  ASSERT_TRUE(GlobalItemProviderHooks().Provider());
  TPropertyCollection C(nullptr, 1);
  RegisterProviders(&C, {Id(u"QueryLanguages")});
  // The collection must return the very object the global function gives, not a second provider.
  EXPECT_EQ(C.GetDynamicItemProvider(Id(u"QueryLanguages")), GetGlobalDynamicItemProvider());
  UnregisterProviders(&C, {Id(u"QueryLanguages")});
  EXPECT_EQ(C.GetDynamicItemProvider(Id(u"QueryLanguages")), nullptr);
  FinalizeGlobalDyno();
}

}  // namespace

namespace {

TEST(GlobalProviderCharsets, TheCharacterSetsAreBuiltOnceFromTheOfferedOnes) {
  const std::string offered = GetOfferedCharsets();
  // Each name in the offer ends with a backslash, so this one offers two sets.
  SetOfferedCharsets("utf-8\\iso-8859-1\\");
  const std::uint32_t lists[] = {Id(u"GetCharsets"), Id(u"EditCharsets")};
  std::vector<std::vector<std::string>> first;
  for (const std::uint32_t L : lists) first.push_back(Captions(L));
  EXPECT_EQ(first[0].size(), 2u);
  EXPECT_EQ(first[0], first[1]);
  // Another offer later leaves the lists as they were built.
  SetOfferedCharsets("koi8-r\\");
  // A rebuild would now list another offer; equal rows show that Reset returned early for both
  // ids.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(Captions(lists[i]), first[i]);
  SetOfferedCharsets(offered);
  // Without this a later test would still find the character sets built here.
  FinalizeGlobalDyno();
}

}  // namespace

namespace {

class GlobalProviderHeaders : public ConfigItemsTest {};

TEST_F(GlobalProviderHeaders, TheViewerListsEveryHeaderAndTheEditorThoseMarkedForIt) {
  TConfigDB *DB = GetConfigDB();
  ASSERT_GE(DB->RFCHeaderCount(), 3);
  // Setting 4 is what the editor's list filters by; only the header at place 1 keeps it.
  for (int i = 0; i < DB->RFCHeaderCount(); ++i) DB->GetHeader(i)->SetBool(4, i == 1);
  const std::vector<std::string> all = Captions(Id(u"ViewMsgHeaders"));
  ASSERT_EQ(all.size(), static_cast<std::size_t>(DB->RFCHeaderCount()));
  EXPECT_EQ(all[1], Utf16ToUtf8(DB->GetHeader(1)->GetDisplayNameW()) + "=1");
  // The editor's single row is its row 0 but still has the value 1, the place in the full header
  // list.
  EXPECT_EQ(Captions(Id(u"EditMsgHeaders")), std::vector<std::string>{all[1]});
  FinalizeGlobalDyno();
}

}  // namespace

namespace {

TEST(GlobalProviderTags, WithoutTagsTheListHoldsOneNoTagsEntryOfValueMinusOne) {
  GlobalItemSources().MenuTags = [] { return std::vector<std::pair<std::u16string, std::intptr_t>>(); };
  EXPECT_EQ(Captions(Id(u"MsgTags")), std::vector<std::string>{Utf16ToUtf8(GetNamedUIString(u"NoTags")) + "=-1"});
  GlobalItemSources().MenuTags = [] {
    return std::vector<std::pair<std::u16string, std::intptr_t>>{{u"Home", 11}, {u"work", 12}};
  };
  EXPECT_EQ(Captions(Id(u"MsgTags")), (std::vector<std::string>{"Home=11", "work=12"}));
  // A default object takes away the functions set above, whose sample data would otherwise reach
  // later tests.
  GlobalItemSources() = TGlobalItemSources();
  FinalizeGlobalDyno();
}

TEST(GlobalProviderColourGroups, EachGroupShowsInItsLooksAfterTheGenericGroup) {
  GlobalItemSources().ColourGroups = [] {
    TColourGroupMenuEntry hot{u"Hot", 77, true, u"Serif", 12, 1, 0x000000FFu, 0x0000FFFFu};
    // Only the name is set, so the entry shows the defaults: value 0, no font name and no
    // background colour.
    TColourGroupMenuEntry generic;
    generic.Name = u"<Generic Group>";
    return std::vector<TColourGroupMenuEntry>{generic, hot};
  };
  EXPECT_EQ(Captions(Id(u"QueryColourGroupItems")), (std::vector<std::string>{"<Generic Group>=0", "Hot=77"}));
  TGlobalDynamicItemProvider &P = *GetGlobalDynamicItemProvider();
  // The tag is a shared pointer taken after the list was filled; row 1 is the group Hot.
  const std::shared_ptr<TGuiTag> hot = P.GetGuiTag(Id(u"QueryColourGroupItems"), 1);
  EXPECT_TRUE(hot->UseFontSettings);
  EXPECT_EQ(hot->FontName, u"Serif");
  EXPECT_EQ(hot->FontSize, 12);
  EXPECT_EQ(hot->FontStyle, 1u);
  EXPECT_EQ(hot->FontColor, 0x000000FFu);
  EXPECT_EQ(hot->BkColor, 0x0000FFFFu);
  const std::shared_ptr<TGuiTag> generic = P.GetGuiTag(Id(u"QueryColourGroupItems"), 0);
  EXPECT_EQ(generic->FontName, u"") << "the list's own font";
  EXPECT_EQ(generic->BkColor, kNoMenuColour);
  GlobalItemSources() = TGlobalItemSources();
  FinalizeGlobalDyno();
}

class GlobalProviderConfigLists : public ConfigItemsTest {};

TEST_F(GlobalProviderConfigLists, RemindersProfilesAndViewModesComeFromTheirPlaces) {
  // Reminders: the presets by title, valued by their place.
  MsgReminderPresets().clear();
  AddMsgReminderPreset(false, 2, 1, 0, 0);
  AddMsgReminderPreset(false, 1, 2, 0, 0);
  const std::vector<std::string> reminders = Captions(Id(u"RemindLaterItems"));
  ASSERT_EQ(reminders.size(), 2u);
  EXPECT_EQ(reminders[1], Utf16ToUtf8(MsgReminderPresets()[1]->TitleW()) + "=1");
  MsgReminderPresets().clear();
  // Re-filter profiles: the named ones sorted by name with their hot keys, valued by their place.
  TConfigDB *DB = GetConfigDB();
  ASSERT_NE(DB, nullptr);
  // Stored in this order, the profiles have places 0, 1 and 2. The nameless one is not listed but
  // keeps place 1, and sorting by name puts Alpha first, so the rows are Alpha=2 and zeta=0.
  for (const auto &[Name, Key] : {std::pair<const char16_t *, int>{u"zeta", 0}, {u"", 0}, {u"Alpha", 0x4041}}) {
    TMsgHunterProfile P;
    P.SetName(Name);
    P.SetInt(1809, Key);
    DB->UpdateItem(&P);
  }
  EXPECT_EQ(Captions(Id(u"MsgFilterProfiles")), (std::vector<std::string>{"Alpha=2", "zeta=0"}));
  // Row 0 is Alpha after sorting, so the key stored with it, and not zeta's 0, must come back.
  EXPECT_EQ(GetGlobalDynamicItemProvider()->GetShortcut(Id(u"MsgFilterProfiles"), 0), 0x4041);
  // View modes and card files: by their place in the configuration.
  DB->EnsureDefaultViewModes();
  // Only the number of rows is compared here, one for each entry in the configuration.
  EXPECT_EQ(Captions(Id(u"QueryViewModes")).size(), static_cast<std::size_t>(DB->ViewModeCount()));
  EXPECT_EQ(Captions(Id(u"SubmitForm")).size(), static_cast<std::size_t>(DB->CardFileCount()));
  FinalizeGlobalDyno();
}

}  // namespace
