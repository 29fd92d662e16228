#pragma once
// The menu store: a window's main menu and the popup menus of its controls
// walked into a tree of nodes that can be searched by caption and hint, that
// name their path from the menu root, and that record the moves that open
// the menus at a node (Right between the entries of a menu bar, Down inside
// a menu). The menus themselves are reached through a small interface, so
// the store knows no widget library.

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One menu object: a menu bar, a popup menu or an item of either.
class IMenuSource {
public:
  virtual ~IMenuSource() = default;
  virtual std::u16string Caption() const = 0;
  virtual std::u16string Hint() const = 0;
  virtual bool Visible() const = 0;
  virtual bool Enabled() const = 0;
  virtual bool IsSeparator() const = 0;
  virtual int Count() const = 0;
  virtual IMenuSource *Item(int Index) const = 0;
  // Runs the item's command.
  virtual void Click() = 0;
};

// What a form offers the store: its main menu (nullptr: none) and, in
// component order, its controls with their popup menus. PopupCaption names a
// popup root; an empty name leaves the popup out. OnPopup is called for each
// popup root before its items are walked.
struct TMenuForm {
  IMenuSource *MainMenu = nullptr;
  struct TPopupUse {
    void *Control = nullptr;
    IMenuSource *Popup = nullptr;
  };
  std::vector<TPopupUse> Popups;
  std::function<std::u16string(IMenuSource *Popup, void *Control)> PopupCaption;
  std::function<void(IMenuSource *Popup)> OnPopup;
};

namespace controls {
// Removes every "&" of a caption ("&&" goes too, unlike the viewer's
// security captions, which keep one).
std::u16string StripAccelerators(const std::u16string &S);
}  // namespace controls

class TAbstrMenuItem {
public:
  // The node of MI under pmi (nullptr for a root); it joins pmi's items and
  // AllList before its children are walked.
  TAbstrMenuItem(IMenuSource *MI, TAbstrMenuItem *pmi, std::vector<TAbstrMenuItem *> &AllList);
  virtual ~TAbstrMenuItem();
  TAbstrMenuItem(const TAbstrMenuItem &) = delete;
  TAbstrMenuItem &operator=(const TAbstrMenuItem &) = delete;

  // True when moving between this node's children takes Right, False when Down.
  virtual bool MoveHoris() const { return false; }
  // The key that opens a child of this node: 2 Down, 1 Right.
  virtual int AddMove() const { return 1; }
  // Runs the node's command (an enabled item is clicked).
  virtual void UseMenu() {}
  // Whether the node's children are walked.
  virtual bool CanAdd() const { return false; }

  // The path from the root: the root's name and hint, then per level the
  // separator, a blank, the name, a blank and the hint.
  std::u16string GetfullTextW(const std::u16string &razd) const;
  // Whether the upper-cased S occurs in the upper-cased name + " " + hint; an empty S matches nothing.
  bool FindTextW(const std::u16string &s) const;
  TAbstrMenuItem *MainParent();

  std::u16string namew, hintw;
  IMenuSource *SourceMenu = nullptr;
  std::vector<TAbstrMenuItem *> items;  // owned
  TAbstrMenuItem *parent = nullptr;

protected:
  // Walks the visible, non-separator children of Source under this node.
  void AddChildren(IMenuSource *Source, std::vector<TAbstrMenuItem *> &AllList);
};

// The form's main menu ("Main Menu").
class TMyMMenu : public TAbstrMenuItem {
public:
  TMyMMenu(IMenuSource *MI, std::vector<TAbstrMenuItem *> &AllList);
  bool MoveHoris() const override { return true; }
  int AddMove() const override { return 2; }
};

// A popup menu of a control, named by the form.
class TMyPMenu : public TAbstrMenuItem {
public:
  TMyPMenu(IMenuSource *MI, const std::u16string &Name, std::vector<TAbstrMenuItem *> &AllList);
};

// An item of a menu.
class TMyIMenu : public TAbstrMenuItem {
public:
  TMyIMenu(IMenuSource *MI, TAbstrMenuItem *pmi, std::vector<TAbstrMenuItem *> &AllList);
  void UseMenu() override;
  bool CanAdd() const override;
};

// The moves that open the menus at a node, shared by every store of the
// process (one menu opens at a time): True Right, False Down, recorded from
// the node upwards and replayed from the last entry back to the first.
std::vector<bool> &MenuMoves();
// Appends the moves from Node up to its root.
void RecordMoves(const TAbstrMenuItem *Node, std::vector<bool> &Moves);

// What opening a menu at a node needs of the window.
class TMenuOpener {
public:
  virtual ~TMenuOpener() = default;
  // Shows the form and brings it to the front.
  virtual void ShowForm() = 0;
  // Pops the popup menu up at (X, Y) of the control.
  virtual void PopupAt(void *Control, IMenuSource *Popup, int X, int Y) = 0;
  // Activates the form's menu bar (Alt pressed and released).
  virtual void ActivateMenuBar() = 0;
  // The key timer (200 ms): started, or stopped.
  virtual void SetKeyTimer(bool On) = 0;
  // One recorded move: Right (True) or Down (False).
  virtual void PressMove(bool Right) = 0;
};

class TMenuStore {
public:
  // Walks the main menu (when MainMenu) and the popups (when Popup) of Mform.
  TMenuStore(const TMenuForm &Mform, bool Popup, bool MainMenu);
  ~TMenuStore();
  TMenuStore(const TMenuStore &) = delete;
  TMenuStore &operator=(const TMenuStore &) = delete;

  // Records the moves to MMI, shows the form and opens the root's menu; the
  // key timer replays the moves (ReplayMoves).
  void GoInMenu(TAbstrMenuItem *MMI, TMenuOpener &Opener);
  // The key timer fired: it stops and the moves are replayed, last first.
  void ReplayMoves(TMenuOpener &Opener);

  std::vector<TAbstrMenuItem *> AllList;  // every node, roots included, in walk order
  std::vector<TAbstrMenuItem *> Menus;    // the roots (owned)
  std::vector<void *> LockPopMenus;       // per root: the popup's control, nullptr for the main menu
};
