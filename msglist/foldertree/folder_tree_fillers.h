#pragma once
// Filling the standard folder tree (accounts, folders, subfolders) from the
// model through the node store's AddNodes callbacks, finding a row by the
// object it shows, and keeping the top row across a refill.

#include <cstdint>
#include <vector>

#include "msglist/list/folder_select_options.h"
#include "widgets/treeview/xtv_view_core.h"
#include "msglist/foldertree/folder_tree_rows.h"

class TMailFolder;

// Options of the fillers, of the folder selector's set: accounts whose
// password was not given get no row, expanded objects get expanded nodes,
// outboxes get no row.
using fsel::fsoForceExpand;
using fsel::fsoNoOutbox;
using fsel::fsoNoPasswordUsers;

class TStdFillerBase {
public:
  TStdFillerBase(TObject *ASData, TFolderSelectOptions AOptions) : SData(ASData), Options(AOptions) {}
  virtual ~TStdFillerBase() = default;
  // A TXTVNodes::AddNodes callback.
  virtual void Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop) = 0;
  TXTVDataCallback Callback() {
    return [this](TObject *S, std::int32_t N, std::int32_t I, TObject *&D, bool &St) { Add(S, N, I, D, St); };
  }

  TObject *SData;
  std::int32_t SNode = -1;
  TFolderSelectOptions Options;
  // Nodes to expand once they are in the tree (AddNodes links them after the
  // callback); shared with the nested fillers.
  std::vector<std::int32_t> *ToExpand = nullptr;

protected:
  // Adds the subfolders of AFolder under Node through a nested folder filler.
  void AddSubfolders(TXTVNodes &Nodes, std::int32_t Node, TMailFolder *AFolder);
};

// The top level: accounts and top-level folders of the root account. Rows
// are made with `new` and belong to the tree (freed by whoever clears it).
class TStdRootFiller : public TStdFillerBase {
public:
  TStdRootFiller(const std::vector<TObject *> &AList, TObject *ASData, TFolderSelectOptions AOptions)
      : TStdFillerBase(ASData, AOptions), L(AList) {}
  void Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop) override;
  std::vector<TObject *> L;
};

// The subfolders of one folder, recursively.
class TStdFolderFiller : public TStdFillerBase {
public:
  TStdFolderFiller(TMailFolder *AFolder, TObject *ASData, TFolderSelectOptions AOptions)
      : TStdFillerBase(ASData, AOptions), F(AFolder) {}
  void Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop) override;
  TMailFolder *F;
};

// Prepared rows given in order (not owned).
class TStdFolderListFiller : public TStdFillerBase {
public:
  TStdFolderListFiller(const std::vector<TFolderTreeItem *> &AList, TObject *ASData, TFolderSelectOptions AOptions)
      : TStdFillerBase(ASData, AOptions), L(AList) {}
  void Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop) override;
  std::vector<TFolderTreeItem *> L;
};

// Finds the first node whose row shows SearchObject.
class TFldSearcher {
public:
  explicit TFldSearcher(TObject *AObject) : SearchObject(AObject) {}
  void EnumObjects(TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop);
  std::int32_t Search(TXTVNodes &Nodes);
  TObject *SearchObject;
  std::int32_t SearchNode = -1;
};

// Notes the object of the top row and the one above it; after a refill puts
// the first of them still shown back at the top.
class TFldTopRowFocuser : public TFldSearcher {
public:
  explicit TFldTopRowFocuser(TXTreeViewCore &T);
  void RestoreTop(TXTreeViewCore &T);
  TObject *D = nullptr;
  TObject *DD = nullptr;
};

// Fills Nodes under its root from AList (accounts and top-level folders of
// the root account); answers the node of SData, -1 when it has no row.
std::int32_t FillStandardTree(TXTVNodes &Nodes, const std::vector<TObject *> &AList, TObject *SData,
                              TFolderSelectOptions Options);

// Frees every node's row and removes all nodes.
void ClearFolderTree(TXTVNodes &Nodes);
