/*
 * Carries out what the address book window asks of a tree node and builds the nodes for books and
 * groups. A command takes the contacts selected in the shared grid, changes the book, group or
 * list behind the node and brings the grid in line. The group node inherits moving from the book
 * node and adds membership through JoinGroup. A fill uses up Books as it makes the nodes, and
 * CheckExpand later saves their expanded states and frees the node objects.
 */
#include "addrbook/addr_tree_objects.h"

#include <algorithm>

#include "addrbook/addr_window_data.h"
#include "addrbook/book_file.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "widgets/treeview/xtv_nodes.h"

namespace {

void WarningBeep() {
  if (auto P = GetMessageBoxPresenter()) P->Beep();
}

// A vector of derived pointers does not convert to a vector of base pointers, so the list is
// rebuilt; both lists point at the same contacts.
std::vector<TBookEntry *> Entries(const std::vector<TAddressItem *> &List) {
  return std::vector<TBookEntry *>(List.begin(), List.end());
}

// Copies of the contacts go to Deleted items before they are deleted elsewhere.
void CopyToDeleted(TAddressBook &Deleted, const std::vector<TAddressItem *> &List) {
  for (TAddressItem *I : List) Deleted.Add(I);
}

// The contacts grouped by their books in the order the books first come;
// contacts of no book come last under nullptr.
std::vector<std::pair<TAddressBook *, std::vector<TAddressItem *>>> ByOwner(const std::vector<TAddressItem *> &L) {
  std::vector<std::pair<TAddressBook *, std::vector<TAddressItem *>>> groups;
  std::vector<TAddressItem *> loose;
  for (TAddressItem *I : L) {
    if (!I->Owner()) {
      loose.push_back(I);
      continue;
    }
    // A linear search keeps the order in which the books come up. Contacts owned by a, b, a and
    // nobody give a with the first and third, b with the second and nullptr with the fourth.
    auto it = std::find_if(groups.begin(), groups.end(), [I](const auto &G) { return G.first == I->Owner(); });
    if (it == groups.end())
      groups.push_back({I->Owner(), {I}});
    else
      it->second.push_back(I);
  }
  if (!loose.empty()) groups.push_back({nullptr, std::move(loose)});
  return groups;
}

// The contacts of L that belong to no group (any more).
std::vector<TAddressItem *> InNoGroup(const std::vector<TAddressItem *> &L) {
  // Callers run RemoveItems first: a contact still in the group being emptied would count as
  // grouped and be kept.
  std::vector<TAddressItem *> r;
  for (TAddressItem *I : L)
    if (I->fGroups.none()) r.push_back(I);
  return r;
}

}  // namespace

TAddressBook *TAddrTreeObject::DeletedBook() const { return &fData->DeletedBook(); }

// ---- book nodes

TAddrBookTO::TAddrBookTO(TAddrWindowData &Data, TAddressBookGrid &Grid, TAddressBook &ABook)
    : TAddrTreeObject(Data, Grid) {
  Book = &ABook;
  // Deleted items has one image for both states. Other books use a pair, so a base of 7 gives 7
  // and, when selected, 8.
  if (&ABook == DeletedBook()) {
    ImageIndex = SelectedIndex = 5;
  } else {
    ImageIndex = ImageBase(ABook);
    SelectedIndex = ImageIndex + 1;
  }
}

// The order of the tests decides: an LDAP book with a server gets 2 whatever its fCA is, and one
// without a server falls through to the fCA tests. Each result needs the next number free for the
// selected image; 4, 5 and 6 are taken by the list, Deleted items and group nodes.
int TAddrBookTO::ImageBase(const TAddressBook &ABook) {
  if (ABook.IsLdap() && !ABook.fLdapServer.empty()) return 2;
  if (ABook.fCA == 1) return 7;
  if (ABook.fCA == 2) return 9;
  return 0;
}

void TAddrBookTO::ListItems() {
  gAddr->SetAddressBook(Book);
  // Runs before the contacts are counted, so that the grid shows the book as the update leaves it.
  Book->FileSide().UpdateChanges(*Book, abuReadOnly);
  Book->FileSide().CloseFile(*Book);
  std::vector<TAddressItem *> shown;
  const int n = Book->Count();
  shown.reserve(static_cast<std::size_t>(n));
  // GetTotalCount still counts the hidden contacts left out here, so the grid can have fewer rows
  // than the node's total.
  for (int i = 0; i < n; ++i)
    if (TAddressItem *I = Book->GetItem(i); I && !I->HasOption(aioHidden)) shown.push_back(I);
  gAddr->SetItems(shown);
}

