/*
 * Keeps one set of filled menu lists, keyed by the hash of the list's name, and answers questions
 * about their rows. A caller first asks Reset for an id, which fills that list from its source,
 * and then reads the count, tags, values and the rest by row index; the getters fill nothing
 * themselves. The start-up step installs a hook that makes the shared provider on demand, and the
 * shutdown step drops it. A favourite's value carries its place in the favourites menu, and
 * WriteToFavourite hands such a value back to the address book window.
 */
#include "addrbook/global_item_provider.h"

#include <algorithm>
#include <cstdint>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/favourites.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/app_hooker.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"
#include "uidef/model/global_item_providers.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

// A chain may hold 512 ancestors; the step to a 513th raises.
constexpr std::size_t kMaxGroupNesting = 512;
// The editor's setting of a header definition: offered among the editor's headers.
constexpr std::int32_t kHeaderForEditor = 4;
// American English, listed with the built-in English ahead of the other languages.
constexpr int kAmericanEnglish = 41;

// Callers pass the result of a dynamic_cast, so an entry that is no TAddressItem arrives as null
// and gets the neutral image 1.
int SexImage(TAddressItem *I) {
  if (!I) return 1;
  switch (I->Sex()) {
    case sexMale: return 2;
    case sexFemale: return 3;
    default: return 1;
  }
}

// The group's ancestors from its parent up; raises on a missing parent or a
// chain deeper than the books allow (a loop of parents ends there too).
std::vector<TAddressGroup *> Ancestors(TAddressGroup &G) {
  // Nearest first: front() is the direct parent, which FillFavouriteItems relies on to tell
  // whether groups were skipped.
  std::vector<TAddressGroup *> chain;
  TAddressGroup *at = &G;
  while (at->fParentBookID != kNoParentGroup) {
    if (chain.size() >= kMaxGroupNesting) throw Exception(u"Group nesting in Address Book is too deep");
    // A group without an owner ends in the same exception as an id the book does not know.
    TAddressGroup *parent = at->Owner() ? at->Owner()->GroupByBookID(at->fParentBookID) : nullptr;
    if (!parent)
      throw Exception(u"Item with ID=" + Utf8ToUtf16(std::to_string(at->fParentBookID)) +
                      u" not found in Address Book");
    chain.push_back(parent);
    at = parent;
  }
  return chain;
}

void SetImage(TDynamicProviderHelperItem &Item, int Image) { Item.GuiTag().SetImage(nullptr, Image); }

// The named text of a language number; its code for a language without one.
std::u16string LanguageCaption(int L) {
  static const std::pair<int, const char16_t *> kNames[] = {
      {0, u"BritishEnglish1"}, {1, u"Russian1"},     {3, u"Romanian"},         {5, u"Ukrainian"},
      {6, u"Bulgarian"},       {7, u"Polish1"},      {8, u"German1"},          {9, u"Dutch1"},
      {10, u"Spanish1"},       {11, u"Swedish1"},    {12, u"Finnish1"},        {13, u"Italian1"},
      {14, u"Czech1"},         {15, u"Hungarian1"},  {16, u"PortugueseIberian1"}, {17, u"Lithuanian"},
      {18, u"Chinese"},        {19, u"French1"},     {20, u"Norwegian1"},      {21, u"Turkish"},
      {22, u"Belarusian"},     {23, u"Danish1"},     {24, u"Serbian"},         {25, u"Greek"},
      {27, u"Slovak"},         {28, u"Croatian"},    {30, u"plEnglish"},       {31, u"Hebrew"},
      {33, u"Estonian"},       {34, u"Indonesian"},  {35, u"Slovenian"},       {38, u"Korean"},
      {39, u"Japanese"},       {kAmericanEnglish, u"AmericanEnglish1"},
  };
  // A number missing from the table, such as 2, leaves the text empty and falls through to the
  // language code.
  std::u16string text;
  for (const auto &[number, name] : kNames)
    if (number == L) text = GetNamedUIString(name);
  if (text.empty()) text = GetLanguageCode(L);
  // The texts may carry menu accelerator marks; without them the captions show and sort by their
  // letters alone.
  std::erase(text, u'&');
  return text;
}

