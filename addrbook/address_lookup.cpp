#include "addrbook/address_lookup.h"

#include <algorithm>
#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"

TAddressItem *FindAddressEx(TAddrWindowData &Data, const std::u16string &Addr, std::vector<TAddressItem *> *Found,
                            const std::u16string &BookUIDList) {
  std::u16string name, mail;
  SplitAddressW(Addr, name, mail);
  mail = TrimW(mail);
  if (mail.empty()) return nullptr;
  std::vector<TAddressItem *> own;
  std::vector<TAddressItem *> &list = Found ? *Found : own;
  const std::u16string uids = TrimW(BookUIDList);
  std::lock_guard lock(Data.CS);
  for (TAddressBook *B : Data.AddrBooks()) {
    if (!uids.empty() && (B->BookUID().empty() || uids.find(B->BookUID()) == std::u16string::npos)) continue;
    std::vector<TAddressItem *> hits;
    B->FindEmail(mail, &hits);
    list.insert(list.end(), hits.begin(), hits.end());
  }
  return list.empty() ? nullptr : list.front();
}

TAddressItem *ResolveName(TAddrWindowData &Data, const std::u16string &S, bool ReadOnly, bool DoDialog, int &MR,
                          const TLookupDialogs &Dialogs) {
  MR = 1;
  const std::u16string key = UpperCaseW(S);
  std::vector<TAddressItem *> found;
  {
    std::lock_guard lock(Data.CS);
    auto holds = [&key](const std::u16string &Text) { return UpperCaseW(Text).find(key) != std::u16string::npos; };
    for (TAddressBook *B : Data.AddrBooks())
      for (int i = 0, n = B->Count(); i < n; ++i) {
        TAddressItem *I = B->GetItem(i);
        if (I && (key.empty() || holds(I->Name()) || holds(I->Handle()) || holds(I->GetIdxAttr(-99)) ||
                  holds(I->GetIdxAttr(9))))
          found.push_back(I);
      }
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) return nullptr;
  if (!DoDialog || !Dialogs.ChooseEntry) {
    MR = 7;
    return nullptr;
  }
  if (TAddressItem *chosen = Dialogs.ChooseEntry(found, ReadOnly)) return chosen;
  MR = 2;
  return nullptr;
}

int ShowDetails(TAddrWindowData &Data, const std::u16string &AID, const std::u16string &AName,
                const std::u16string &AEmail, bool ReadOnly, const TLookupDialogs &Dialogs) {
  TAddressItem *entry = nullptr;
  const std::size_t slash = AID.rfind(u'\\');
  if (slash != std::u16string::npos && slash + 1 < AID.size()) {
    const std::u16string bookName = AID.substr(0, slash), idText = AID.substr(slash + 1);
    long long id = -1;
    if (idText.size() < 11 && std::all_of(idText.begin(), idText.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      id = std::stoll(std::string(idText.begin(), idText.end()));
    std::lock_guard lock(Data.CS);
    if (id >= 0)
      for (TAddressBook *B : Data.AddrBooks())
        if (CompareTextW(B->fName, bookName) == 0)
          if ((entry = B->FindItemByID(static_cast<std::uint32_t>(id)))) break;
  }
  if (!entry) {
    std::vector<TAddressItem *> found;
    FindAddressEx(Data, AEmail, &found, u"");
    for (TAddressItem *I : found)
      if (CompareTextW(I->Name(), AName) == 0) {
        entry = I;
        break;
      }
    if (!entry && !found.empty()) entry = found.front();
  }
  if (!entry) return 14;
  if (Dialogs.ShowEntry) Dialogs.ShowEntry(*entry, ReadOnly);
  return 0;
}

TAddressBook *FindBook(TAddrWindowData &Data, const std::u16string &AID, TAddressGroup **Group) {
  if (Group) *Group = nullptr;
  std::u16string id = AID, handle;
  if (const std::size_t at = AID.find(u'@'); at != std::u16string::npos) {
    id = AID.substr(0, at);
    handle = TrimW(AID.substr(at + 1));
  }
  std::lock_guard lock(Data.CS);
  for (TAddressBook *B : Data.AddrBooks()) {
    if (CompareTextW(B->BookUID(), id) != 0) continue;
    if (handle.empty()) return B;
    // Only the first book of the identifier is asked for the group.
    for (int i = 0, n = B->GroupCount(); i < n; ++i)
      if (TAddressGroup *G = B->GetGroupIdx(i); G && CompareTextW(G->Handle(), handle) == 0) {
        if (Group) *Group = G;
        return B;
      }
    return nullptr;
  }
  return nullptr;
}
