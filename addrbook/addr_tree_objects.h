#pragma once
// The objects behind the nodes of the address book window's tree: a book
// (TAddrBookTO), a group of a book (TAddrGroupTO) and a plain list of
// contacts (TAddrListTO, the search results). Each lists its contacts in the
// grid and carries out what the window's commands ask of the node: deleting
// contacts, taking dropped ones, renaming, editing and refreshing. Beside
// them the fillers that build the tree's book and group nodes.

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/address_book_grid.h"
#include "platform/object.h"

class TXTVNodes;
class TAddrWindowData;

class TAddrTreeObject : public TObject {
public:
  TAddrTreeObject(TAddrWindowData &Data, TAddressBookGrid &Grid) : fData(&Data), gAddr(&Grid) {}

  virtual bool GetExpanded() { return Book && Book->fExpanded; }
  virtual void SetExpanded(bool Value) {
    if (Book) Book->fExpanded = Value;
  }
  virtual std::u16string GetNameW() = 0;
  virtual int GetTotalCount() = 0;
  // The grid's selected contacts (the active one when none is selected).
  void GetSelection(std::vector<TAddressItem *> &List) { gAddr->GetSelectedList(List); }
  virtual void ListItems() = 0;
  // Asks the user when needed; false refuses.
  virtual bool CanBeDeleted() = 0;
  // Deletes the grid's selected contacts the node's way.
  virtual void DeleteItems() = 0;
  // Takes the contacts that the grid shows selected from the Source node.
  virtual void MoveItemsIn(TAddrTreeObject *Source, bool DelSource) = 0;
  // Removes what the node stands for; true when the caller removes the node.
  virtual bool Delete() = 0;
  virtual void Rename(std::u16string &NewName) = 0;
  virtual void Refresh() = 0;
  virtual int PageIndex() { return 0; }
  // Edits the node's properties; ImgBase gets the node's first image, -1 to keep the images.
  virtual void Edit(std::u16string &NewName, int &ImgBase) = 0;
  virtual bool IsAddressBook(TAddressBook *) { return false; }

  TAddressBook *DeletedBook() const;
  TAddrWindowData &Data() const { return *fData; }

  TAddressBook *Book = nullptr;
  TAddressGroup *Group = nullptr;
  std::vector<TAddressItem *> *fItems = nullptr;
  int ImageIndex = 0, SelectedIndex = 0;

protected:
  TAddrWindowData *fData;

public:
  TAddressBookGrid *gAddr;
};

class TAddrBookTO : public TAddrTreeObject {
public:
  TAddrBookTO(TAddrWindowData &Data, TAddressBookGrid &Grid, TAddressBook &ABook);
  std::u16string GetNameW() override { return Book->fName; }
  int GetTotalCount() override { return Book->Count(); }
  void ListItems() override;
  bool CanBeDeleted() override;
  void DeleteItems() override;
  void MoveItemsIn(TAddrTreeObject *Source, bool DelSource) override;
  bool Delete() override { return true; }
  void Rename(std::u16string &NewName) override;
  void Refresh() override;
  void Edit(std::u16string &NewName, int &ImgBase) override;
  bool IsAddressBook(TAddressBook *ABook) override { return ABook == Book; }
  // Deletes contacts of the node's book, copies going to Deleted items first
  // (none when the book is Deleted items itself).
  void DeleteList(const std::vector<TAddressItem *> &List);
  // The first image of a book node of this book.
  static int ImageBase(const TAddressBook &ABook);

protected:
  // Joins the contacts to the node's group (nothing for a book node).
  virtual void JoinGroup(const std::vector<TAddressItem *> &) {}
};

class TAddrGroupTO : public TAddrBookTO {
public:
  TAddrGroupTO(TAddrWindowData &Data, TAddressBookGrid &Grid, TAddressGroup &AGroup);
  bool GetExpanded() override { return Group->fExpanded; }
  void SetExpanded(bool Value) override { Group->fExpanded = Value; }
  std::u16string GetNameW() override { return Group->fName; }
  int GetTotalCount() override { return Group->Count(); }
  void ListItems() override;
  bool CanBeDeleted() override;
  void DeleteItems() override;
  bool Delete() override;
  void Rename(std::u16string &NewName) override;
  void Edit(std::u16string &NewName, int &ImgBase) override;

protected:
  void JoinGroup(const std::vector<TAddressItem *> &List) override;

private:
  // IDYES, IDNO or IDCANCEL for the hiding group's question (IDNO when it does not hide).
  int AskHidingGroup();
};

class TAddrListTO : public TAddrTreeObject {
public:
  TAddrListTO(TAddrWindowData &Data, TAddressBookGrid &Grid, std::vector<TAddressItem *> &List,
              const std::u16string &Name);
  bool GetExpanded() override { return false; }
  void SetExpanded(bool) override {}
  std::u16string GetNameW() override { return fName; }
  int GetTotalCount() override { return static_cast<int>(fItems->size()); }
  void ListItems() override;
  bool CanBeDeleted() override;
  void DeleteItems() override;
  void MoveItemsIn(TAddrTreeObject *Source, bool DelSource) override;
  bool Delete() override;
  void Rename(std::u16string &NewName) override;
  void Refresh() override {}
  void Edit(std::u16string &NewName, int &ImgBase) override;

  std::u16string fName;
};

// Deletes the group and every group nested under it; with DeleteContacts
// also their contacts that are left in no group (a copy of each going to
// CopyTo first when given). False for a group without a book.
bool DeleteGroupTree(TAddressGroup &Group, bool DeleteContacts, TAddressBook *CopyTo = nullptr);

// Builds the book nodes at the tree's root, with their groups for the books
// marked to fill them, and finds the node of the book or group to focus.
class TXTVAddrBookFiller {
public:
  explicit TXTVAddrBookFiller(TAExpandItem *AToFocus) : ToFocus(AToFocus) {}
  ~TXTVAddrBookFiller();
  void AddBook(TAddrBookTO *ABook, bool AFillGroups);
  // The tree's add-node callback for the book level.
  void Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop);
  // Keeps each node's expanded state in its object and frees the object (the tree is cleared next).
  static void CheckExpand(TXTVNodes &Nodes);
  // Adds every book given, at the root.
  void Fill(TXTVNodes &Nodes);

  std::deque<TAddrBookTO *> Books;
  std::set<TAddrBookTO *> FillGroups;
  TAExpandItem *ToFocus;
  std::int32_t FocusItem = 0;
  // Told once per book whose groups name missing parents (the warning's text).
  std::function<void(const std::u16string &Text)> OnWarning;
};

// Adds the groups of one level of a book under a node.
class TXTVGroupFiller {
public:
  TXTVGroupFiller(TAddrBookTO &ABook, std::vector<TAddressGroup *> &AGroupLst, std::uint32_t AParentBookID,
                  TAExpandItem *AToFocus);
  void Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop);
  std::int32_t Count() const { return static_cast<std::int32_t>(Lst.size()); }

  TAddrBookTO &Book;
  std::vector<TAddressGroup *> &GroupLst;
  std::vector<TAddressGroup *> Lst;
  TAExpandItem *ToFocus;
  std::int32_t FocusItem = 0;
};