bool TAddrBookTO::CanBeDeleted() {
  if (Book == DeletedBook()) {
    WarningBeep();
    return false;
  }
  // A certificate book is not deleted from here: a yes calls the hiding hook instead, and the
  // result is false either way, so the caller keeps the node.
  if (IsCABook(*Book)) {
    if (AskYesNo(GetLngString(6208)) && fData->HideCertificateDatabases) fData->HideCertificateDatabases();
    return false;
  }
  return AskOkCancel(FormatW(GetLngString(6205), {Book->fName}));
}

void TAddrBookTO::DeleteList(const std::vector<TAddressItem *> &List) {
  if (List.empty()) return;
  // The copy is made from the original, so it has to come before the delete.
  if (Book != DeletedBook()) CopyToDeleted(*DeletedBook(), List);
  Book->BeginUpdate();
  Book->DeleteList(Entries(List));
  Book->EndUpdate();
}

void TAddrBookTO::DeleteItems() {
  std::vector<TAddressItem *> L;
  GetSelection(L);
  Book->BeginUpdate();
  DeleteList(L);
  Book->EndUpdate();
  gAddr->DeleteSelection();
}

// There are three kinds of source: a node of the same book, where only group membership changes; a
// node of another book, whose contacts are copied here; and a plain list, known by its null Book,
// whose contacts may belong to several books. Without DelSource the source keeps everything.
void TAddrBookTO::MoveItemsIn(TAddrTreeObject *Source, bool DelSource) {
  if (!Source || Source == this) return;
  std::vector<TAddressItem *> L;
  Source->GetSelection(L);
  if (L.empty()) return;
  if (Source->Book == Book) {
    // JoinGroup does nothing for a book node, so moving contacts from a group onto their own book
    // just takes them out of that group.
    JoinGroup(L);
    if (DelSource && Source->Group) {
      Source->Group->RemoveItems(L);
      gAddr->DeleteSelection();
    }
    return;
  }
  // A contact leaves its source only once its copy is in this book: a book
  // that refuses the copy (read only, locked) keeps the original.
  if (Source->Book) {
    std::vector<TAddressItem *> added, copied;
    for (TAddressItem *I : L)
      if (TAddressItem *n = Book->Add(I)) {
        added.push_back(n);
        copied.push_back(I);
      }
    // The new copies join the group, not the originals, which belong to another book.
    JoinGroup(added);
    if (DelSource && !copied.empty()) {
      // The rows leave the grid before the book deletes the contacts, so the grid is not left
      // showing deleted ones.
      for (TAddressItem *I : copied) gAddr->DeleteItem(I);
      Source->Book->DeleteList(Entries(copied));
    }
    return;
  }
  // From a list: each contact's own book is changed once for all of its contacts.
  std::vector<TAddressItem *> *list = Source->fItems;
  if (!list) return;
  std::vector<TAddressItem *> joined;
  for (auto &[owner, items] : ByOwner(L)) {
    std::vector<TAddressItem *> moved;
    // A contact already in this book is not copied again; it joins the group and, on a move,
    // leaves the list.
    if (owner == Book) {
      joined.insert(joined.end(), items.begin(), items.end());
      moved = items;
    } else {
      for (TAddressItem *I : items)
        if (TAddressItem *n = Book->Add(I)) {
          joined.push_back(n);
          moved.push_back(I);
        }
    }
    if (!DelSource) continue;
    // The list gives up its pointers before the contacts are deleted below, as it would otherwise
    // keep pointers to freed contacts. Only contacts that were taken over are in moved, so a
    // refused one stays in the list.
    for (TAddressItem *I : moved)
      if (auto it = std::find(list->begin(), list->end(), I); it != list->end()) list->erase(it);
    if (owner == Book) continue;
    if (owner)
      owner->DeleteList(Entries(moved));
    else
      for (TAddressItem *I : moved) delete I;
  }
  JoinGroup(joined);
  if (DelSource) gAddr->SetItems(*list);
}

// NewName goes both ways: for Deleted items the old name is handed back so that the caller can
// restore it.
void TAddrBookTO::Rename(std::u16string &NewName) {
  if (Book == DeletedBook()) {
    NewName = Book->fName;
    return;
  }
  Book->fName = NewName;
  Book->StoreControlInfo();
}

void TAddrBookTO::Refresh() { ListItems(); }

