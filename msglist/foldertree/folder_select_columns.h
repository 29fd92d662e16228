#pragma once
// The column set of a tree of accounts and folders, as the folder selector
// and the dialogs that tick folders show them: the columns' headers, the
// cell texts the accounts and folders give (the view-mode column the name of
// their message list's view mode), the accessible text of a row, the folder
// and account icons and the taller account rows. The rows' data objects are
// the accounts (TUser) and folders (TMailFolder) themselves.

#include <cstdint>
#include <string>

#include "widgets/treeview/xtv_columns.h"

class TMailFolder;
class TObject;
class TUser;
class TViewMode;

namespace fldcol {
constexpr std::int32_t Name = 1, Unread = 2, Total = 3, Infected = 7, Deleted = 8, Size = 9, ViewMode = 10,
                       FolderPath = 25;
}

class TXTVFolderColumns : public TXTVColumns {
public:
  explicit TXTVFolderColumns(TXTVControl *AView = nullptr) : TXTVColumns(AView) {}
  const char *ClassName() const override { return "TXTVFolderColumns"; }

  std::u16string GetColumnName(std::int32_t AIndex) override;
  TXTVColumnFlags GetColumnFlags(std::int32_t Index) override;
  void GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;
  // A folder: its name, a tab, "folder", then a tab and each count above 0
  // of the set's count columns; an account: its name, a tab, "account" and,
  // while its password is known, its unread and total counts.
  std::u16string GetItemName(std::int32_t ANode, TObject *AData) override;
  int GetImageWidth(std::int32_t ANode, TObject *AData) override;
  // The folder's or account's icon at the rectangle's left edge (opened when selected).
  void DrawItemImage(std::int32_t ANode, TObject *AData, const TRect &R, TXTVDrawState State, const TRect &Clip,
                     TCanvas &Canvas) override;
  // Account rows are 5 pixels taller than the default row.
  int GetItemHeight(TObject *AData) override;
  // A single column follows the tree's width.
  bool AutoAdjustSingleColumn() override { return true; }

  TUser *DefUser = nullptr;
};

// The name of the view mode of an account's or a folder's message list
// (empty when it has none).
std::u16string MessageListViewModeName(TObject *Obj);
// Whether that view mode has the display name of VM.
bool UsesViewModeNamed(TObject *Obj, TViewMode *VM);
