/*
 * Keeps an ordered, nested set of message filters as a flat list in which depth is a number on
 * each entry. Readers and editors go through a lazy build that turns stored values into live
 * entries; edits then change only the live list and set the modified flag. Saving, or being the
 * source of an assignment, writes the list back into the values, while loading, clearing or being
 * assigned to discards it so that the next access rebuilds it. Moves are made of three steps: copy
 * a subtree with levels counted from 0, delete it, and insert it with levels raised to fit the new
 * place.
 */
#include "filters/rules/filter_sets.h"

#include <algorithm>

#include "filters/rules/filter_storage.h"
#include "filters/rules/message_filters.h"
#include "foundation/container_ops.h"
#include "foundation/messages.h"
#include "model/account.h"

std::u16string FilterSetKindName(std::int32_t Genre) {
  // Each message named where it is used, so that a scan of the sources finds it.
  switch (Genre) {
    case 0: return GetLngString(3031);
    case 1: return GetLngString(159);
    case 2: return GetLngString(160);
    case 3: return GetLngString(161);
    case 4: return GetLngString(162);
    case 5: return GetLngString(934);
    case 6: return GetLngString(3030);
    default: return {};
  }
}

// The set as the account model sees it: filters handed out as shared
// pointers that live as long as the store that owns them.
class TMsgFilterList::TModelView : public TAbstractMsgFilterList {
public:
  explicit TModelView(TMsgFilterList &L) : fList(L) {}
  int Count() override { return fList.Count(); }
  std::shared_ptr<TAbstractMessageFilter> GetFilter(int Idx) override {
    TMessageFilter *f = fList.GetFilter(Idx);
    if (!f) return nullptr;
    auto *store = dynamic_cast<TFilterStorage *>(fList.Storage);
    // The aliasing constructor ties the reference count to the life token while the pointer goes
    // to f, so dropping the last copy releases the token and does not delete the filter. Without a
    // TFilterStorage behind the list, the view's own token stands in.
    return std::shared_ptr<TAbstractMessageFilter>(store ? store->Life() : fOwnLife, f);
  }
  int IndexOfFilter(const TAbstractMessageFilter *F) override {
    // A null or a filter of another class casts to null, which the lookup answers with -1.
    return fList.IndexOfFilter(dynamic_cast<const TMessageFilter *>(F));
  }
  int Genre() override { return fList.Genre(); }

private:
  TMsgFilterList &fList;
  std::shared_ptr<int> fOwnLife = std::make_shared<int>(0);
};

TMsgFilterList::TMsgFilterList() = default;
TMsgFilterList::TMsgFilterList(TUser *AUser) : User(AUser) {}
TMsgFilterList::~TMsgFilterList() = default;

TAbstractMsgFilterList &TMsgFilterList::ModelView() {
  // Made once and kept, so the returned reference stays good as long as the list lives.
  if (!fView) fView = std::make_unique<TModelView>(*this);
  return *fView;
}

std::u16string TMsgFilterList::GetWStr(std::int32_t Idx) {
  if (Idx == fsetv::Name) return FilterSetKindName(Genre());
  return TStoredDC::GetWStr(Idx);
}

std::string TMsgFilterList::GetAStr(std::int32_t Idx) {
  if (Idx == fsetv::Name) return ContainerWideToAnsi(GetWStr(Idx));
  return TStoredDC::GetAStr(Idx);
}

// ---- the tree

namespace {

TUser *AccountByUID(std::int64_t ID) {
  if (RootUser() && RootUser()->UID() == ID) return RootUser();
  for (TUser *U : UsersList())
    if (U && U->UID() == ID) return U;
  return nullptr;
}

}  // namespace

// Drops the live entries without writing them back; from here the stored values are the only
// source of the tree.
void TMsgFilterList::ResetTree() {
  fItems.clear();
  fBuilt = false;
}