void FillAccounts(TDynamicProviderHelper &H, bool WithFeeds) {
  // The value is the account's place in the account list, which the commands read back.
  const std::vector<TUser *> &users = UsersList();
  // Skipped accounts still use up their index, so the values can have gaps: with the second of
  // three accounts locked, the values are 0 and 2.
  for (std::size_t i = 0; i < users.size(); ++i) {
    TUser *U = users[i];
    if (!U || U->IsLocked() || (!WithFeeds && U->ProtocolType() == uptRSS)) continue;
    H.AddItem(U->Name(), 0, static_cast<std::intptr_t>(i));
  }
}

void FillHeaders(TDynamicProviderHelper &H, bool ForEditor) {
  TConfigDB *DB = GetConfigDB();
  // Without a configuration the list stays empty, and Reset still reports success.
  if (!DB) return;
  for (int i = 0; i < DB->RFCHeaderCount(); ++i)
    if (TRFCHeader *R = DB->GetHeader(i); R && (!ForEditor || R->GetBool(kHeaderForEditor)))
      H.AddItem(R->GetDisplayNameW(), 0, i);
}

// The offered character sets by display text; the value is the converter's index.
void FillCharsets(TDynamicProviderHelper &H) {
  for (const TCharsetDisplayItem &C : XlatTables().GetCharsetDisplayList(false))
    H.AddItem(C.Text, 0, static_cast<std::intptr_t>(C.Index));
}

// Languages 0 and 41 go straight into H in the order given, while the rest wait in a second list
// to be sorted. For {8, 41, 5} H gets 41 first, then 5 and 8 in the order of their captions.
void FillLanguages(TDynamicProviderHelper &H, const std::vector<int> &Languages) {
  TDynamicProviderHelper others;
  for (const int L : Languages) {
    // 41 is also the highest number accepted; anything outside 0 to 41 is dropped.
    if (L < 0 || L > kAmericanEnglish) continue;
    (L == 0 || L == kAmericanEnglish ? H : others).AddItem(LanguageCaption(L), 0, L);
  }
  // Only the second list is sorted, so the English entries already in H keep their places at the
  // front.
  others.SortItemsAlpha();
  for (int i = 0; i < others.Count(); ++i) {
    TDynamicProviderHelperItem &O = others.GetItem(i);
    H.AddItem(O.GuiTag().GetAsString(kCaptionIndex), 0, O.Value);
  }
}

// The window's favourites menu, built anew when a book changed; none while
// the window is missing or has no books open.
TFavouritesMenu *WindowFavourites() {
  TAddrWindowData *W = AddrWindow();
  IAddrWindowView *V = W ? W->View() : nullptr;
  return V && !W->AddrBooks().empty() ? V->FavouritesMenu() : nullptr;
}

// Handing out a reference lets creation and release work on the same pointer, which is made empty
// on first use.
std::shared_ptr<TGlobalDynamicItemProvider> &Instance() {
  static std::shared_ptr<TGlobalDynamicItemProvider> P;
  return P;
}

TStartupRegistration gSteps[] = {
    {InstallGlobalItemProviderHooks, slmStartImmediately, 205, u"InitGlobalDyno"},
    {FinalizeGlobalDyno, slmShutdown, 19795, u"FinalizeGlobalDyno"},
};

}  // namespace

