#include "mainwindow/new_folder.h"

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"

TNewFolderNameError CheckNewFolderName(TMailFolder *Parent, const std::u16string &Name) {
  const std::u16string name = TrimW(Name);
  if (name.empty()) return nfnEmpty;
  if (name.find_first_of(u"/\\") != std::u16string::npos) return nfnSeparator;
  if (Parent)
    for (int i = 0; i < Parent->Count(); ++i) {
      TMailFolder *S = Parent->GetSubfolder(i);
      // A standard folder is known by its stored name and by the name the tree shows.
      if (S && (CompareTextW(S->GetSearchableName(), name) == 0 || CompareTextW(S->DisplayName(), name) == 0))
        return nfnExists;
    }
  return nfnOk;
}

std::u16string NewFolderNameErrorText(TNewFolderNameError Error, const std::u16string &Name) {
  switch (Error) {
    case nfnEmpty: return GetLngString(1833);
    case nfnSeparator: return GetLngString(2216);
    case nfnExists: return FormatW(GetLngString(45), {TrimW(Name)});
    default: return {};
  }
}

std::u16string NewFolderCaption(TUser *Account) {
  return GetLngString(Account && Account->IsRoot() ? 2215 : 44);
}

TMailFolder *CreateNewFolder(TUser *U, TMailFolder *Parent, const std::u16string &Name) {
  if (!U || !Parent || CheckNewFolderName(Parent, Name) != nfnOk) return nullptr;
  const std::u16string name = TrimW(Name);
  // The account's maker takes a path under its top level: the parent's path and the new name.
  const std::u16string path = Parent == U->Folders ? name : Parent->FullNameSearchable() + u"\\" + name;
  TMailFolder *F = U->MakeFolder(path, 0, 0, U->Folders);
  return F && F->Owner == Parent ? F : nullptr;
}