void TMsgFilterList::EnsureTree() {
  if (fBuilt) return;
  // Set before the loop, so a call that comes back into this set while it runs returns at once
  // instead of building again.
  fBuilt = true;
  fItems.clear();
  // A negative stored count is treated as an empty set.
  const std::int32_t n = std::max<std::int32_t>(0, TStoredDC::GetInt(fsetv::Count));
  fItems.reserve(static_cast<std::size_t>(std::max(n, 8)));
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int64_t account = GetInt64(fsetv::OwnerAccount + i);
    if (account != 0) {
      TUser *other = AccountByUID(account);
      // An entry whose account is not found is left out of the live tree, and the next
      // ArrangeItems writes the list without it.
      if (!other) continue;
      // Called for its effect only, before the identifier is looked up below.
      if (other != User) AccountFilters(*other).GetFilterDB();
    }
    TMessageFilter *f =
        Storage ? dynamic_cast<TMessageFilter *>(Storage->ItemByDwordID(GetDword(fsetv::FilterID + i))) : nullptr;
    if (!f) continue;
    fItems.push_back({f, GetInt(fsetv::Level + i), GetInt(fsetv::Counter + i)});
    // Account 0 marks a filter of this set's own account. Others keep the owner they have, because
    // ArrangeItems works out the account from it.
    if (account == 0) f->SetOwner(this);
  }
}

void TMsgFilterList::ArrangeItems() {
  // With no live tree the values are already current; going on would overwrite the count with 0.
  if (!fBuilt) return;
  // Values of a longer, earlier list may remain past this count, but EnsureTree does not read
  // beyond it.
  SetInt(fsetv::Count, static_cast<std::int32_t>(fItems.size()));
  for (std::size_t k = 0; k < fItems.size(); ++k) {
    const auto i = static_cast<std::int32_t>(k);
    const TFltTreeListRecord &r = fItems[k];
    SetDword(fsetv::FilterID + i, r.Item->StoredID);
    std::int64_t account = 0;
    if (auto *owner = dynamic_cast<TMsgFilterList *>(r.Item->Owner()))
      if (owner->User && owner->User != User) account = owner->User->UID();
    SetInt64(fsetv::OwnerAccount + i, account);
    SetInt(fsetv::Level + i, r.Level);
    SetInt(fsetv::Counter + i, r.Counter);
  }
}

int TMsgFilterList::Count() {
  EnsureTree();
  return static_cast<int>(fItems.size());
}

TMessageFilter *TMsgFilterList::GetFilter(int Idx) {
  EnsureTree();
  if (Idx < 0 || Idx >= static_cast<int>(fItems.size())) return nullptr;
  return fItems[static_cast<std::size_t>(Idx)].Item;
}

// An index out of range gives 0, the same answer as for a top-level entry.
std::int32_t TMsgFilterList::GetLevel(int Idx) {
  EnsureTree();
  if (Idx < 0 || Idx >= static_cast<int>(fItems.size())) return 0;
  return fItems[static_cast<std::size_t>(Idx)].Level;
}

int TMsgFilterList::IndexOf(const TMessageFilter *M) {
  EnsureTree();
  if (!M) return -1;
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Item == M) return static_cast<int>(i);
  return -1;
}

int TMsgFilterList::IndexOfFilter(const TMessageFilter *M) { return IndexOf(M); }

int TMsgFilterList::IndexOfFilterByUID(const std::u16string &UID) {
  EnsureTree();
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Item->GetUID() == UID) return static_cast<int>(i);
  return -1;
}

// Needs a built tree and a valid Idx, as neither is checked here. With levels 0, 1, 2, 1, 0, entry
// 1 ends at 3 and entry 0 at 4.
int TMsgFilterList::SubTreeEnd(int Idx) {
  const std::int32_t level = fItems[static_cast<std::size_t>(Idx)].Level;
  int j = Idx + 1;
  while (j < static_cast<int>(fItems.size()) && fItems[static_cast<std::size_t>(j)].Level > level) ++j;
  return j;
}