// The image base is worked out after the dialog, since the edit may change what ImageBase tests.
// An exception from the dialog is logged, and the caller still gets the book's present name and
// image.
void TAddrBookTO::Edit(std::u16string &NewName, int &ImgBase) {
  ImgBase = -1;
  if (Book == DeletedBook()) {
    NewName = Book->fName;
    return;
  }
  try {
    if (fData->EditBookProperties && fData->EditBookProperties(*Book)) Book->StoreControlInfo();
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"2", &e);
  }
  ImgBase = ImageBase(*Book);
  NewName = Book->fName;
}

// ---- group nodes

TAddrGroupTO::TAddrGroupTO(TAddrWindowData &Data, TAddressBookGrid &Grid, TAddressGroup &AGroup)
    : TAddrBookTO(Data, Grid, *AGroup.Owner()) {
  // The base constructor has already dereferenced Owner(), so a group without a book cannot have a
  // node. The images chosen there for the book are replaced here.
  Group = &AGroup;
  ImageIndex = SelectedIndex = 6;
}

void TAddrGroupTO::ListItems() {
  gAddr->SetAddressBook(Book);
  std::vector<TAddressItem *> shown;
  // Unlike a book node, a group node also lists contacts with aioHidden set.
  for (int i = 0, n = Group->Count(); i < n; ++i)
    if (TAddressItem *I = Group->GetItem(i)) shown.push_back(I);
  gAddr->SetItems(shown);
}

bool TAddrGroupTO::CanBeDeleted() { return AskOkCancel(FormatW(GetLngString(6206), {Group->fName})); }

int TAddrGroupTO::AskHidingGroup() {
  if (!Group->HasOption(agoHide)) return IDNO;
  return AskYesNoCancel(FormatW(GetLngString(6207), {Group->fName}));
}

void TAddrGroupTO::DeleteItems() {
  std::vector<TAddressItem *> L;
  GetSelection(L);
  if (L.empty()) return;
  const int answer = AskHidingGroup();
  if (answer == IDCANCEL) return;
  // Nothing is changed until the user has answered, so a cancel leaves everything as it was. The
  // membership goes first because InNoGroup then picks out the contacts that no other group holds,
  // and only those are deleted on a yes.
  Group->RemoveItems(L);
  if (answer == IDYES) DeleteList(InNoGroup(L));
  gAddr->DeleteSelection();
}

bool TAddrGroupTO::Delete() {
  // An empty group is deleted without the question; IDNO then also keeps the contacts of any
  // groups nested under it.
  const int answer = Group->Count() > 0 ? AskHidingGroup() : IDNO;
  if (answer == IDCANCEL) return false;
  gAddr->Clear();
  DeleteGroupTree(*Group, answer == IDYES, Book == DeletedBook() ? nullptr : DeletedBook());
  // The group is gone, so members that use Group must not be called on this node any more; true
  // tells the caller to remove it.
  Group = nullptr;
  return true;
}

bool DeleteGroupTree(TAddressGroup &Group, bool DeleteContacts, TAddressBook *CopyTo) {
  TAddressBook *book = Group.Owner();
  if (!book) return false;
  std::vector<TAddressGroup *> groups{&Group};
  // The whole tree is gathered before the first DeleteGroup, while the parent links can still be
  // followed.
  CollectSubGroups(*book, groups);
  for (TAddressGroup *G : groups) {
    std::vector<TAddressItem *> members;
    for (int i = 0, n = G->Count(); i < n; ++i)
      if (TAddressItem *I = G->GetItem(i)) members.push_back(I);
    G->RemoveItems(members);
    if (DeleteContacts) {
      // This is checked anew for each group: a contact in both the top group and a nested one
      // still has a group after the first round and is deleted only when the last of them has let
      // it go.
      const std::vector<TAddressItem *> loose = InNoGroup(members);
      if (CopyTo) CopyToDeleted(*CopyTo, loose);
      if (!loose.empty()) book->DeleteList(Entries(loose));
    }
    book->DeleteGroup(G);
  }
  return true;
}

void TAddrGroupTO::Rename(std::u16string &NewName) {
  Group->fName = NewName;
  // The name is written straight into the group, so the book has to be told of the change.
  Book->ItemModified(Group);
}

void TAddrGroupTO::Edit(std::u16string &NewName, int &ImgBase) {
  ImgBase = -1;
  try {
    if (fData->EditGroup) fData->EditGroup(*Group);
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"3", &e);
  }
  NewName = Group->fName;
}

