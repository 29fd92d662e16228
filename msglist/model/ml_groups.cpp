#include "msglist/model/ml_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "config/workplace_settings.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "model/message_record.h"
#include "model/parsed_messages.h"
#include "msgformat/mail_text_helpers.h"
#include "msglist/model/ml_sorting.h"
#include "platform/utf.h"

namespace {

std::u16string WithoutReplyPrefix(const std::u16string &S) {
  std::size_t p = 0;
  while (p < S.size() && S[p] == u' ') ++p;
  return StripReplyPrefix(S.substr(p));
}

std::u16string AddressText(const std::u16string &Name, const std::u16string &Addr, TMsgListRootAddrOptions O) {
  if (O == mraoName) return Name;
  if (O == mraoAddr) return Addr;
  if (Name.empty()) return Addr;
  if (!Addr.empty() && Addr != Name) return Name + u" (" + Addr + u")";
  return Name;
}

// The rows of a thread forest from Tops down, parents before their children.
std::vector<TMsgThreadListItem *> PreOrder(const std::vector<TMsgListItem *> &Tops) {
  std::vector<TMsgThreadListItem *> out, stack;
  for (auto it = Tops.rbegin(); it != Tops.rend(); ++it)
    if (auto *t = dynamic_cast<TMsgThreadListItem *>(*it)) stack.push_back(t);
  while (!stack.empty()) {
    TMsgThreadListItem *t = stack.back();
    stack.pop_back();
    out.push_back(t);
    for (auto it = t->fItems.rbegin(); it != t->fItems.rend(); ++it)
      stack.push_back(static_cast<TMsgThreadListItem *>(*it));
  }
  return out;
}

// What threading reads of a record: its identifier, the one it answers and
// its References list (as IDView, RefView and RefListView read them).
constexpr std::int32_t kThreadTexts[3] = {7, 9, 32};

// The hash linking orders identifiers by: any well-spread one serves, and
// CRC-32C has the processor's instruction, eight bytes a step.
std::uint32_t IdentifierHash(std::string_view S) { return Crc32C(0, S.data(), S.size()); }

TDateTime OwnTime(TMsgThreadListItem *T, int Slot) { return T->TMsgListItem::GetTime(Slot); }

// Fills the missing totals and newest times of the rows of the threads of Tops, children first.
void ComputeThreadCaches(const std::vector<TMsgListItem *> &Tops) {
  std::vector<TMsgThreadListItem *> order = PreOrder(Tops);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TMsgThreadListItem *t = *it;
    if (t->fSubTotal < 0 || t->fSubUnread < 0) {
      std::int32_t total = 0, unread = 0;
      for (TMsgListItem *c : t->fItems) {
        auto *ct = static_cast<TMsgThreadListItem *>(c);
        total += ct->fSubTotal + 1;
        unread += ct->fSubUnread + (ct->IsUnread() ? 1 : 0);
      }
      t->fSubTotal = total;
      t->fSubUnread = unread;
    }
    for (int s = 0; s < 3; ++s) {
      if (t->fLastDates[s] >= 0.1) continue;
      TDateTime best = OwnTime(t, s);
      for (TMsgListItem *c : t->fItems) best = std::max(best, static_cast<TMsgThreadListItem *>(c)->fLastDates[s]);
      t->fLastDates[s] = best;
    }
  }
}

}  // namespace

// ---- string groups

void TMsgListStringGroup::AddItem(TMsgListItem *AItem) {
  AItem->SetParent(this);
  fItems.push_back(AItem);
}

TMsgListItem *TMsgListStringGroup::GetItem(std::int32_t Index) {
  if (Index < 0 || Index >= static_cast<std::int32_t>(fItems.size())) return nullptr;
  return fItems[static_cast<std::size_t>(Index)];
}

void TMsgListStringGroup::AddSelected(TXTVNodes &Nodes, std::int32_t, bool, std::vector<TMailMessage *> &L,
                                      bool &DuplicatesPossible) {
  for (TMsgListItem *m : fItems) m->AddSelected(Nodes, m->Node, true, L, DuplicatesPossible);
  DuplicatesPossible = true;
}

void TMsgListStringGroup::CalcTotals() {
  // The group's own message counts once, through GetUnreadCount.
  fSubTotal = static_cast<std::int32_t>(fItems.size());
  std::int32_t unread = 0;
  for (TMsgListItem *m : fItems)
    if (m->IsUnread()) ++unread;
  fSubUnread = unread;
}

std::int32_t TMsgListStringGroup::GetTotalCount() {
  return static_cast<std::int32_t>(fItems.size()) + (GetMessage() ? 1 : 0);
}

