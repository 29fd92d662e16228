/*
 * Builds and searches a tree of mailbox names. AddListedFolder decodes one response and passes the
 * name to THierarchyRootList::AddItem, which picks or makes the root item for its delimiter. From
 * there GetSubItem takes one component per level, looks it up with Child and, when creating,
 * inserts it with AddChild; the blank root takes the whole name at once. Requests for new nodes
 * climb the fParent links, so the class of the top object decides the node type. Parents own their
 * children through fItems, while fParent is a plain back pointer.
 */
#include "imap/imap_hierarchy.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "imap/imap_responses.h"
#include "msgformat/imap_utf7.h"
#include "platform/utf.h"

namespace {

// Takes the first non-empty component off ARest: leading and doubled
// delimiters are skipped, and a delimiter that ends the text stays part of
// the last component.
std::u16string TakeComponent(std::u16string &ARest, const std::u16string &D) {
  // With "/" as D, "//A//B" first gives "A" and leaves "/B"; the next call drops that "/" and
  // gives "B". "B/" comes back whole, and a text of delimiters alone gives an empty component,
  // which callers treat as no name.
  std::u16string comp;
  // An empty delimiter would be found at position 0 and erase nothing, so the loop below would
  // never end.
  if (D.empty()) {
    comp.swap(ARest);
    return comp;
  }
  while (comp.empty() && !ARest.empty()) {
    const std::size_t pos = ARest.find(D);
    if (pos == 0) {
      ARest.erase(0, D.size());
      continue;
    }
    if (pos == std::u16string::npos || pos + D.size() == ARest.size()) {
      comp.swap(ARest);
      ARest.clear();
    } else {
      comp = ARest.substr(0, pos);
      ARest.erase(0, pos + D.size());
    }
  }
  return comp;
}

}  // namespace

// ---- THierarchyItem

std::unique_ptr<THierarchyItem> THierarchyItem::CreateBasicItem(THierarchyItem *AParent, const std::string &ASeparator,
                                                                const std::u16string &AName) {
  // AParent is passed up unchanged: the top chooses the type, but the new node is still linked to
  // the item that asked for it.
  if (fParent) return fParent->CreateBasicItem(AParent, ASeparator, AName);
  return std::make_unique<THierarchySingleItem>(AParent, AName, ASeparator);
}

void THierarchyItem::Invalidate() {
  if (fParent) fParent->Invalidate();
}

void THierarchyItem::SortChildItem(THierarchyItem *AItem) {
  if (fParent) fParent->SortChildItem(AItem);
}

void THierarchyItem::SortBranch(bool Recursive) {
  SortChildItem(this);
  if (!Recursive) return;
  for (int i = 0; i < Count(); ++i)
    if (THierarchyItem *C = GetIdxItem(i)) C->SortBranch(true);
}

void THierarchyItem::DeleteItem(THierarchyItem *AItem) {
  // Does nothing when this is itself the parent, since this level holds no list; the list class
  // overrides it to do the removal.
  if (AItem && AItem->fParent && AItem->fParent != this) AItem->fParent->DeleteItem(AItem);
}

void THierarchyItem::DecUse() {
  // fetch_sub returns the old count, so when several threads let go at once exactly one of them
  // sees 0 and deletes. The object must then be on the heap and have no other owner.
  const std::int32_t n = fRefCount.fetch_sub(1) - 1;
  if (n == 0) {
    delete this;
    return;
  }
  if (n < 0) throw Exception(u"THierarchyItem.DecUse - negative reference counter");
}

void THierarchyItem::Free(THierarchyItem *AItem) {
  if (!AItem) return;
  if (AItem->fRefCount.load() != 0) throw EHItemError(u"A THierarchyItem was destroyed before its release");
  delete AItem;
}

// Returns the number of direct children visited; those seen deeper down are not added. A stop at a
// lower level comes back as -1 and ends each level above it.
int THierarchyItem::ForEach(bool Recursive, const THLEnumProc &AProc) {
  int visited = 0;
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    THierarchyItem *C = GetIdxItem(i);
    if (!C) continue;
    bool stop = false;
    // AProc must not free C, because C is used again below for the recursive walk.
    AProc(this, C, i, stop);
    if (stop) return -1;
    ++visited;
    if (Recursive && C->Count() > 0 && C->ForEach(true, AProc) < 0) return -1;
  }
  return visited;
}

std::string THierarchyItem::GetAStr(std::int32_t Idx) {
  if (Idx != hierv::FullName) return TDataContainer::GetAStr(Idx);
  std::string a;
  // Goes through the virtual GetWStr, so a name derived from the ancestors is encoded just like a
  // stored one.
  EncodeImapUTF7(GetWStr(Idx), a);
  return a;
}

// ---- THierarchyListItem

THierarchyItem *THierarchyListItem::GetIdxItem(int Idx) {
  if (Idx < 0 || Idx >= Count()) return nullptr;
  return fItems[static_cast<std::size_t>(Idx)].second.get();
}

