#include "addrbook/address_picking.h"

#include <algorithm>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "crypto/hashes.h"
#include "foundation/ansi_strings.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

std::u16string BookChoiceKey(const std::u16string &Caption) { return Utf8ToUtf16(MD5HexStr(Utf16ToUtf8(Caption))); }

bool BookOfferedByMask(const TAddressBook &Book, int Mask) {
  if (Book.fCA < 0 || Book.fCA > 7) return false;
  if (Mask == 0) Mask = 1;
  return (Mask & (1 << Book.fCA)) != 0;
}

std::vector<TPickEntry> BuildPickEntries(std::vector<TAddressBook *> Books, int Mask) {
  std::erase(Books, nullptr);
  std::stable_sort(Books.begin(), Books.end(), [](TAddressBook *A, TAddressBook *B) { return CompareBooks(A, B) < 0; });
  std::vector<TPickEntry> entries;
  for (TAddressBook *book : Books) {
    if (!BookOfferedByMask(*book, Mask)) continue;
    entries.push_back({TPickEntry::pekBook, book, nullptr, book->fName, 0});
    std::vector<TAddressGroup *> groups;
    for (int i = 0; i < book->GroupCount(); ++i)
      if (TAddressGroup *g = book->GetGroupIdx(i); g && !g->Deleted) groups.push_back(g);
    if (groups.size() > 1)
      std::stable_sort(groups.begin(), groups.end(),
                       [](TAddressGroup *A, TAddressGroup *B) { return CompareGroups(A, B) < 0; });
    bool hides = false;
    for (TAddressGroup *g : groups) {
      entries.push_back({TPickEntry::pekGroup, book, g, book->fName + u"\\" + g->fName, g->NestingLevel()});
      hides = hides || g->HasOption(agoHide);
    }
    if (hides) entries.push_back({TPickEntry::pekAllItems, book, nullptr, book->fName + u"\\" + GetLngString(3012), 1});
  }
  return entries;
}

std::vector<TAddressItem *> PickEntryRows(const TPickEntry &Entry) {
  std::vector<TAddressItem *> rows;
  if (!Entry.Book) return rows;
  if (Entry.Kind == TPickEntry::pekGroup) {
    if (Entry.Group)
      for (int i = 0; i < Entry.Group->Count(); ++i)
        if (TAddressItem *I = Entry.Group->GetItem(i)) rows.push_back(I);
    return rows;
  }
  const bool all = Entry.Kind == TPickEntry::pekAllItems;
  for (int i = 0; i < Entry.Book->Count(); ++i)
    if (TAddressItem *I = Entry.Book->GetItem(i); I && (all || !I->HasOption(aioHidden))) rows.push_back(I);
  return rows;
}

int FindPickEntry(const std::vector<TPickEntry> &Entries, const std::u16string &Key) {
  if (Key.empty()) return -1;
  for (std::size_t i = 0; i < Entries.size(); ++i)
    if (BookChoiceKey(Entries[i].Caption) == Key) return static_cast<int>(i);
  return -1;
}

// ---- recipient lists

int TRecipientList::Add(const std::u16string &Text, TBookEntry *Object) {
  const std::u16string key = UpperCaseW(Text);
  auto at = std::upper_bound(fEntries.begin(), fEntries.end(), key,
                             [](const std::u16string &K, const TEntry &E) { return K < UpperCaseW(E.Text); });
  at = fEntries.insert(at, {Text, Object});
  return static_cast<int>(at - fEntries.begin());
}

bool TRecipientList::AddAbsent(const std::u16string &Text, TBookEntry *Object) {
  if (HasText(Text)) return false;
  Add(Text, Object);
  return true;
}

bool TRecipientList::HasText(const std::u16string &Text) const {
  const std::u16string key = UpperCaseW(Text);
  return std::any_of(fEntries.begin(), fEntries.end(), [&](const TEntry &E) { return UpperCaseW(E.Text) == key; });
}

bool TRecipientList::HasObject(const TBookEntry *Object) const {
  return Object &&
         std::any_of(fEntries.begin(), fEntries.end(), [&](const TEntry &E) { return E.Object == Object; });
}

void TRecipientList::Remove(std::vector<int> Indices) {
  std::sort(Indices.begin(), Indices.end());
  Indices.erase(std::unique(Indices.begin(), Indices.end()), Indices.end());
  for (auto it = Indices.rbegin(); it != Indices.rend(); ++it)
    if (*it >= 0 && *it < Count()) fEntries.erase(fEntries.begin() + *it);
}

void TRecipientList::AddText(const std::u16string &Text) {
  if (std::unique_ptr<TStringList> pieces = SplitAddressListW(Text))
    for (int i = 0; i < pieces->Count(); ++i) Add(pieces->Strings(i), nullptr);
}

std::u16string TRecipientList::Joined() const {
  std::u16string s;
  for (const TEntry &E : fEntries) {
    if (!s.empty()) s += u", ";
    s += E.Text;
  }
  return s;
}

void AddContactsToList(TRecipientList &Target, const std::vector<TAddressItem *> &Items,
                       TRecipientList *SecondaryTo, bool KeepObjects) {
  if (SecondaryTo == &Target) SecondaryTo = nullptr;
  for (TAddressItem *I : Items) {
    if (!I || TrimW(I->MainEmail()).empty()) continue;
    Target.AddAbsent(I->EmailAddressRFC(I->MainEmailIndex()), KeepObjects ? I : nullptr);
    if (!SecondaryTo) continue;
    for (int k = 0; k < I->EmailCount(); ++k)
      if (k != I->MainEmailIndex())
        if (const std::u16string other = I->GetIdxEmail(k); !TrimW(other).empty())
          SecondaryTo->AddAbsent(I->EmailAddressRFC(k), nullptr);
  }
}

namespace {

// The book of a contact or group; nullptr for anything else.
TAddressBook *BookOf(TBookEntry *Entry) {
  if (auto *I = dynamic_cast<TAddressItem *>(Entry)) return I->Owner();
  if (auto *G = dynamic_cast<TAddressGroup *>(Entry)) return G->Owner();
  return nullptr;
}

}  // namespace

void TRecipientList::ForgetObjectsOf(const TAddressBook &Book) {
  for (TEntry &E : fEntries)
    if (E.Object && BookOf(E.Object) == &Book) E.Object = nullptr;
}

std::u16string RecipientListURLs(const TRecipientList &List) {
  std::u16string s;
  for (const TRecipientList::TEntry &E : List.Entries()) {
    TAddressBook *book = BookOf(E.Object);
    if (!book) continue;
    const std::u16string url = book->ItemURL(E.Object);
    if (url.empty()) continue;
    if (!s.empty()) s += u"\r\n";
    s += url;
  }
  return s;
}