std::u16string TMsgListStringGroup::DNameW() {
  if (Parent) return u"<" + Parent->DNameW() + u"\\" + fText;
  return u"<" + fText;
}

std::string TMsgListStringGroup::DName() { return Utf16ToUtf8(UpperCaseW(DNameW())); }

std::u16string TMsgListStringGroup::GetWStr(std::int32_t Index) {
  if (GetMessage() || Index == 10 || Index == 11) return TMsgListGroupItem::GetWStr(Index);
  return fText;
}

TDateTime TMsgListStringGroup::GetTime(std::int32_t AIndex) {
  if (fLastDate >= 0.1) return fLastDate;
  TDateTime best = 0;
  for (TMsgListItem *m : fItems) best = std::max(best, m->GetTime(AIndex));
  fLastDate = best >= 0.1 ? best : MsgListNow();
  return fLastDate;
}

void TMsgListStringGroup::GroupItemRemoved(IMsgListView *AView, TMsgListItem *AItem) {
  RemoveGroupMember(this, fItems, AView, fNodesOf, AItem);
}

TMsgListStringMsgGroup::~TMsgListStringMsgGroup() {
  if (fMessage) fMessage->DecUse();
}

TMailMessage *TMsgListStringMsgGroup::GetMessage() {
  if (!fMessage && !fItems.empty() && !fSearchPerformed) {
    fSearchPerformed = true;
    FindRootMessage(WorkplaceSettings().OldestStartsThread ? 2 : 1, 0);
  }
  return fMessage;
}

void TMsgListStringMsgGroup::FindRootMessage(int AMode, std::int32_t ASortTime) {
  if (fItems.empty()) return;
  std::size_t pick = 0;
  TDateTime t = fItems[0]->GetTime(ASortTime);
  for (std::size_t i = 1; i < fItems.size() && (AMode == 1 || AMode == 2); ++i) {
    const TDateTime ti = fItems[i]->GetTime(ASortTime);
    if ((AMode == 1 && ti > t) || (AMode == 2 && ti < t)) {
      pick = i;
      t = ti;
    }
  }
  fMsgItem = fItems[pick];
  fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(pick));
  fMessage = fMsgItem->GetMessage();
  if (fMessage) fMessage->IncUse();
}

TDateTime TMsgListStringMsgGroup::GetTime(std::int32_t AIndex) {
  if (fLastDate >= 0.1) return fLastDate;
  TDateTime best = fMsgItem ? fMsgItem->GetTime(AIndex) : 0;
  for (TMsgListItem *m : fItems) best = std::max(best, m->GetTime(AIndex));
  fLastDate = best >= 0.1 ? best : MsgListNow();
  return fLastDate;
}

void TMsgListStringMsgGroup::NodeAssigned() {
  if (fMsgItem) fMsgItem->Node = Node;
}

bool TMsgListStringMsgGroup::WillAddGroup(TXTVNodes &Nodes, std::int32_t ANode) {
  return !fItems.empty() && !Nodes.GetExpanded(ANode);
}

void TMsgListStringMsgGroup::AddSelected(TXTVNodes &Nodes, std::int32_t ANode, bool Forced,
                                         std::vector<TMailMessage *> &L, bool &DuplicatesPossible) {
  if (TMailMessage *M = GetMessage()) L.push_back(M);
  if (!fItems.empty() && (Forced || !Nodes.GetExpanded(ANode)))
    for (TMsgListItem *m : fItems) m->AddSelected(Nodes, m->Node, true, L, DuplicatesPossible);
}

std::u16string SubjectGroupText(TMailMessage *M) { return WithoutReplyPrefix(M->SubjW()); }
std::u16string SenderGroupText(TMailMessage *M, TMsgListRootAddrOptions Options) {
  return AddressText(Options == mraoAddr ? std::u16string() : M->FromName(),
                     Options == mraoName ? std::u16string() : M->FromAddrW(), Options);
}
std::u16string RecipientGroupText(TMailMessage *M, TMsgListRootAddrOptions Options) {
  return AddressText(Options == mraoAddr ? std::u16string() : M->ToNameW(),
                     Options == mraoName ? std::u16string() : M->ToAddrW(), Options);
}

// ---- string roots

TMsgListStringRoot::TMsgListStringRoot(IMsgListRootHost *ANodes) : TMsgListRoot(ANodes) { SetupGrouping(); }

TMsgListStringRoot::~TMsgListStringRoot() { Clear(); }