void TAddrGroupTO::JoinGroup(const std::vector<TAddressItem *> &List) {
  if (!List.empty()) Group->AddItems(List);
}

// ---- list nodes

TAddrListTO::TAddrListTO(TAddrWindowData &Data, TAddressBookGrid &Grid, std::vector<TAddressItem *> &List,
                         const std::u16string &Name)
    : TAddrTreeObject(Data, Grid), fName(Name) {
  // The list is borrowed and must outlive the node. A book node that takes contacts from here
  // erases them from it through fItems.
  fItems = &List;
  ImageIndex = SelectedIndex = 4;
}

void TAddrListTO::ListItems() {
  // The contacts may come from several books, so the grid gets no book of its own.
  gAddr->SetAddressBook(nullptr);
  gAddr->SetItems(*fItems);
}

bool TAddrListTO::CanBeDeleted() {
  WarningBeep();
  return false;
}

void TAddrListTO::DeleteItems() {
  std::vector<TAddressItem *> L;
  GetSelection(L);
  if (L.empty()) return;
  // The order matters: copies are made first, then the list drops its pointers, and ByOwner still
  // reads each contact's owner before any is deleted.
  CopyToDeleted(*DeletedBook(), L);
  for (TAddressItem *I : L)
    if (auto it = std::find(fItems->begin(), fItems->end(), I); it != fItems->end()) fItems->erase(it);
  for (auto &[owner, items] : ByOwner(L)) {
    if (owner)
      owner->DeleteList(Entries(items));
    else
      for (TAddressItem *I : items) delete I;
  }
  gAddr->SetItems(*fItems);
}

// Only pointers are added, and none twice. The flag for deleting at the source is ignored, so the
// contacts stay in their books and groups.
void TAddrListTO::MoveItemsIn(TAddrTreeObject *Source, bool) {
  if (!Source || Source == this) return;
  std::vector<TAddressItem *> L;
  Source->GetSelection(L);
  for (TAddressItem *I : L)
    if (std::find(fItems->begin(), fItems->end(), I) == fItems->end()) fItems->push_back(I);
}

bool TAddrListTO::Delete() {
  WarningBeep();
  return false;
}

void TAddrListTO::Rename(std::u16string &NewName) {
  WarningBeep();
  NewName = fName;
}

void TAddrListTO::Edit(std::u16string &NewName, int &ImgBase) {
  WarningBeep();
  NewName = fName;
  ImgBase = -1;
}

// ---- fillers

TXTVAddrBookFiller::~TXTVAddrBookFiller() = default;

void TXTVAddrBookFiller::AddBook(TAddrBookTO *ABook, bool AFillGroups) {
  Books.push_back(ABook);
  if (AFillGroups) FillGroups.insert(ABook);
}

// Each call takes the next book off the front of Books, whatever index it is given, so the nodes
// follow the order of the AddBook calls. The object becomes the node's data and is freed by
// CheckExpand.
void TXTVAddrBookFiller::Add(TObject *Sender, std::int32_t Node, std::int32_t, TObject *&Data, bool &Stop) {
  if (Books.empty()) {
    Data = nullptr;
    Stop = true;
    return;
  }
  auto &nodes = *static_cast<TXTVNodes *>(Sender);
  TAddrBookTO *B = Books.front();
  Books.pop_front();
  Data = B;
  if (ToFocus && (ToFocus == B->Book)) FocusItem = Node;
  if (!FillGroups.count(B)) return;
  std::vector<TAddressGroup *> groups;
  for (int i = 0, n = B->Book->GroupCount(); i < n; ++i)
    if (TAddressGroup *G = B->Book->GetGroupIdx(i)) groups.push_back(G);
  // Each filler takes its own level out of groups, so what remains after AddNodes is what no path
  // from the top level reached. The callback refers to a local filler and must not be kept beyond
  // the call.
  TXTVGroupFiller top(*B, groups, kNoParentGroup, ToFocus);
  nodes.AddNodes(Node, top.Count(), [&top](TObject *S, std::int32_t N, std::int32_t I, TObject *&D, bool &St) {
    top.Add(S, N, I, D, St);
  });
  if (top.FocusItem > 0) FocusItem = top.FocusItem;
  if (groups.empty()) return;
  // What is left names parents that the book does not have: such groups go
  // to the top level, and the book is saved so that the repair holds.
  if (OnWarning) OnWarning(FormatW(GetLngString(6204), {B->Book->fName}));
  // If X names an absent parent and Y names X, neither was reached; both go to the top level, Y
  // beside X and not under it. Groups that name each other as parents are released from their loop
  // in the same way.
  for (TAddressGroup *G : groups) G->fParentBookID = kNoParentGroup;
  if (!B->Book->fFileName.empty()) {
    try {
      TBookFile::SaveToFile(*B->Book, B->Book->fFileName);
    } catch (const std::exception &e) {
      WriteExLog(u"AddrBook", u"FillTree", &e);
    }
  }
  TXTVGroupFiller orphans(*B, groups, kNoParentGroup, ToFocus);
  nodes.AddNodes(Node, orphans.Count(),
                 [&orphans](TObject *S, std::int32_t N, std::int32_t I, TObject *&D, bool &St) {
                   orphans.Add(S, N, I, D, St);
                 });
  if (orphans.FocusItem > 0) FocusItem = orphans.FocusItem;
}

