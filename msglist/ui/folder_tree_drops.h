#pragma once
// The folder tree's drags and drops as a widget sees them: rows of the tree
// itself (reordering and moving accounts and folders), messages dragged
// from a message list of this process (moved, or copied with Ctrl, by the
// list pane's own copy and move), files from outside (a new message), and
// rows dropped on a favourite set's tab of the strip. The rules are the
// pane's (msglist/foldertree/folder_drops.h); this binds the controls to them.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class TDropSource;
class TFolderTreePane;
class TMailMessage;
class TMxVistaTabSet;
class TObject;
class TXTreeView;

class TFolderTreeDrops : public QObject {
public:
  // Binds the tree's drop target and drags and the strip's drops to Pane;
  // all three outlive this object.
  TFolderTreeDrops(TXTreeView &Tree, TFolderTreePane &Pane, TMxVistaTabSet &Tabs);
  ~TFolderTreeDrops() override;

  // Whether Ctrl is held during the drag (the drop target's last key state;
  // tests may replace it).
  std::function<bool()> CtrlDown;

  // The messages of a message list of this process that a drag carries
  // (Source: the drag's component), empty for any other drag.
  static std::vector<TMailMessage *> DraggedMessages(TObject *Source);
  // The drop of messages of the list Source on the node Target: the list's
  // pane copies or moves them into the row's folder.
  void DropMessages(TObject *Source, std::int32_t Target);

protected:
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  bool DragOver(TObject *Source, std::int32_t Target);
  void Drop(TObject *Source, std::int32_t Target);
  // The component the dragged data names (this process only), nullptr for none.
  TObject *DragComponent();

  TXTreeView &fTree;
  TFolderTreePane &fPane;
  TMxVistaTabSet &fTabs;
  unsigned fShift = 0;
  std::unique_ptr<TDropSource> fRowSource;
};
