#pragma once
// The panes the main window embeds, each behind the few operations the
// window uses of it, so that a pane of its own subsystem takes the place of
// a stand-in here and nowhere else: the folder tree (the folder sets of the
// message lists) and the message viewer (the message view frame).

#include <QWidget>

#include <functional>
#include <memory>

#include "msglist/pane/msglist_pane.h"

class TObject;
class TPropertyCollection;

// The folder tree pane (ffFolders).
class TFolderTreePane;

class IFolderPane {
public:
  virtual ~IFolderPane() = default;
  virtual QWidget *Widget() = 0;
  // Loads the window's folder sets and shows the set of all folders.
  virtual void Setup() = 0;
  // Fills the tree again from the accounts and their folders.
  virtual void Refill() = 0;
  // Focuses the row of an account or folder (nothing for an unknown one).
  virtual void SetSelectedDataEx(TObject *Data) = 0;
  // The account or folder of the focused row, nullptr when none.
  virtual TObject *GetSelectedData() = 0;
  // Shows or hides the tab strip of the folder sets.
  virtual void SetShowTabs(bool Show) = 0;
  // The window's commands, which the tree's own commands are (nullptr: none).
  virtual void SetPropertyCollection(TPropertyCollection *Col) = 0;
  // The tree's logic, whose rule hooks (collapse, drops, header sort) the window fills.
  virtual TFolderTreePane *TreePane() { return nullptr; }
  // The focus moved to the row of Data (an account or a folder).
  std::function<void(TObject *Data)> OnFolderFocus;
};
std::unique_ptr<IFolderPane> CreateFolderPane(QWidget *Parent);

// The message viewer (VFrame): what the message list shows in it and the
// frame operations the window calls.
class IViewFrame : public IMsgViewFrame {
public:
  virtual QWidget *Widget() = 0;
  // Set up for the main window beside its list pane.
  virtual void Setup(TMsgListPane *ListFrame) = 0;
  // The header settings of the viewer.
  virtual void LoadHdrData() = 0;
  virtual void SaveHdrData() = 0;
};
// A widget of Parent, freed with it.
IViewFrame *CreateViewFrame(QWidget *Parent);