void FillFavouriteItems(const TFavouritesMenu &Menu, TDynamicProviderHelper &H) {
  // The groups listed so far with the level of their entry.
  std::vector<std::pair<TAddressGroup *, int>> groups;
  const std::vector<TFavouritesMenu::TEntry> &entries = Menu.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TFavouritesMenu::TEntry &E = entries[i];
    const auto index = static_cast<std::intptr_t>(i);
    // What makes an entry a group is the object of its first sub-line; an entry without sub-lines
    // is shown as a contact.
    auto *G = E.Sub.empty() ? nullptr : dynamic_cast<TAddressGroup *>(E.Sub.front().Object);
    if (!G) {
      SetImage(H.AddItem(E.Text, 0, index), SexImage(dynamic_cast<TAddressItem *>(E.Object)));
      continue;
    }
    const std::intptr_t value = (index + 1) * kFavSubListBase;
    TDynamicProviderHelperItem &item = H.AddItem(E.Text, 0, value);
    SetImage(item, 0);
    item.Hint = G->FullPath();
    // This can raise after the group's own row has been added, so a caller that catches the
    // exception has to clear H.
    const std::vector<TAddressGroup *> ancestors = Ancestors(*G);
    int level = 0;
    bool compressed = !ancestors.empty();
    // Searches back from the group listed last and stops at the first one in the chain. With a
    // listed at level 0 and c below the unlisted b below a, c gets level 1 and is compressed,
    // because its direct parent is b. With no hit the level stays 0, and having any parent at all
    // means compressed.
    for (auto at = groups.rbegin(); at != groups.rend(); ++at) {
      if (std::find(ancestors.begin(), ancestors.end(), at->first) == ancestors.end()) continue;
      level = at->second + 1;
      compressed = at->first != ancestors.front();
      break;
    }
    item.NestingLevel = level;
    if (compressed) item.Status |= DynStatus(disCompressed);
    groups.emplace_back(G, level);
    if (E.Sub.size() <= 1) continue;
    // Carries the same value as the group's own row, so choosing either one means the whole group.
    H.AddItem(GetNamedUIString(u"FavMenuAllGroup"), 0, value).NestingLevel = level + 1;
    TDynamicProviderHelperItem &separator = H.AddItem(u"-", 0, value);
    separator.SetIsSeparator(true);
    separator.Status = DynStatus(disSeparator);
    separator.NestingLevel = level + 1;
    for (std::size_t line = 2; line < E.Sub.size(); ++line) {
      TDynamicProviderHelperItem &member = H.AddItem(E.Sub[line].Text, 0, value + static_cast<std::intptr_t>(line));
      member.NestingLevel = level + 1;
      SetImage(member, SexImage(dynamic_cast<TAddressItem *>(E.Sub[line].Object)));
    }
  }
}

// Reset refuses an id that is not listed here, so a new list needs its name here as well as a
// branch that fills it.
std::vector<std::uint32_t> TGlobalDynamicItemProvider::ProviderIds() {
  return {Id(u"AddrBookFavorites"), Id(u"UserAccountNames"), Id(u"UserAccountNamesNoRSS"), Id(u"QueryLanguages"),
          Id(u"ViewMsgHeaders"),    Id(u"EditMsgHeaders"),   Id(u"GetCharsets"),           Id(u"EditCharsets"),
          Id(u"GetWizards"),        Id(u"MsgTags"),          Id(u"QueryColourGroupItems"), Id(u"SubmitForm"),
          Id(u"RemindLaterItems"),  Id(u"MsgFilterProfiles"), Id(u"QueryViewModes")};
}

const std::vector<int> &TGlobalDynamicItemProvider::Languages() {
  if (!fLangsChecked) {
    // Set before asking, so the hooker is asked once in the provider's life; only a new provider
    // sees a changed set of languages.
    fLangsChecked = true;
    FLangsL.clear();
    if (TApplicationHooker *A = GetAppHooker()) A->GetAvailableLanguages(FLangsL);
    // Without a language file the built-in texts are the one language there is.
    if (FLangsL.empty()) FLangsL.push_back(kDefaultLanguage);
  }
  return FLangsL;
}

bool TGlobalDynamicItemProvider::Reset(std::uint32_t AId) {
  const std::vector<std::uint32_t> ids = ProviderIds();
  if (std::find(ids.begin(), ids.end(), AId) == ids.end()) return false;
  // The character sets are built once: their list changes only with the program.
  const bool charsets = AId == Id(u"GetCharsets") || AId == Id(u"EditCharsets");
  // Must come before the operator[] below, which creates the entry and would make an unbuilt list
  // look built.
  if (charsets && fLists.count(AId)) return true;
  TDynamicProviderHelper &H = fLists[AId];
  H.Clear();
  if (charsets) FillCharsets(H);
  if (AId == Id(u"AddrBookFavorites")) {
    TFavouritesMenu *M = WindowFavourites();
    // H is already cleared here, so a missing window leaves a count of 0 and not the previous
    // rows.
    if (!M) return false;
    try {
      FillFavouriteItems(*M, H);
    } catch (const std::exception &e) {
      // A damaged book leaves the menu empty; the menus of other windows go on.
      WriteExLog(u"GlobalProviders", u"TGlobalDynamicItemProvider.UpdateItems", &e);
      // Drops the rows added before the exception, so no half-built menu is shown.
      H.Clear();
      return false;
    }
  } else if (AId == Id(u"UserAccountNames") || AId == Id(u"UserAccountNamesNoRSS")) {
    FillAccounts(H, AId == Id(u"UserAccountNames"));
  } else if (AId == Id(u"QueryLanguages")) {
    FillLanguages(H, Languages());
  } else if (AId == Id(u"ViewMsgHeaders") || AId == Id(u"EditMsgHeaders")) {
    FillHeaders(H, AId == Id(u"EditMsgHeaders"));
  } else {
    FillSharedItemList(AId, H);
  }
  return true;
}

