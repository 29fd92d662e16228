#pragma once
// The in-memory picture of a server's mailbox names: a tree of hierarchy
// items. Each listed name such as Lists/Work/2024 with the delimiter "/"
// becomes nested items captioned Lists, Work and 2024 below the root item of
// its delimiter; the node of a listed name keeps the full name (value 1335),
// the delimiter (1336) and the attributes the server sent. A tree is shared
// between threads by use count; the nodes inside it belong to their parents.
//
// The nodes are typed value containers, and the model reads a tree through
// TImapHierarchyItem (see ImapTreeView).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "model/imap_folders.h"

class TImapTokenList;

// Raised when an item is freed while still in use.
PELLAM_EXCEPTION_CLASS(EHItemError, Exception);

// Values of hierarchy nodes beside those of model/imap_folders.h.
namespace hierv {
constexpr std::int32_t Delimiter = 1336;
constexpr std::int32_t ListedNoSelect = 1339;
constexpr std::int32_t ServerSubscribed = 11212;
constexpr std::int32_t BranchTarget = 11215;
}  // namespace hierv

class THierarchyItem;
// Called for each visited child: Sender is the node whose children are walked.
using THLEnumProc = std::function<void(THierarchyItem *Sender, THierarchyItem *AItem, int Idx, bool &Stop)>;

// A node: use count, parent link and the operations of every level.
class THierarchyItem : public TDataContainer, public TImapHierarchyItem {
public:
  THierarchyItem() = default;
  ~THierarchyItem() override = default;
  THierarchyItem(const THierarchyItem &) = delete;
  THierarchyItem &operator=(const THierarchyItem &) = delete;
  const char *ClassName() const override { return "THierarchyItem"; }

  virtual THierarchyItem *GetIdxItem(int) { return nullptr; }
  std::u16string Caption() override { return {}; }
  virtual void SetCaption(const std::u16string &) {}
  bool GetFlag(const std::string &) override { return false; }
  virtual void SetFlag(const std::string &, bool) {}
  int Count() override { return 0; }
  // Lets the tree normalise one name component before it is looked up.
  virtual void PreprocessName(std::u16string &) {}
  // The node for the path AName below this one; missing nodes are made when
  // AutoCreate. Null when not found (or past the tree's bounds).
  virtual THierarchyItem *GetSubItem(const std::u16string &, bool) { return nullptr; }
  virtual THierarchyItem *FindItem(const std::u16string &AName) { return GetSubItem(AName, false); }
  // The factory of new nodes: asks the parent; the top makes a plain node.
  virtual std::unique_ptr<THierarchyItem> CreateBasicItem(THierarchyItem *AParent, const std::string &ASeparator,
                                                          const std::u16string &AName);
  // A change below: passed up to the top.
  virtual void Invalidate();
  virtual void SortChildItem(THierarchyItem *AItem);
  void SortBranch(bool Recursive);
  std::string Separator() override { return {}; }
  // Removes and frees AItem through its parent.
  virtual void DeleteItem(THierarchyItem *AItem);
  using TDataContainer::DeleteItem;

  void IncUse() { fRefCount.fetch_add(1); }
  // Frees the item when the count reaches 0; raises below 0.
  void DecUse();
  // Frees an item nobody uses; raises EHItemError (freeing nothing) while in use.
  static void Free(THierarchyItem *AItem);
  // Visits the children (a parent before its children when Recursive); the
  // result is negative when AProc stopped the walk.
  int ForEach(bool Recursive, const THLEnumProc &AProc);

  THierarchyItem *Parent() const { return fParent; }
  std::int32_t UseCount() const { return fRefCount.load(); }

  // The model's view: 1335 as modified UTF-7, 11210 the linked folder.
  TImapHierarchyItem *Items(int Idx) override { return GetIdxItem(Idx); }
  std::string GetAStr(std::int32_t Idx) override;
  bool GetBool(std::int32_t Idx) override { return TDataContainer::GetBool(Idx); }
  void SetBool(std::int32_t Idx, bool V) override { TDataContainer::SetBool(Idx, V); }
  std::int32_t GetInt(std::int32_t Idx) override { return TDataContainer::GetInt(Idx); }
  void SetFolder(TMailFolder *F) override { SetPtr(hierv::LinkedFolder, F); }

protected:
  friend class THierarchyListItem;
  std::atomic<std::int32_t> fRefCount{0};
  THierarchyItem *fParent = nullptr;
  int fDepth = 0;
};

// A node with a sorted, case-sensitive, owned list of children.
class THierarchyListItem : public THierarchyItem {
public:
  explicit THierarchyListItem(std::string ASeparator) : fSeparator(std::move(ASeparator)) {}
  const char *ClassName() const override { return "THierarchyListItem"; }
  THierarchyItem *GetIdxItem(int Idx) override;
  int Count() override { return static_cast<int>(fItems.size()); }
  std::string Separator() override { return fSeparator; }
  void DeleteItem(THierarchyItem *AItem) override;
  // Whether a node made only as the parent of a longer name gets "\NoSelect".
  virtual bool ImplicitNoSelect() { return true; }

protected:
  // The child captioned AName, or null.
  THierarchyItem *Child(const std::u16string &AName);
  // Adds a new child in caption order; null past the sibling bound.
  THierarchyItem *AddChild(std::unique_ptr<THierarchyItem> AItem, const std::u16string &AName);