TFltTreeArray TMsgFilterList::GetSubTree(int Idx) {
  EnsureTree();
  if (Idx < 0 || Idx >= static_cast<int>(fItems.size())) return {};
  const int end = SubTreeEnd(Idx);
  TFltTreeArray a(fItems.begin() + Idx, fItems.begin() + end);
  const std::int32_t base = a.front().Level;
  // Levels 2, 3, 3 come out as 0, 1, 1, the form both subtree inserts expect.
  for (auto &r : a) r.Level -= base;
  return a;
}

int TMsgFilterList::AddFilter(TMessageFilter *M) {
  // A filter appears at most once here, so one already present keeps its place and its index is
  // returned.
  const int at = IndexOf(M);
  if (at >= 0) return at;
  fItems.push_back({M, 0, 0});
  M->SetOwner(this);
  Changed();
  return static_cast<int>(fItems.size()) - 1;
}

void TMsgFilterList::InsertFilter(int Idx, TMessageFilter *M) {
  if (IndexOf(M) >= 0) return;
  Idx = std::clamp(Idx, 0, static_cast<int>(fItems.size()));
  fItems.insert(fItems.begin() + Idx, {M, 0, 0});
  M->SetOwner(this);
  Changed();
}

void TMsgFilterList::AddSubTree(int Idx, TFltTreeArray A, bool MakeFirst) {
  EnsureTree();
  if (Idx < 0 || Idx >= static_cast<int>(fItems.size()) || A.empty()) return;
  // The root of A lands one level below entry Idx: under a parent at level 2, levels 0, 1 become
  // 3, 4.
  const std::int32_t raise = fItems[static_cast<std::size_t>(Idx)].Level + 1;
  for (auto &r : A) r.Level += raise;
  const int at = MakeFirst ? Idx + 1 : SubTreeEnd(Idx);
  fItems.insert(fItems.begin() + at, A.begin(), A.end());
  Changed();
}

void TMsgFilterList::AddSubFilter(TMessageFilter *AParent, TMessageFilter *M, bool MakeFirst) {
  int parent = IndexOf(AParent);
  if (parent < 0) {
    AddFilter(M);
    return;
  }
  TFltTreeArray sub;
  const int at = IndexOf(M);
  if (at >= 0) {
    sub = GetSubTree(at);
    DeleteFilterAt(at, true);
    // Taking the subtree out shifts later entries, so the parent's index is looked up again.
    parent = IndexOf(AParent);
  } else {
    sub.push_back({M, 0, 0});
    M->SetOwner(this);
  }
  AddSubTree(parent, std::move(sub), MakeFirst);
}

int TMsgFilterList::InsertSubTree(int Idx, TFltTreeArray A, bool After) {
  EnsureTree();
  const int n = static_cast<int>(fItems.size());
  if (n == 0) {
    fItems.insert(fItems.end(), A.begin(), A.end());
    Changed();
    return 0;
  }
  Idx = std::clamp(Idx, 0, n - 1);
  // The root of A becomes a sibling of entry Idx, unlike in AddSubTree, where it becomes a child.
  const std::int32_t raise = fItems[static_cast<std::size_t>(Idx)].Level;
  for (auto &r : A) r.Level += raise;
  const int at = After ? SubTreeEnd(Idx) : Idx;
  fItems.insert(fItems.begin() + at, A.begin(), A.end());
  Changed();
  return at;
}

int TMsgFilterList::DropOn(TMessageFilter *ASource, TMessageFilter *ADest) {
  if (ASource == ADest) return IndexOf(ASource);
  const int dest = IndexOf(ADest);
  if (dest < 0) return AddFilter(ASource);
  const int src = IndexOf(ASource);
  if (src < 0) {
    ASource->SetOwner(this);
    return InsertSubTree(dest, {{ASource, 0, 0}}, false);
  }
  const int end = SubTreeEnd(src);
  // A filter dropped on one of its own descendants stays where it is.
  if (dest > src && dest < end) return src;
  TFltTreeArray sub = GetSubTree(src);
  const int k = end - src;
  DeleteFilterAt(src, true);
  // Dragging up puts the source before the target, dragging down puts it after. For A, B, C, D on
  // one level, D on B gives A, D, B, C, and A on C gives B, C, A, D.
  if (dest < src) return InsertSubTree(dest, std::move(sub), false);
  // The k entries removed stood before the target, so its index falls by k.
  return InsertSubTree(dest - k, std::move(sub), true);
}

