#pragma once
// The attachments of the message view frame: how they are shown (a list
// pane on one side of the part view, a button in the header block, or not
// at all), the commands of their menus, and dragging them out as files into
// a private temporary folder that is cleaned up a minute after the drop.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "viewer/frame/attach_commands.h"

class TAttach;
class TDropFileSource;
class TSystemImageList;

enum TVFAttachPaneMode : int { vfamAsPane, vfamAsButton, vfamAlwaysHide };
enum TVFAttachAlign : int { vfaLeft, vfaRight, vfaTop, vfaBottom };

// The widgets of the attachments as the pane drives them; the defaults do nothing.
class TAttachPaneControls {
public:
  virtual ~TAttachPaneControls() = default;
  // lvFiles: one item per attachment (caption, icon index).
  virtual void FillList(const std::vector<std::pair<std::u16string, int>> &) {}
  // The indexes of the selected items, in order.
  virtual std::vector<int> SelectedItems() { return {}; }
  virtual void SelectAllItems() {}
  virtual void SelectItem(int) {}
  // The pane with its splitter, and the attachment button of the header block.
  virtual void SetPaneVisible(bool) {}
  virtual void SetButtonVisible(bool) {}
  // The pane's side and its width (left, right) or height (top, bottom).
  virtual void PlacePane(TVFAttachAlign, int) {}
  // Small icons in a list, or large icons.
  virtual void SetSmallImages(bool) {}
  // The menus changed (visibility of their commands).
  virtual void MenusChanged() {}
  // The large icons of the list's rows for a drag (nullptr: none), and the
  // index in it of the icon of row Row, whose part has IconIndex.
  virtual TSystemImageList *DragImages() { return nullptr; }
  virtual int DragImageIndex(int /*Row*/, int IconIndex) { return IconIndex; }
};

// The drag of attachments out of the list: the start point, the temporary
// folder of a drag and the files and folders to delete later.
class TVFAttachDrag {
public:
  // A left button press in the list (a double click cannot start a drag).
  void MouseDown(int X, int Y, bool DoubleClick);
  void MouseUp() { fStartX = fStartY = -1; }
  // True when a move from a point on an item has gone far enough for a drag;
  // the point is reset then.
  bool MouseMove(int X, int Y, bool StartOnItem);
  bool HasStartPoint() const { return fStartX != -1 || fStartY != -1; }

  // A new folder inside the private temporary folder for the parts, each
  // with one safe file name in it (mode 0600 once written); the paths go to
  // the drop source. False when no folder could be made.
  bool Prepare(const std::vector<TAttach *> &Parts, TDropFileSource &Source);
  // The target is about to read the files: each part is written to its path.
  // False stops the drop (a write that failed or that the user cancelled).
  bool WriteFiles();
  // The drag ended: a cancelled drag removes its folder; otherwise its files
  // and folder are kept for the cleanup. True when a cleanup is due.
  bool Finish(bool Cancelled);
  // Deletes every file and folder kept for the cleanup.
  void Cleanup();

  const std::string &Folder() const { return fFolder; }
  const std::vector<std::string> &CleanupList() const { return fCleanup; }
  const std::vector<std::string> &Paths() const { return fPaths; }

private:
  int fStartX = -1, fStartY = -1;
  std::string fFolder;
  std::vector<TAttach *> fParts;
  std::vector<std::string> fPaths;
  // Files, and folders ending in "/", to delete.
  std::vector<std::string> fCleanup;
};

// The command of the default attachment action: "open", "save",
// "AttachSendTo", else "print"; and back (other values: vfacNone).
std::u16string DefaultAttachActionName(TVFAttachCommand Cmd);
TVFAttachCommand DefaultAttachActionCommand(const std::u16string &Name);

class TVFAttachPane {
public:
  TVFAttachPane();

  void SetControls(TAttachPaneControls *C) { fControls = C ? C : &fNoControls; }

  // The frame: its attachment list and what a command run needs.
  std::function<const std::vector<TAttach *> &()> Attachments;
  std::function<TVFAttachContext()> Context;

  TVFAttachPaneMode AttachMode() const { return fAttachMode; }
  void SetAttachMode(TVFAttachPaneMode V);
  TVFAttachAlign AttachAlign() const { return fAttachAlign; }
  void SetAttachAlign(TVFAttachAlign V);
  int AttachWidth() const { return fAttachWidth; }
  void SetAttachWidth(int V);
  bool AttachSmallImages() const { return fAttachSmallImages; }
  void SetAttachSmallImages(bool V);
  TVFAttachCommand DefaultAttachCommand() const { return fDefaultAttAction; }
  void SetDefaultAttachCommand(TVFAttachCommand V);
  // Forbids deleting attachments in this frame.
  void DisableAttDeletion();
  bool DeletionDisabled() const { return fDisableDelAtt; }

  // Rebuilds the list from the frame's attachments.
  void FillAttachments();
  // Every attachment (All), else the selected ones; the caller owns the list.
  std::vector<TAttach *> *GetSelAttachments(bool All);
  // The button is shown: attachments in button mode.
  bool ButtonVisible();
  bool PaneVisible();
  // Places the pane or the button anew.
  void Layout();

  // A command of the attachment menus with its value; false when it is not one of them.
  // An unknown attachment command raises Exception.
  bool HandleCommand(const std::u16string &Cmd, const std::u16string &Value);
  // The default command (vfacDefaultAction) or Cmd on the attachment at Index.
  void CommandOnIndex(int Index, TVFAttachCommand Cmd);
  bool Process(std::vector<TAttach *> *L, TVFAttachCommand Cmd, bool DoFreeList);

  // The list's events.
  void SelectionChanged();
  void DoubleClick() { Process(GetSelAttachments(false), vfacOpen, true); }
  void ListEntered();
  // Drags the selected attachments out through Source: their files are
  // written when the target is about to read them; a completed drag starts
  // the cleanup timer. Answers the drag's result (cancelled without parts).
  int DragOut(TDropFileSource &Source);
  // Timer 20 of the frame, which runs Drag.Cleanup when it expires.
  std::function<void(int Ms)> StartCleanupTimer = [](int) {};
  static constexpr int kCleanupDelayMs = 60000;

  // The splitter moved: the pane's new width or height.
  void SplitterMoved(int Size) { fAttachWidth = Size; }

  // The menu items by command name: visible or not. Values shown by the
  // menus: "AttachViewMode", "AttachPaneViewMode", "AttachPaneViewPlace",
  // "DefaultAttachAction".
  bool MenuVisible(const std::u16string &Cmd) const;
  std::u16string MenuValue(const std::u16string &Cmd) const;
  // Told after the controls whenever the menus' visibility or values changed
  // (the frame's commands show them).
  std::function<void()> OnMenusChanged;

  TVFAttachDrag Drag;

private:
  void UpdateMenus();
  void MenusChanged();

  TAttachPaneControls fNoControls;
  TAttachPaneControls *fControls = &fNoControls;
  TVFAttachPaneMode fAttachMode = vfamAsPane;
  TVFAttachAlign fAttachAlign = vfaLeft;
  int fAttachWidth = 125;
  bool fAttachSmallImages = false;
  TVFAttachCommand fDefaultAttAction = vfacSave;
  bool fDisableDelAtt = false;
  std::map<std::u16string, bool> fMenuVisible;
};