void THierarchyListItem::DeleteItem(THierarchyItem *AItem) {
  // An item from elsewhere in the tree is sent to its own parent, the only list that holds it. A
  // null item matches no entry below.
  if (AItem && AItem->Parent() != this) {
    THierarchyItem::DeleteItem(AItem);
    return;
  }
  auto it = std::find_if(fItems.begin(), fItems.end(), [AItem](const auto &E) { return E.second.get() == AItem; });
  if (it == fItems.end()) return;
  std::unique_ptr<THierarchyItem> doomed = std::move(it->second);
  fItems.erase(it);
  THierarchyItem::Free(doomed.release());
}

THierarchyItem *THierarchyListItem::Child(const std::u16string &AName) {
  // The binary search relies on fItems being sorted by plain code unit comparison; AddChild must
  // keep using the same order.
  auto it = std::lower_bound(fItems.begin(), fItems.end(), AName,
                             [](const auto &E, const std::u16string &N) { return E.first < N; });
  if (it != fItems.end() && it->first == AName) return it->second.get();
  return nullptr;
}

THierarchyItem *THierarchyListItem::AddChild(std::unique_ptr<THierarchyItem> AItem, const std::u16string &AName) {
  // Duplicates are not checked here: callers first make sure that Child finds nothing under AName.
  if (!AItem || fItems.size() >= static_cast<std::size_t>(kMaxImapSiblings)) return nullptr;
  auto it = std::lower_bound(fItems.begin(), fItems.end(), AName,
                             [](const auto &E, const std::u16string &N) { return E.first < N; });
  // The top object has depth 0, a root item 1 and the first name component 2. GetSubItem compares
  // this depth with kMaxImapHierarchyDepth.
  AItem->fDepth = fDepth + 1;
  THierarchyItem *raw = AItem.get();
  fItems.insert(it, {AName, std::move(AItem)});
  return raw;
}

// ---- THierarchyRootItem

THierarchyRootItem::THierarchyRootItem(THierarchyItem *AParent, std::string ASeparator)
    : THierarchyListItem(std::move(ASeparator)) {
  fParent = AParent;
}

std::u16string THierarchyRootItem::Caption() { return Utf8ToUtf16(fSeparator); }

THierarchyItem *THierarchyRootItem::GetSubItem(const std::u16string &AName, bool AutoCreate) {
  std::u16string rest = AName;
  std::u16string comp = TakeComponent(rest, Utf8ToUtf16(fSeparator));
  if (comp.empty()) return nullptr;
  // Runs before the lookup so that spellings the tree treats as equal reach the same node.
  if (fParent) fParent->PreprocessName(comp);
  THierarchyItem *node = Child(comp);
  if (!node) {
    if (!AutoCreate || fDepth >= kMaxImapHierarchyDepth) return nullptr;
    node = AddChild(CreateBasicItem(this, fSeparator, comp), comp);
    if (!node) return nullptr;
    // Marks only a node made just now as the first part of a longer name. Lower levels set no
    // mark, so listing A/B/C into an empty tree marks A but not B.
    if (!rest.empty() && ImplicitNoSelect()) node->SetFlag("\\NoSelect", true);
    Invalidate();
  }
  if (rest.empty()) return node;
  return node->GetSubItem(rest, AutoCreate);
}

THierarchyItem *THierarchyBlankRootItem::GetSubItem(const std::u16string &AName, bool AutoCreate) {
  if (AName.empty()) return nullptr;
  THierarchyItem *node = Child(AName);
  if (node || !AutoCreate) return node;
  node = AddChild(CreateBasicItem(this, fSeparator, AName), AName);
  if (node) Invalidate();
  return node;
}

// ---- THierarchySingleItem

THierarchySingleItem::THierarchySingleItem(THierarchyItem *AParent, std::u16string AName, std::string ASeparator)
    : THierarchyListItem(std::move(ASeparator)), fName(std::move(AName)) {
  fParent = AParent;
}

THierarchyItem *THierarchySingleItem::GetSubItem(const std::u16string &AName, bool AutoCreate) {
  std::u16string rest = AName;
  std::u16string comp = TakeComponent(rest, Utf8ToUtf16(fSeparator));
  if (comp.empty()) return nullptr;
  // The parent here is a root item or another named node, whose PreprocessName changes nothing, so
  // the INBOX rule does not reach below the top level.
  if (fParent) fParent->PreprocessName(comp);
  THierarchyItem *node = Child(comp);
  bool created = false;
  if (!node) {
    if (!AutoCreate || fDepth >= kMaxImapHierarchyDepth) return nullptr;
    node = AddChild(CreateBasicItem(this, fSeparator, comp), comp);
    if (!node) return nullptr;
    created = true;
    Invalidate();
  }
  if (rest.empty()) return node;
  return node->GetSubItem(rest, AutoCreate || created);
}

// ---- THierarchyRootList

