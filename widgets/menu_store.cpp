// The menu store's walk, search, paths and recorded moves.

#include "widgets/menu_store.h"

#include <algorithm>

#include "foundation/messages.h"
#include "foundation/text_utils.h"

std::u16string controls::StripAccelerators(const std::u16string &S) {
  std::u16string R;
  R.reserve(S.size());
  for (char16_t C : S)
    if (C != u'&') R += C;
  return R;
}

// The parent's items own the node, while AllList only refers to it. Joining before any child is
// made puts AllList in pre-order.
TAbstrMenuItem::TAbstrMenuItem(IMenuSource *MI, TAbstrMenuItem *pmi, std::vector<TAbstrMenuItem *> &AllList)
    : SourceMenu(MI), parent(pmi) {
  if (pmi) pmi->items.push_back(this);
  AllList.push_back(this);
}

// Frees the whole subtree but does not take the node out of its parent's items or AllList, so only
// roots may be deleted directly.
TAbstrMenuItem::~TAbstrMenuItem() {
  for (TAbstrMenuItem *I : items) delete I;
}

void TAbstrMenuItem::AddChildren(IMenuSource *Source, std::vector<TAbstrMenuItem *> &AllList) {
  if (!Source) return;
  for (int i = 0; i < Source->Count(); ++i) {
    IMenuSource *C = Source->Item(i);
    // Skipped entries get no node, so a node's index counts just the entries kept; RecordMoves
    // turns that index into key presses.
    if (!C || !C->Visible() || C->IsSeparator() || C->Caption() == u"-") continue;
    new TMyIMenu(C, this, AllList);  // joins items
  }
}

// With ">" as separator and empty hints, File under the main menu gives "Main Menu > File ",
// trailing blank included.
std::u16string TAbstrMenuItem::GetfullTextW(const std::u16string &razd) const {
  if (!parent) return namew + u" " + hintw;
  return parent->GetfullTextW(razd) + razd + u" " + namew + u" " + hintw;
}

bool TAbstrMenuItem::FindTextW(const std::u16string &s) const {
  // An empty text would be found at position 0 of every node.
  if (s.empty()) return false;
  return UpperCaseW(namew + u" " + hintw).find(UpperCaseW(s)) != std::u16string::npos;
}

TAbstrMenuItem *TAbstrMenuItem::MainParent() {
  TAbstrMenuItem *N = this;
  while (N->parent) N = N->parent;
  return N;
}

TMyMMenu::TMyMMenu(IMenuSource *MI, std::vector<TAbstrMenuItem *> &AllList) : TAbstrMenuItem(MI, nullptr, AllList) {
  namew = GetLngStringDef(1455, u"Main Menu");
  AddChildren(MI, AllList);
}

TMyPMenu::TMyPMenu(IMenuSource *MI, const std::u16string &Name, std::vector<TAbstrMenuItem *> &AllList)
    : TAbstrMenuItem(MI, nullptr, AllList) {
  namew = Name;
  AddChildren(MI, AllList);
}

TMyIMenu::TMyIMenu(IMenuSource *MI, TAbstrMenuItem *pmi, std::vector<TAbstrMenuItem *> &AllList)
    : TAbstrMenuItem(MI, pmi, AllList) {
  namew = controls::StripAccelerators(MI->Caption());
  hintw = MI->Hint();
  // Called here and not in the base constructor, where the virtual CanAdd would still be the base
  // version that answers false.
  if (CanAdd()) AddChildren(MI, AllList);
}

void TMyIMenu::UseMenu() {
  if (SourceMenu && SourceMenu->Enabled()) SourceMenu->Click();
}

// A disabled item keeps its own node, but its submenu is not walked.
bool TMyIMenu::CanAdd() const { return SourceMenu && SourceMenu->Enabled() && SourceMenu->Count() > 0; }

std::vector<bool> &MenuMoves() {
  static std::vector<bool> Moves;
  return Moves;
}

// For the second entry of the second menu in a bar this appends Down (one entry on), Down (opens
// the menu), Right (one menu on). Replayed backwards that is Right, Down, Down. A submenu inside a
// menu is opened with Right instead.
void RecordMoves(const TAbstrMenuItem *Node, std::vector<bool> &Moves) {
  while (Node && Node->parent) {
    const TAbstrMenuItem *P = Node->parent;
    const auto It = std::find(P->items.begin(), P->items.end(), Node);
    const auto Before = It - P->items.begin();
    for (std::ptrdiff_t i = 0; i < Before; ++i) Moves.push_back(P->MoveHoris());
    if (P->parent) Moves.push_back(P->parent->AddMove() == 1);
    Node = P;
  }
}

TMenuStore::TMenuStore(const TMenuForm &Mform, bool Popup, bool MainMenu) {
  if (MainMenu && Mform.MainMenu) {
    // Menus and LockPopMenus grow together, since GoInMenu uses the index of a root in one to read
    // the other.
    Menus.push_back(new TMyMMenu(Mform.MainMenu, AllList));
    LockPopMenus.push_back(nullptr);
  }
  if (!Popup) return;
  // Each popup yields one root, for the first control that uses it.
  std::vector<IMenuSource *> Done;
  for (const TMenuForm::TPopupUse &U : Mform.Popups) {
    if (!U.Popup || std::find(Done.begin(), Done.end(), U.Popup) != Done.end()) continue;
    const std::u16string Name = Mform.PopupCaption ? Mform.PopupCaption(U.Popup, U.Control) : std::u16string();
    // The popup is not marked as done here, so a later control sharing it can still supply a name.
    if (Name.empty()) continue;
    Done.push_back(U.Popup);
    // Runs before the walk, so changes it makes to the items are seen by the tree.
    if (Mform.OnPopup) Mform.OnPopup(U.Popup);
    Menus.push_back(new TMyPMenu(U.Popup, Name, AllList));
    LockPopMenus.push_back(U.Control);
  }
}

TMenuStore::~TMenuStore() {
  for (TAbstrMenuItem *R : Menus) delete R;
}

void TMenuStore::GoInMenu(TAbstrMenuItem *MMI, TMenuOpener &Opener) {
  if (!MMI) return;
  std::vector<bool> &Moves = MenuMoves();
  Moves.clear();
  RecordMoves(MMI, Moves);
  Opener.ShowForm();
  // Started before the menu opens, so the timer is already running should PopupAt return only
  // after the menu closes.
  Opener.SetKeyTimer(true);
  TAbstrMenuItem *Root = MMI->MainParent();
  const auto It = std::find(Menus.begin(), Menus.end(), Root);
  void *Control = It == Menus.end() ? nullptr : LockPopMenus[static_cast<std::size_t>(It - Menus.begin())];
  if (Control) {
    // Added last and so replayed first: one Down enters the popup before the recorded moves count
    // on from its first entry.
    Moves.push_back(false);
    Opener.PopupAt(Control, Root->SourceMenu, 15, 15);
  } else {
    Opener.ActivateMenuBar();
  }
}

void TMenuStore::ReplayMoves(TMenuOpener &Opener) {
  Opener.SetKeyTimer(false);
  const std::vector<bool> &Moves = MenuMoves();
  for (auto It = Moves.rbegin(); It != Moves.rend(); ++It) Opener.PressMove(*It);
}