// Looks up with find, so a question about an id that was not reset creates no entry. The pointer
// must not be kept across a Reset of the same id, which clears the list.
TDynamicProviderHelperItem *TGlobalDynamicItemProvider::Item(std::uint32_t AId, int Index) {
  auto it = fLists.find(AId);
  if (it == fLists.end() || Index < 0 || Index >= it->second.Count()) return nullptr;
  return &it->second.GetItem(Index);
}

TDynamicProviderHelperItem *TGlobalDynamicItemProvider::FavouriteItem(std::uint32_t AId, int Index) {
  return AId == Id(u"AddrBookFavorites") ? Item(AId, Index) : nullptr;
}

int TGlobalDynamicItemProvider::GetCount(std::uint32_t AId) {
  auto it = fLists.find(AId);
  return it == fLists.end() ? 0 : it->second.Count();
}

std::shared_ptr<TGuiTag> TGlobalDynamicItemProvider::GetGuiTag(std::uint32_t AId, int Index) {
  TDynamicProviderHelperItem *I = Item(AId, Index);
  return I ? I->MenuTag() : nullptr;
}

std::uint16_t TGlobalDynamicItemProvider::GetShortcut(std::uint32_t AId, int Index) {
  TDynamicProviderHelperItem *I = Item(AId, Index);
  return I ? I->Shortcut : 0;
}

TDynamicItemStatus TGlobalDynamicItemProvider::GetItemStatus(std::uint32_t AId, int Index) {
  TDynamicProviderHelperItem *I = FavouriteItem(AId, Index);
  return I ? I->Status : 0;
}

// 0 is also a real value, for instance that of the first account, so a caller has to check the
// index against GetCount.
std::intptr_t TGlobalDynamicItemProvider::GetValue(std::uint32_t AId, int Index) {
  TDynamicProviderHelperItem *I = Item(AId, Index);
  return I ? I->Value : 0;
}

int TGlobalDynamicItemProvider::GetNestingLevel(std::uint32_t AId, int Index) {
  TDynamicProviderHelperItem *I = FavouriteItem(AId, Index);
  return I ? I->NestingLevel : 0;
}

// Text is overwritten in either case, so a caller's old hint does not survive a missing row.
void TGlobalDynamicItemProvider::GetHint(std::uint32_t AId, int Index, std::u16string &Text) {
  TDynamicProviderHelperItem *I = FavouriteItem(AId, Index);
  Text = I ? I->Hint : std::u16string();
}

// The pointer is borrowed and should not be kept past FinalizeGlobalDyno. A call after that makes
// a new provider with no lists and the languages unread.
TGlobalDynamicItemProvider *GetGlobalDynamicItemProvider() {
  if (!Instance()) Instance() = std::make_shared<TGlobalDynamicItemProvider>();
  return Instance().get();
}

void FinalizeGlobalDyno() { Instance().reset(); }

void InstallGlobalItemProviderHooks() {
  TGlobalItemProviderHooks &h = GlobalItemProviderHooks();
  h.Provider = [] {
    // Called for its effect: it makes sure Instance() holds a provider before the reference is
    // taken from it.
    GetGlobalDynamicItemProvider();
    return TDynamicItemProviderRef(Instance());
  };
  h.WriteToFavourite = WriteToFavourite;
}

bool WriteToFavourite(std::intptr_t Value) {
  TAddrWindowData *W = AddrWindow();
  IAddrWindowView *V = W ? W->View() : nullptr;
  // The range is checked before the cast, since a value above INT32_MAX would be changed by
  // narrowing to int. Whether the value names a favourite is left to the view.
  if (!V || Value < 0 || Value > INT32_MAX) return false;
  return V->WriteToFav(static_cast<int>(Value));
}