void TXTVAddrBookFiller::Fill(TXTVNodes &Nodes) {
  std::vector<std::int32_t> expand;
  // The count is taken beforehand because each callback removes a book from Books.
  const std::int32_t count = static_cast<std::int32_t>(Books.size());
  Nodes.AddNodes(0, count, [this](TObject *S, std::int32_t N, std::int32_t I, TObject *&D, bool &St) {
    Add(S, N, I, D, St);
  });
  // Parents before children, so that each expands into a linked branch.
  Nodes.ForEach([&expand](TObject *, std::int32_t Node, TObject *Data, bool &) {
    if (auto *O = dynamic_cast<TAddrTreeObject *>(Data); O && O->GetExpanded()) expand.push_back(Node);
  });
  for (std::int32_t n : expand) Nodes.SetExpanded(n, true);
}

void TXTVAddrBookFiller::CheckExpand(TXTVNodes &Nodes) {
  std::vector<std::pair<std::int32_t, TObject *>> rows;
  Nodes.ForEach([&rows](TObject *, std::int32_t Node, TObject *Data, bool &) {
    if (Data) rows.push_back({Node, Data});
  });
  for (auto &[node, data] : rows) {
    // The state is written into the book or group behind the node, so those must still exist when
    // this runs.
    if (auto *O = dynamic_cast<TAddrTreeObject *>(data)) O->SetExpanded(Nodes.GetExpanded(node));
    // The node loses its pointer before the object is deleted. Deleting waits until the walk is
    // over, so ForEach does not meet freed data.
    Nodes.SetData(node, nullptr);
    delete data;
  }
}

TXTVGroupFiller::TXTVGroupFiller(TAddrBookTO &ABook, std::vector<TAddressGroup *> &AGroupLst,
                                 std::uint32_t AParentBookID, TAExpandItem *AToFocus)
    : Book(ABook), GroupLst(AGroupLst), ToFocus(AToFocus) {
  // Taking the groups out of the shared list gives each at most one node and keeps a loop of
  // parents from recursing without end. With parents none, 1 and 1 for groups 1, 2 and 3, the top
  // filler takes 1 and the filler under it takes 2 and 3.
  for (auto it = GroupLst.begin(); it != GroupLst.end();) {
    if ((*it)->fParentBookID == AParentBookID) {
      Lst.push_back(*it);
      it = GroupLst.erase(it);
    } else {
      ++it;
    }
  }
  if (Lst.size() > 1)
    std::stable_sort(Lst.begin(), Lst.end(), [](TAddressGroup *A, TAddressGroup *B) { return CompareGroups(A, B) < 0; });
}

void TXTVGroupFiller::Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop) {
  if (Index < 0 || Index >= Count()) {
    Stop = true;
    return;
  }
  auto &nodes = *static_cast<TXTVNodes *>(Sender);
  TAddressGroup *G = Lst[static_cast<std::size_t>(Index)];
  auto *O = new TAddrGroupTO(Book.Data(), *Book.gAddr, *G);
  Data = O;
  if (G == ToFocus) FocusItem = Node;
  // The group's own id selects its children, and the recursion ends at a group that has none left
  // in GroupLst.
  TXTVGroupFiller sub(Book, GroupLst, G->fBookID, ToFocus);
  if (sub.Count() == 0) return;
  nodes.AddNodes(Node, sub.Count(), [&sub](TObject *S, std::int32_t N, std::int32_t I, TObject *&D, bool &St) {
    sub.Add(S, N, I, D, St);
  });
  // A focus found deeper down is handed up level by level; 0 means that it was not found there.
  if (sub.FocusItem > 0) FocusItem = sub.FocusItem;
}