  std::string fSeparator;
  std::vector<std::pair<std::u16string, std::unique_ptr<THierarchyItem>>> fItems;
};

// The top of the names that share one delimiter: splits full names.
class THierarchyRootItem : public THierarchyListItem {
public:
  THierarchyRootItem(THierarchyItem *AParent, std::string ASeparator);
  const char *ClassName() const override { return "THierarchyRootItem"; }
  // The caption of a root item is its delimiter.
  std::u16string Caption() override;
  THierarchyItem *GetSubItem(const std::u16string &AName, bool AutoCreate) override;
};

// The top of the names listed without a delimiter: never splits.
class THierarchyBlankRootItem : public THierarchyRootItem {
public:
  explicit THierarchyBlankRootItem(THierarchyItem *AParent) : THierarchyRootItem(AParent, std::string()) {}
  const char *ClassName() const override { return "THierarchyBlankRootItem"; }
  THierarchyItem *GetSubItem(const std::u16string &AName, bool AutoCreate) override;
};

// One named node below a root item.
class THierarchySingleItem : public THierarchyListItem {
public:
  THierarchySingleItem(THierarchyItem *AParent, std::u16string AName, std::string ASeparator);
  const char *ClassName() const override { return "THierarchySingleItem"; }
  std::u16string Caption() override { return fName; }
  THierarchyItem *GetSubItem(const std::u16string &AName, bool AutoCreate) override;

protected:
  std::u16string fName;
};

// The whole tree: one root item per distinct delimiter.
class THierarchyRootList : public THierarchyListItem {
public:
  THierarchyRootList() : THierarchyListItem(std::string()) {}
  const char *ClassName() const override { return "THierarchyRootList"; }
  // The node of full name AName listed with ASeparator, made with any
  // missing ancestors; null past the tree's bounds.
  THierarchyItem *AddItem(const std::u16string &AName, const std::string &ASeparator);
  // The first root item (in delimiter order) that holds AName decides.
  THierarchyItem *FindItem(const std::u16string &AName) override;
  void Invalidate() override {}
  void SortChildItem(THierarchyItem *) override {}
};

// The tree of one IMAP account's listing: every node a TImapFolderHBasicItem,
// and "INBOX" in any letter case at the top level one node.
class TImapFolderHRootItem : public THierarchyRootList {
public:
  const char *ClassName() const override { return "TImapFolderHRootItem"; }
  std::unique_ptr<THierarchyItem> CreateBasicItem(THierarchyItem *AParent, const std::string &ASeparator,
                                                  const std::u16string &AName) override;
  void PreprocessName(std::u16string &AName) override;
  bool ImplicitNoSelect() override { return !AutoCreateSelectable; }

  // The decoded names an LSUB returned (filled by the folder-list task).
  std::vector<std::u16string> fLSub;
  bool AutoCreateSelectable = false;
};

// One server mailbox, listed or implied, with its attribute set.
class TImapFolderHBasicItem : public THierarchySingleItem {
public:
  using THierarchySingleItem::THierarchySingleItem;
  const char *ClassName() const override { return "TImapFolderHBasicItem"; }
  // Attribute names compare without regard to ASCII letter case.
  bool GetFlag(const std::string &AName) override;
  void SetFlag(const std::string &AName, bool Value) override;
  // 1335 of a node never listed: the nearest listed ancestor's name, the
  // delimiter and the caption.
  std::u16string GetWStr(std::int32_t Idx) override;
  using THierarchyItem::GetAStr;

  bool fExpanded = false;

private:
  std::string fFlags;  // each attribute as CR, its text, CR
};

// Feeds one LIST or LSUB response (token 1 attributes, 2 delimiter, 3 name)
// into ATree; the node, or null for a short response or a name past the
// tree's bounds.
THierarchyItem *AddListedFolder(THierarchyRootList &ATree, TImapTokenList &AResponse);

// The model's view of a tree: the top-level nodes of every root item as
// the children of one item.
class TImapTreeView : public TImapHierarchyItem {
public:
  explicit TImapTreeView(THierarchyRootList &ATree);
  int Count() override { return static_cast<int>(fTop.size()); }
  TImapHierarchyItem *Items(int Idx) override;
  std::u16string Caption() override { return {}; }
  std::string Separator() override { return {}; }
  bool GetFlag(const std::string &) override { return false; }
  std::string GetAStr(std::int32_t) override { return {}; }
  bool GetBool(std::int32_t) override { return false; }
  void SetBool(std::int32_t, bool) override {}
  std::int32_t GetInt(std::int32_t) override { return 0; }
  void SetFolder(TMailFolder *) override {}

private:
  std::vector<THierarchyItem *> fTop;
};