THierarchyItem *THierarchyRootList::AddItem(const std::u16string &AName, const std::string &ASeparator) {
  const std::u16string key = Utf8ToUtf16(ASeparator);
  THierarchyItem *root = Child(key);
  if (!root) {
    std::unique_ptr<THierarchyItem> made;
    // Root items get the tree as parent, which is how CreateBasicItem and PreprocessName calls
    // reach it.
    if (ASeparator.empty())
      made = std::make_unique<THierarchyBlankRootItem>(this);
    else
      made = std::make_unique<THierarchyRootItem>(this, ASeparator);
    root = AddChild(std::move(made), key);
    if (!root) return nullptr;
    Invalidate();
  }
  return root->GetSubItem(AName, true);
}

THierarchyItem *THierarchyRootList::FindItem(const std::u16string &AName) {
  // Each root item splits AName by its own delimiter: under "." the name "A/B" is a single
  // component.
  for (auto &E : fItems)
    if (THierarchyItem *hit = E.second->FindItem(AName)) return hit;
  return nullptr;
}

// ---- TImapFolderHRootItem

std::unique_ptr<THierarchyItem> TImapFolderHRootItem::CreateBasicItem(THierarchyItem *AParent,
                                                                      const std::string &ASeparator,
                                                                      const std::u16string &AName) {
  return std::make_unique<TImapFolderHBasicItem>(AParent, AName, ASeparator);
}

void TImapFolderHRootItem::PreprocessName(std::u16string &AName) {
  if (AName.size() == 5 && UpperCaseW(AName) == u"INBOX") AName = u"INBOX";
}

// ---- TImapFolderHBasicItem

bool TImapFolderHBasicItem::GetFlag(const std::string &AName) {
  // The CRs on both sides make this a whole-word match, so "\No" does not match a stored
  // "\NoSelect".
  return UpperCaseAsciiA(fFlags).find("\r" + UpperCaseAsciiA(AName) + "\r") != std::string::npos;
}

void TImapFolderHBasicItem::SetFlag(const std::string &AName, bool Value) {
  const std::size_t pos = UpperCaseAsciiA(fFlags).find("\r" + UpperCaseAsciiA(AName) + "\r");
  if (Value) {
    if (pos == std::string::npos) fFlags += "\r" + AName + "\r";
  } else if (pos != std::string::npos) {
    // Upper-casing ASCII keeps the length, so pos also fits fFlags. The 2 covers both CRs:
    // "\NoSelect" removes 9 + 2 = 11 bytes.
    fFlags.erase(pos, AName.size() + 2);
  }
}

std::u16string TImapFolderHBasicItem::GetWStr(std::int32_t Idx) {
  std::u16string v = TDataContainer::GetWStr(Idx);
  if (Idx != hierv::FullName || !v.empty() || !fParent) return v;
  // Climbs until an ancestor has a stored name. Without one it ends at the root item, which
  // contributes an empty name and its delimiter, giving "/A" for A.
  return fParent->GetWStr(hierv::FullName) + Utf8ToUtf16(fParent->Separator()) + Caption();
}

// ---- Listing responses

THierarchyItem *AddListedFolder(THierarchyRootList &ATree, TImapTokenList &AResponse) {
  if (AResponse.GetCount() <= 3) return nullptr;
  std::u16string name, delim;
  DecodeImapUTF7(AResponse.GetSubItem(3)->GetTextA(), name);
  DecodeImapUTF7(AResponse.GetSubItem(2)->GetTextA(), delim);
  THierarchyItem *node = ATree.AddItem(name, Utf16ToUtf8(delim));
  if (!node) return nullptr;
  // Clears the mark an implied parent may carry before the attributes are applied, so it returns
  // only if the server sent it. Other attributes from earlier listings stay.
  node->SetFlag("\\NoSelect", false);
  if (TImapAnswerToken *attrs = AResponse.GetSubItem(1)) {
    for (int i = 0; i < attrs->GetCount(); ++i) {
      const std::string a = attrs->GetSubItem(i)->GetTextA();
      if (a.empty()) continue;
      node->SetFlag(a, true);
      if (UpperCaseAsciiA(a) == "\\NOSELECT") node->SetBool(hierv::ListedNoSelect, true);
    }
  }
  // Stores the name as listed, not the normalised caption: "inbox" has the caption INBOX but keeps
  // "inbox" here.
  node->SetWStr(hierv::FullName, name);
  node->SetWStr(hierv::Delimiter, delim);
  return node;
}

// ---- TImapTreeView

TImapTreeView::TImapTreeView(THierarchyRootList &ATree) {
  // Copies bare pointers once. The view does not follow later changes, and it must not be used
  // after the tree or one of these nodes is gone.
  for (int r = 0; r < ATree.Count(); ++r) {
    THierarchyItem *root = ATree.GetIdxItem(r);
    for (int i = 0; root && i < root->Count(); ++i) fTop.push_back(root->GetIdxItem(i));
  }
}

TImapHierarchyItem *TImapTreeView::Items(int Idx) {
  if (Idx < 0 || Idx >= Count()) return nullptr;
  return fTop[static_cast<std::size_t>(Idx)];
}
