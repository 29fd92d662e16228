#pragma once
// The folder tree pane as a widget: the tree control xtFolders over the
// folder sets of the window, with the tab strip FolderTabs of the sets below
// it. The logic lives in TFolderTreePane (msglist/foldertree/); this frame
// binds the control's and the strip's events to it and paints what it asks.
// The owning window connects OnTreeFocus to its message list pane.

#include <QWidget>

#include <memory>
#include <string>

#include "msglist/foldertree/folder_tree_pane.h"

class TFolderTreeDrops;
class TMxVistaTabSet;
class TXTreeView;

class TFoldersFrame : public QWidget {
public:
  explicit TFoldersFrame(QWidget *Parent = nullptr);
  ~TFoldersFrame() override;

  TFolderTreePane &Pane() { return *fPane; }
  TXTreeView &xtFolders() { return *fTree; }
  TMxVistaTabSet &FolderTabs() { return *fTabs; }
  // The tree's and the strip's drops.
  TFolderTreeDrops &Drops() { return *fDrops; }

  // Loads the sets stored under the form name and shows the all-folders set.
  void Setup(std::u16string &AFormName) { fPane->Setup(AFormName); }
  // Refills the tree from the active set; with ForceFocus focuses FocusOn, or else FocusPath.
  void Refill(bool ForceFocus, TObject *FocusOn, const std::u16string &FocusPath) {
    fPane->Refill(ForceFocus, FocusOn, FocusPath);
  }
  void RebuildTree() { fPane->RebuildTree(true); }
  // Told of every change of the focused row: the row (nullptr for none) and
  // whether the owner asked for exactly that object (ForceFocus).
  TFolderTreeFocusEvent &OnTreeFocus() { return fPane->fOnTreeFocus; }
  std::u16string SelectedItemPath() { return fPane->SelectedItemPath(); }
  void SetSelectedItemPath(const std::u16string &P) { fPane->SetSelectedItemPath(P); }
  TObject *SelectedObject() { return fPane->SelectedObject(); }
  void SetSelectedObject(TObject *O) { fPane->SetSelectedObject(O); }
  TMailFolder *CurrentFolder() { return fPane->CurrentFolder(); }
  std::int32_t FindData(TObject *O) { return fPane->FindData(O); }
  // Focuses O and reports it to the owner as forced (message 3167, posted).
  void ForceFocus(TObject *O);
  void InvalidateFolder(TMailFolder *F) { fPane->InvalidateFolder(F); }
  void InvalidateFolders() { fPane->InvalidateFolders(); }
  void StoreTabs() { fPane->StoreTabs(); }
  bool ShowTabs() const { return fPane->ShowTabs(); }
  void SetShowTabs(bool V) { fPane->SetShowTabs(V); }

  QSize sizeHint() const override { return QSize(289, 348); }

protected:
  bool eventFilter(QObject *Watched, QEvent *E) override;
  void showEvent(QShowEvent *E) override;

private:
  void TabsChanged();

  bool fCreated = false;
  QWidget *pnTreeAligner = nullptr;
  TXTreeView *fTree = nullptr;
  TMxVistaTabSet *fTabs = nullptr;
  TFolderTreeDrops *fDrops = nullptr;
  std::unique_ptr<TFolderTreePane> fPane;
};