void TMsgFilterList::SetLevel(int Idx, std::int32_t V) {
  EnsureTree();
  if (Idx < 0 || Idx >= static_cast<int>(fItems.size())) return;
  const std::int32_t old = fItems[static_cast<std::size_t>(Idx)].Level;
  if (V < old) {
    if (Idx == 0) return;
    TFltTreeArray sub = GetSubTree(Idx);
    DeleteFilterAt(Idx, true);
    // Walks back to the nearest shallower entry, the parent, and reinserts the subtree after
    // everything under it. In levels 0, 1, 2, 2, raising entry 2 gives 0, 1, 2, 1: its former
    // sibling stays under the old parent.
    int j = Idx - 1;
    while (j > 0 && fItems[static_cast<std::size_t>(j)].Level >= old) --j;
    InsertSubTree(j, std::move(sub), true);
  } else if (V > old && Idx > 0 && V <= fItems[static_cast<std::size_t>(Idx - 1)].Level + 1) {
    // An entry may go at most one level deeper than the one before it, so no level is skipped; its
    // subtree shifts by the same amount.
    const std::int32_t diff = V - old;
    const int end = SubTreeEnd(Idx);
    for (int j = Idx; j < end; ++j) fItems[static_cast<std::size_t>(j)].Level += diff;
    Changed();
  }
}

void TMsgFilterList::DeleteFilterAt(int Idx, bool DeleteChildren) {
  EnsureTree();
  if (Idx < 0 || Idx >= static_cast<int>(fItems.size())) return;
  const int end = SubTreeEnd(Idx);
  if (DeleteChildren) {
    fItems.erase(fItems.begin() + Idx, fItems.begin() + end);
  } else {
    // The children move up one level and take the deleted entry's place: levels 0, 1, 2, 1 without
    // entry 0 become 0, 1, 0.
    for (int j = Idx + 1; j < end; ++j) --fItems[static_cast<std::size_t>(j)].Level;
    fItems.erase(fItems.begin() + Idx);
  }
  Changed();
}

// A filter not in the set gives index -1, which DeleteFilterAt ignores.
void TMsgFilterList::DeleteFilter(TMessageFilter *M, bool DeleteChildren) { DeleteFilterAt(IndexOf(M), DeleteChildren); }

bool TMsgFilterList::ProcessesFolder(TMailFolder *F) {
  EnsureTree();
  for (auto &r : fItems)
    if (r.Item->ProcessesFolder(F)) return true;
  return false;
}

TFilterMessageParts TMsgFilterList::MessagePartsRequired(TMailFolder *ASourceFolder) {
  EnsureTree();
  TFilterMessageParts parts;
  // Gathers the needs of all filters in the set; an empty set returns the default parts.
  for (auto &r : fItems) parts = parts | r.Item->MsgPartsRequired(ASourceFolder);
  return parts;
}

// ---- container operations

bool TMsgFilterList::LoadFromStream(TStream &S) {
  ResetTree();
  return TStoredDC::LoadFromStream(S);
}

void TMsgFilterList::SaveToStream(TStream &S) {
  // Must come first, since edits live only in the tree until they are written into the values.
  ArrangeItems();
  TStoredDC::SaveToStream(S);
}

void TMsgFilterList::Clear() {
  ResetTree();
  TStoredDC::Clear();
}

void TMsgFilterList::Assign(const TObject *O) {
  ResetTree();
  if (auto *src = dynamic_cast<const TMsgFilterList *>(O)) {
    auto *s = const_cast<TMsgFilterList *>(src);
    // Brings the source's values up to date before the base class copies them; this writes to the
    // source, hence the cast.
    s->ArrangeItems();
    User = s->User;
  }
  TStoredDC::Assign(O);
}