TMsgListItem *TMsgListStringRoot::GetItem(std::int32_t Index) {
  if (Index < 0 || Index >= static_cast<std::int32_t>(fItems.size())) return nullptr;
  return fItems[static_cast<std::size_t>(Index)];
}

void TMsgListStringRoot::ChooseExtractor(TMLStringGroupBy By) {
  fGroupBy = By;
  switch (By) {
    case mgbFrom: fAddrOptions = mraoFull; break;
    case mgbTo: fAddrOptions = mraoFull; break;
    case mgbFromName:
    case mgbToName: fAddrOptions = mraoName; break;
    case mgbFromAddr:
    case mgbToAddr: fAddrOptions = mraoAddr; break;
    default: break;
  }
  switch (By) {
    case mgbFrom:
    case mgbFromName:
    case mgbFromAddr: fGetStr = [this](TMailMessage *M) { return SenderGroupText(M, fAddrOptions); }; break;
    case mgbTo:
    case mgbToName:
    case mgbToAddr: fGetStr = [this](TMailMessage *M) { return RecipientGroupText(M, fAddrOptions); }; break;
    default: fGetStr = SubjectGroupText; break;
  }
}

void TMsgListStringRoot::SetGroupBy(TMLStringGroupBy V) {
  if (V == fGroupBy) return;
  ChooseExtractor(V);
  FillItems(true, false);
}

void TMsgListStringRoot::SetOnExtractString(TMLGetGStringEvent V) {
  if (!V) return;
  fGroupBy = mgbCustom;
  fGetStr = std::move(V);
}

TMsgListStringGroup *TMsgListStringRoot::NewGroup(const std::u16string &Text) {
  std::unique_ptr<TMsgListStringGroup> g;
  if (WorkplaceSettings().MsgsAsGroups) g = std::make_unique<TMsgListStringMsgGroup>(Text);
  else g = std::make_unique<TMsgListStringGroup>(Text);
  g->fNodesOf = fNodes ? &fNodes->Nodes() : nullptr;
  fOwned.push_back(std::move(g));
  return fOwned.back().get();
}

void TMsgListStringRoot::ClearGroups() {
  fItems.clear();
  fGroups.clear();
  fOwned.clear();
}

void TMsgListStringRoot::FreeData() {
  ClearGroups();
  TMsgListRoot::FreeData();
}

void TMsgListStringRoot::NotifyNodesAssigned() {
  for (auto &g : fOwned) g->NodeAssigned();
}

void TMsgListStringRoot::RebuildGroupIndex() {
  fGroups.clear();
  for (TMsgListStringGroup *g : fItems) fGroups[Crc32OfTextCI(g->DNameW())].push_back(g);
}

