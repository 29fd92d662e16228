/*
 * Two defaults of the hook table live here, SelectFolder and ConfirmAttachFiles. The folder choice
 * flattens the account's tree into a list whose positions match the box's items, so the chosen
 * index leads straight back to a folder.
 */
#include "msglist/pane/msglist_pane_hooks.h"

#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "model/folder.h"
#include "msglist/pane/msglist_pane.h"

namespace {

// The folders of an account, depth first, as the choice box lists them.
void CollectFolders(TMailFolder *F, std::vector<TMailFolder *> &Out) {
  // The root passed in is not listed itself; each parent precedes its subfolders.
  if (!F) return;
  for (int i = 0; i < F->Count(); ++i) {
    TMailFolder *Sub = F->GetSubfolder(i);
    if (!Sub) continue;
    Out.push_back(Sub);
    CollectFolders(Sub, Out);
  }
}

}  // namespace

TMailFolder *ChooseFolderInBox(TMsgListPane &P, const std::u16string &Caption, std::uint32_t Options, TUser *U,
                               TMailFolder *Preselected, bool &ToClipboard) {
  // Cleared first, so that every early return reports no clipboard choice.
  ToClipboard = false;
  std::shared_ptr<TMessageBoxPresenter> Boxes = GetMessageBoxPresenter();
  if (!Boxes || !U) return nullptr;
  std::vector<TMailFolder *> Folders;
  CollectFolders(U->Folders, Folders);
  TInputRequest R;
  R.Caption = Caption;
  R.Owner = P.Handle();
  for (TMailFolder *F : Folders) {
    // Taken before the push, so the size is this folder's own index.
    if (F == Preselected) R.DefaultItem = static_cast<int>(R.Items.size());
    R.Items.push_back(F->FullDisplayName());
  }
  if (Options & fsoShowClipBoard) R.Items.push_back(u"To clipboard");
  if (R.Items.empty()) return nullptr;
  const int Chosen = Boxes->ChooseItem(R);
  if (Chosen < 0) return nullptr;
  // With three folders, indexes 0 to 2 are folders and 3 is the clipboard entry, which yields
  // nullptr with ToClipboard set.
  if (static_cast<std::size_t>(Chosen) >= Folders.size()) {
    ToClipboard = (Options & fsoShowClipBoard) != 0;
    return nullptr;
  }
  return Folders[static_cast<std::size_t>(Chosen)];
}

bool AskAttachFiles(const std::vector<std::u16string> &Files) {
  std::u16string Text = u"The link asks to attach these files to the new message:\r";
  for (const std::u16string &F : Files) Text += u"\r" + F;
  Text += u"\r\rAttach them?";
  return AskYesNoWarningDefNo(Text);
}

PL_HOOK_TABLE(TMsgListWindowHooks, MsgListWindowHooks)