void TMsgListStringRoot::SortGroups() {
  if (fItems.size() < 2) return;
  const std::int32_t first = fSorting.empty() ? 0 : fSorting[0];
  const std::int32_t a = std::abs(first);
  if (a == 5 || a == 6 || a == 21) {
    const std::int32_t idx = a == 5 ? 11 : (a == 6 ? 10 : 12);
    std::vector<std::pair<TDateTime, TMsgListStringGroup *>> v;
    for (TMsgListStringGroup *g : fItems) v.emplace_back(g->GetTime(idx), g);
    std::stable_sort(v.begin(), v.end(), [first](const auto &x, const auto &y) {
      return first < 0 ? x.first < y.first : x.first > y.first;
    });
    for (std::size_t i = 0; i < v.size(); ++i) fItems[i] = v[i].second;
    return;
  }
  std::vector<std::pair<std::string, TMsgListStringGroup *>> v;
  for (TMsgListStringGroup *g : fItems) v.emplace_back(CompareTextSortKeyW(g->fText), g);
  std::stable_sort(v.begin(), v.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
  for (std::size_t i = 0; i < v.size(); ++i) fItems[i] = v[i].second;
}

void TMsgListStringRoot::DoFillItems() {
  ClearGroups();
  const TXTIntegerArray index = GetSortIndex();
  // Texts equal but for case share a group: the exact text finds it at once,
  // another spelling through its hash and collation key.
  std::unordered_map<std::u16string, TMsgListStringGroup *> byText;
  std::map<std::pair<std::uint32_t, std::string>, TMsgListStringGroup *> byKey;
  for (std::size_t k = 0; k < index.size(); ++k) {
    // In display order the rows and records lie in no order in memory: ask
    // for a row well ahead, its record a little later and the record's
    // texts once it is at hand.
    if (k + 24 < index.size()) __builtin_prefetch(GetIdxItem(index[k + 24]));
    if (k + 16 < index.size())
      if (TMsgListItem *ahead = GetIdxItem(index[k + 16])) {
        if (TMailMessage *M = ahead->GetMessage()) M->PrefetchRecord();
      }
    if (k + 8 < index.size())
      if (TMsgListItem *ahead = GetIdxItem(index[k + 8])) {
        if (TMailMessage *M = ahead->GetMessage()) M->PrefetchTexts();
      }
    TMsgListItem *row = GetIdxItem(index[k]);
    TMailMessage *M = row ? row->GetMessage() : nullptr;
    if (!M) continue;
    const std::u16string T = fGetStr ? fGetStr(M) : std::u16string();
    TMsgListStringGroup *&g = byText[T];
    if (!g) {
      TMsgListStringGroup *&k = byKey[{Crc32OfTextCI(T), CompareTextSortKeyW(T)}];
      if (!k) {
        k = NewGroup(T);
        fItems.push_back(k);
      }
      g = k;
    }
    g->AddItem(row);
  }
  SortGroups();
  if (fItems.empty()) return;
  if (fDateGroups) {
    FillDates();
    const std::int32_t first = fSorting.empty() ? 0 : std::abs(fSorting[0]);
    const std::int32_t dateIdx = first == 5 ? 11 : (first == 21 ? 12 : 10);
    const std::vector<TMsgListStringGroup *> groups = fItems;
    std::vector<TMsgListStringGroup *> kept;
    std::vector<TMsgListStringGroup *> made;
    for (TMsgListStringGroup *g : groups) {
      std::vector<TMsgListStringGroup *> perDate(fDates.size(), nullptr);
      std::vector<TMsgListItem *> stay;
      for (TMsgListItem *m : g->fItems) {
        bool moved = false;
        for (std::size_t d = 0; d + 1 < fDates.size(); ++d) {
          if (!fDates[d]->IsValidDate(m->GetTime(dateIdx))) continue;
          if (!perDate[d]) {
            perDate[d] = NewGroup(g->fText);
            fDates[d]->AddItem(perDate[d]);
            made.push_back(perDate[d]);
          }
          perDate[d]->AddItem(m);
          moved = true;
          break;
        }
        if (!moved) stay.push_back(m);
      }
      g->fItems = stay;
      if (!stay.empty()) {
        fDates.back()->AddItem(g);
        kept.push_back(g);
      }
    }
    fItems = kept;
    fItems.insert(fItems.end(), made.begin(), made.end());
    RebuildGroupIndex();
    AddDateGroupNodes();
  } else {
    RebuildGroupIndex();
    AddNodes(0, fNodes->Nodes());
  }
  ExpandAllIfAsked();
  NotifyNodesAssigned();
}

std::int32_t TMsgListStringRoot::DNameGetNode(const std::string &AName) {
  if (AName.empty() || AName[0] != '<') return TMsgListRoot::DNameGetNode(AName);
  const std::u16string name = Utf8ToUtf16(AName);
  auto it = fGroups.find(Crc32OfTextCI(name));
  if (it == fGroups.end()) return 0;
  for (TMsgListStringGroup *g : it->second)
    if (CompareTextW(g->DNameW(), name) == 0) return g->Node;
  return 0;
}

void TMsgListStringRoot::InvalidateTotals() {
  if (fDateGroups) {
    TMsgListRoot::InvalidateTotals();
    return;
  }
  for (TMsgListStringGroup *g : fItems) g->InvalidateTotals();
}

void TMsgListStringRoot::GroupItemRemoved(IMsgListView *, TMsgListItem *AItem) {
  auto it = std::find(fItems.begin(), fItems.end(), AItem);
  if (it != fItems.end()) fItems.erase(it);
}

// ---- thread rows

TMsgThreadListItem::TMsgThreadListItem(TMailMessage *AMsg) : fMessage(AMsg) {
  if (fMessage) fMessage->IncUse();
}

TMsgThreadListItem::~TMsgThreadListItem() {
  if (fMessage) fMessage->DecUse();
}

TMsgListItem *TMsgThreadListItem::GetItem(std::int32_t Index) {
  if (Index < 0 || Index >= static_cast<std::int32_t>(fItems.size())) return nullptr;
  return fItems[static_cast<std::size_t>(Index)];
}

void TMsgThreadListItem::AddItem(TMsgListItem *AItem) {
  AItem->SetParent(this);
  fItems.push_back(AItem);
}

void TMsgThreadListItem::CalcTotals() { ComputeThreadCaches({this}); }

void TMsgThreadListItem::InvalidateTotals() {
  if (fSubTotal < 0 && fSubUnread < 0) return;
  for (TMsgThreadListItem *t : PreOrder({this})) t->fSubTotal = t->fSubUnread = -1;
}

TDateTime TMsgThreadListItem::GetTime(std::int32_t AIndex) {
  if (AIndex < 10 || AIndex > 12) return TMsgListItem::GetTime(AIndex);
  const int s = AIndex - 10;
  if (fLastDates[s] < 0.1) ComputeThreadCaches({this});
  return fLastDates[s];
}

void TMsgThreadListItem::SortItems(const TXTIntegerArray &) {
  for (TMsgThreadListItem *t : PreOrder({this}))
    if (t->fItems.size() > 1)
      std::sort(t->fItems.begin(), t->fItems.end(),
                [](TMsgListItem *a, TMsgListItem *b) { return CompareItemsByKeys(a, b) < 0; });
}

bool TMsgThreadListItem::WillAddGroup(TXTVNodes &Nodes, std::int32_t ANode) {
  return !fItems.empty() && !Nodes.GetExpanded(ANode);
}

void TMsgThreadListItem::AddSelected(TXTVNodes &Nodes, std::int32_t ANode, bool Forced, std::vector<TMailMessage *> &L,
                                     bool &) {
  if (fMessage) L.push_back(fMessage);
  if (fItems.empty() || !(Forced || !Nodes.GetExpanded(ANode))) return;
  std::vector<TMsgThreadListItem *> below = PreOrder({this});
  for (std::size_t i = 1; i < below.size(); ++i)
    if (below[i]->fMessage) L.push_back(below[i]->fMessage);
}

void TMsgThreadListItem::GroupItemRemoved(IMsgListView *, TMsgListItem *AItem) {
  auto it = std::find(fItems.begin(), fItems.end(), AItem);
  if (it != fItems.end()) fItems.erase(it);
  InvalidateTotals();
}

// ---- thread roots

TMsgListThreadRoot::~TMsgListThreadRoot() { Clear(); }

TMsgListItem *TMsgListThreadRoot::CreateMessageItem(TMailMessage *Msg) { return new TMsgThreadListItem(Msg); }

TMsgListItem *TMsgListThreadRoot::GetItem(std::int32_t Index) {
  if (Index < 0 || Index >= static_cast<std::int32_t>(fItems.size())) return nullptr;
  return fItems[static_cast<std::size_t>(Index)];
}

void TMsgListThreadRoot::GroupItemRemoved(IMsgListView *, TMsgListItem *AItem) {
  auto it = std::find(fItems.begin(), fItems.end(), AItem);
  if (it != fItems.end()) fItems.erase(it);
}

void TMsgListThreadRoot::InvalidateTotals() {
  if (fDateGroups) {
    TMsgListRoot::InvalidateTotals();
    return;
  }
  try {
    for (TMsgListItem *t : fItems) t->InvalidateTotals();
  } catch (...) {
  }
}

void TMsgListThreadRoot::AddNodes(std::int32_t AParent, TXTVNodes &ANodes) {
  // As TMsgListItem::AddNodes, depth first through an explicit stack, reading
  // the children straight from the rows: every row below the root is a
  // thread row, never a full row.
  ANodes.BeginUpdate();
  struct TEndUpdate {
    TXTVNodes &Nodes;
    ~TEndUpdate() { Nodes.EndUpdate(); }
  } endUpdate{ANodes};
  std::vector<std::pair<const std::vector<TMsgListItem *> *, std::int32_t>> pending{{&fItems, AParent}};
  std::vector<TMsgThreadListItem *> added;
  while (!pending.empty()) {
    const std::vector<TMsgListItem *> &items = *pending.back().first;
    const std::int32_t parent = pending.back().second;
    pending.pop_back();
    const auto n = static_cast<std::int32_t>(items.size());
    if (n <= 0) continue;
    added.clear();
    ANodes.AddNodes(parent, n, [&](TObject *, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &) {
      // Sorted rows lie in no order in memory: ask for one a few places ahead.
      if (Index + 8 < n) __builtin_prefetch(items[static_cast<std::size_t>(Index + 8)]);
      auto *child = static_cast<TMsgThreadListItem *>(items[static_cast<std::size_t>(Index)]);
      Data = child;
      child->Node = Node;
      added.push_back(child);
    });
    for (auto it = added.rbegin(); it != added.rend(); ++it)
      if (!(*it)->fItems.empty()) pending.emplace_back(&(*it)->fItems, (*it)->Node);
  }
}

void TMsgListThreadRoot::FreeData() {
  fItems.clear();
  TMsgListRoot::FreeData();
}

void TMsgListThreadRoot::DoFillItems() {
  fItems.clear();
  const std::size_t n = static_cast<std::size_t>(MessageCount());
  // What threading reads of the records, in one pass in table order (the
  // order the records lie in memory): each identifier and the one it answers
  // are copied into one buffer, so that linking, which goes in hash order,
  // compares texts at hand; the References lists are read from the records
  // only where the answered identifier finds no parent.
  // The answered identifier follows the row's own in the buffer.
  struct TRead {
    std::size_t IdAt;
    std::uint32_t IdLen, RefLen, RefHash;
    bool HasMessage, HasRefList;
  };
  std::vector<TRead> read(n);
  std::vector<std::uint32_t> idHash(n);
  std::string texts;
  texts.reserve(n * 48);
  // Under the subject alone (the usual order) the walk numbers each row's
  // subject too, while its record is at hand.
  if (n > 0) PrepareItemSortKeys(fSorting, NewThreadSorting);
  const bool bySubject = n > 0 && PreparedKeysAreSubject();
  TDistinctTexts subjects;
  std::vector<std::uint32_t> subjectOf(bySubject ? n : 0, kNoSubject);
  for (std::size_t i = 0; i < n; ++i) {
    // The records and their texts lie apart from each other: ask for a
    // record some rows ahead and for its texts once it is at hand.
    if (i + 16 < n)
      if (TMailMessage *ahead = static_cast<TMsgThreadListItem *>(fOrder[i + 16].second)->fMessage) ahead->PrefetchRecord();
    if (i + 8 < n)
      if (TMailMessage *ahead = static_cast<TMsgThreadListItem *>(fOrder[i + 8].second)->fMessage) ahead->PrefetchTexts();
    if (bySubject && i + 4 < n)
      if (TMailMessage *ahead = static_cast<TMsgThreadListItem *>(fOrder[i + 4].second)->fMessage)
        ahead->PrefetchCutResSubj(2);
    auto *t = static_cast<TMsgThreadListItem *>(fOrder[i].second);
    t->Parent = nullptr;
    t->fItems.clear();
    TRead &r = read[i];
    r = {};
    idHash[i] = 0xFFFFFFFFu;
    TMailMessage *M = t->fMessage;
    if (!M) continue;
    r.HasMessage = true;
    // The three texts from one walk through the record's entries.
    std::string_view thread[3];
    M->ItemViews(kThreadTexts, thread, 3);
    const std::string_view id = thread[0], ref = thread[1];
    r.IdAt = texts.size();
    r.IdLen = static_cast<std::uint32_t>(id.size());
    texts.append(id);
    r.RefLen = static_cast<std::uint32_t>(ref.size());
    texts.append(ref);
    r.HasRefList = !thread[2].empty();
    if (!id.empty()) idHash[i] = IdentifierHash(id);
    if (!ref.empty()) r.RefHash = IdentifierHash(ref);
    if (bySubject) subjectOf[i] = subjects.Id(M->CutResSubjView());
  }
  const std::string_view textView(texts);
  // The rows by the hash of their identifier, equal hashes in table order
  // (a stable radix sort); from[h >> 16] is where hashes with those high
  // bits begin.
  std::vector<std::uint32_t> order(n), spare(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  for (int shift = 0; shift < 32; shift += 16) {
    std::vector<std::uint32_t> at(65537, 0);
    for (std::size_t i = 0; i < n; ++i) ++at[((idHash[order[i]] >> shift) & 0xFFFF) + 1];
    for (std::size_t b = 1; b < at.size(); ++b) at[b] += at[b - 1];
    for (std::size_t i = 0; i < n; ++i) spare[at[(idHash[order[i]] >> shift) & 0xFFFF]++] = order[i];
    order.swap(spare);
  }
  std::vector<TMsgThreadListItem *> rows(n);
  std::vector<std::uint32_t> hashes(n);
  std::vector<std::uint32_t> from(65537, static_cast<std::uint32_t>(n));
  for (std::size_t k = n; k-- > 0;) {
    rows[k] = static_cast<TMsgThreadListItem *>(fOrder[order[k]].second);
    hashes[k] = idHash[order[k]];
    from[hashes[k] >> 16] = static_cast<std::uint32_t>(k);
  }
  for (std::size_t b = 65536; b-- > 0;) from[b] = std::min(from[b], from[b + 1]);
  // From here on all goes in hash order: what was read, in that order too,
  // so that linking touches the rows only where it links them.
  {
    std::vector<TRead> byHash(n);
    for (std::size_t k = 0; k < n; ++k) byHash[k] = read[order[k]];
    read.swap(byHash);
  }
  auto idOf = [&](std::size_t k) { return textView.substr(read[k].IdAt, read[k].IdLen); };
  std::vector<char> linked(n, 0);
  // top[i] leads, through path halving, to the top row of i's tree: a
  // candidate parent lies below R exactly when its top row is R.
  std::vector<std::uint32_t> top(n);
  for (std::size_t i = 0; i < n; ++i) top[i] = static_cast<std::uint32_t>(i);
  auto findTop = [&top](std::uint32_t i) {
    while (top[i] != i) {
      top[i] = top[top[i]];
      i = top[i];
    }
    return i;
  };
  std::vector<std::string> refs;
  for (std::size_t r = 0; r < n; ++r) {
    if (!read[r].HasMessage) continue;
    // The first row in table order with the identifier that closes no cycle takes R.
    auto tryId = [&](std::string_view id, std::uint32_t h) {
      if (id.empty()) return false;
      std::size_t p = from[h >> 16];
      while (p < n && hashes[p] < h) ++p;
      for (; p < n && hashes[p] == h; ++p) {
        if (p == r || idOf(p) != id || findTop(static_cast<std::uint32_t>(p)) == r) continue;
        rows[p]->AddItem(rows[r]);
        top[r] = static_cast<std::uint32_t>(p);
        linked[r] = 1;
        return true;
      }
      return false;
    };
    const TRead &own = read[r];
    if (tryId(textView.substr(own.IdAt + own.IdLen, own.RefLen), own.RefHash)) continue;
    if (!own.HasRefList) continue;
    refs.clear();
    UnpackMemoText(rows[r]->fMessage->RefList(), &refs);
    for (auto it = refs.rbegin(); it != refs.rend(); ++it)
      if (tryId(*it, IdentifierHash(*it))) break;
  }
  for (std::size_t k = 0; k < n; ++k)
    if (!linked[k]) fItems.push_back(rows[k]);
  if (fItems.empty()) return;
  JoinThreads();
  PrepareItemSortKeys(fSorting, NewThreadSorting);
  {
    // Totals and newest times first when the keys ask for them, then one key per row.
    for (std::int32_t k : PreparedItemSortKeys())
      if (const std::int32_t a = std::abs(k); a == 10 || a == 11 || a == 23 || a == 24) {
        ComputeThreadCaches(fItems);
        break;
      }
    // Every row's key depends on the row alone: they are made in table order,
    // the order the records lie in memory. Only rows that are compared get
    // one: the top rows and replies with a sibling (most replies are the only
    // one to their message).
    std::vector<TMsgListItem *> all(n), keyed;
    std::vector<std::uint32_t> keyedSubjects;
    keyed.reserve(n);
    if (bySubject) keyedSubjects.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      TMsgListItem *row = all[i] = fOrder[i].second;
      TMsgListItem *parent = static_cast<TMsgThreadListItem *>(row)->Parent;
      if (!parent || static_cast<TMsgThreadListItem *>(parent)->fItems.size() > 1) {
        keyed.push_back(row);
        if (bySubject) keyedSubjects.push_back(subjectOf[i]);
      }
    }
    // All keys in one buffer: the rows' views into it live until the sort ends.
    std::string arena;
    std::vector<std::size_t> ends;
    if (bySubject) AppendSubjectKeys(std::move(subjects), keyedSubjects, arena, ends);
    else AppendItemSortKeys(keyed, arena, ends);
    for (std::size_t i = 0, at = 0; i < keyed.size(); at = ends[i], ++i)
      static_cast<TMsgThreadListItem *>(keyed[i])->fSortKey = std::string_view(arena).substr(at, ends[i] - at);
    auto byKey = [](TMsgListItem *a, TMsgListItem *b) {
      return static_cast<TMsgThreadListItem *>(a)->fSortKey < static_cast<TMsgThreadListItem *>(b)->fSortKey;
    };
    {
      std::vector<std::string_view> topKeys;
      topKeys.reserve(fItems.size());
      for (TMsgListItem *t : fItems) topKeys.push_back(static_cast<TMsgThreadListItem *>(t)->fSortKey);
      const TXTIntegerArray order = OrderByKeys(topKeys);
      std::vector<TMsgListItem *> sorted;
      sorted.reserve(fItems.size());
      for (std::int32_t i : order) sorted.push_back(fItems[static_cast<std::size_t>(i)]);
      fItems.swap(sorted);
    }
    // Most rows have few replies: those sort in place, without the buffer
    // of a stable sort.
    for (TMsgListItem *row : all) {
      std::vector<TMsgListItem *> &c = static_cast<TMsgThreadListItem *>(row)->fItems;
      if (c.size() > 16) {
        std::stable_sort(c.begin(), c.end(), byKey);
        continue;
      }
      for (std::size_t i = 1; i < c.size(); ++i)
        for (std::size_t j = i; j > 0 && byKey(c[j], c[j - 1]); --j) std::swap(c[j], c[j - 1]);
    }
    for (TMsgListItem *row : all) static_cast<TMsgThreadListItem *>(row)->fSortKey = {};
  }
  if (fDateGroups) {
    FillDates();
    const std::int32_t idx = fSortDateType + (NewThreadSorting ? 10 : 0);
    for (TMsgListItem *t : fItems)
      if (TMsgListDateItem *d = DateGroupOf(t->GetTime(idx))) d->AddItem(t);
    AddDateGroupNodes();
  } else {
    AddNodes(0, fNodes->Nodes());
  }
  ExpandAllIfAsked();
}

void TMsgListSubjThreadRoot::JoinThreads() {
  // The top rows by their subject without reply prefixes; only replies (a
  // prefix at the very first character) look for an earlier thread: the
  // earliest row of their subject other than themselves, when strictly
  // earlier. Rows that joined are candidates no more.
  struct TEntry {
    std::uint32_t Group;
    TDateTime Time;
    std::uint32_t Order;  // position in fItems
  };
  const std::size_t n = fItems.size();
  std::vector<char> isReply(n, 0);
  bool any = false;
  TDistinctTexts groupOf;
  std::vector<TEntry> entries(n);
  // Reply prefixes begin with "Re" or "Aw" in either case: a subject that
  // begins otherwise has none, and its group is the subject itself from its
  // first non-blank on, read in place.
  auto mayBeReplyWord = [](char16_t C) { return C == u'R' || C == u'r' || C == u'A' || C == u'a'; };
  std::u16string subject;
  for (std::size_t i = 0; i < n; ++i) {
    // The records lie apart from each other: ask for one a few rows ahead.
    if (i + 8 < n) __builtin_prefetch(static_cast<TMsgThreadListItem *>(fItems[i + 8])->fMessage);
    subject = fItems[i]->GetWStr(4);
    int count = 0, pos = 0;
    if (subject.size() >= 3 && mayBeReplyWord(subject[0]) && ParseReplyPrefix(subject, count, pos))
      isReply[i] = any = true;
    std::size_t p = 0;
    while (p < subject.size() && subject[p] == u' ') ++p;
    const std::uint32_t group = p < subject.size() && mayBeReplyWord(subject[p])
                                    ? groupOf.Id(WithoutReplyPrefix(subject))
                                    : groupOf.Id(std::u16string_view(subject).substr(p));
    entries[i] = {group, fItems[i]->GetTime(fSortDateType), static_cast<std::uint32_t>(i)};
  }
  if (!any) return;
  // Each group's rows by time, then list order; first[g] the start of group g.
  std::vector<std::uint32_t> byTime(n);
  for (std::size_t i = 0; i < n; ++i) byTime[i] = static_cast<std::uint32_t>(i);
  std::sort(byTime.begin(), byTime.end(), [&](std::uint32_t a, std::uint32_t b) {
    const TEntry &x = entries[a], &y = entries[b];
    if (x.Group != y.Group) return x.Group < y.Group;
    if (x.Time != y.Time) return x.Time < y.Time;
    return x.Order < y.Order;
  });
  std::vector<std::size_t> first(groupOf.Count() + 1, n);
  for (std::size_t k = n; k-- > 0;) first[entries[byTime[k]].Group] = k;
  std::vector<char> joined(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!isReply[i]) continue;
    const std::uint32_t g = entries[i].Group;
    std::size_t &f = first[g];
    while (f < n && entries[byTime[f]].Group == g && joined[byTime[f]]) ++f;
    std::size_t c = f;
    while (c < n && entries[byTime[c]].Group == g && (joined[byTime[c]] || byTime[c] == i)) ++c;
    if (c >= n || entries[byTime[c]].Group != g || !(entries[byTime[c]].Time < entries[i].Time)) continue;
    fItems[byTime[c]]->AddItem(fItems[i]);
    joined[i] = 1;
  }
  std::vector<TMsgListItem *> left;
  left.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (!joined[i]) left.push_back(fItems[i]);
  fItems = std::move(left);
}
