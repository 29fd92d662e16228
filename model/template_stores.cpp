/*
 * Ties stored templates to the account's handle list. CheckInItems enters each new template and
 * gives it pointers to the account and the list; SetHandle needs both to find and re-sort its own
 * entry. ItemsDeleted takes the entry out and clears the list pointer before the base class
 * handles the deletion.
 */
#include "model/template_stores.h"

void TQTemplate::Assign(const TObject *O) {
  TStoredDC::Assign(O);
  if (auto *T = dynamic_cast<const TQTemplate *>(O)) {
    User = T->User;
    UserTemplates = T->UserTemplates;
  }
}

void TQTemplate::SetHandle(const std::u16string &V) {
  SetWStr(305, V);
  if (!User || !UserTemplates) return;
  int i = UserTemplates->IndexOfObject(this);
  // A template that is not in the list keeps just the stored handle.
  if (i < 0) return;
  auto *L = dynamic_cast<TStringList *>(UserTemplates);
  if (!L) return;
  // Re-sort rather than delete and add, so that a handle repeating another
  // template's handle does not drop this template from the list.
  L->SetSorted(false);
  L->Put(i, V);
  L->SetSorted(true);
}

std::unique_ptr<TStringList> NewQTemplateList() {
  auto L = std::make_unique<TStringList>();
  L->SetCaseSensitive(false);
  L->SetDuplicates(dupAccept);
  L->SetSorted(true);
  return L;
}

std::unique_ptr<TStoredDC> TQTStorage::NewItem(std::uint32_t AFlags) {
  if (AFlags >= 16 && AFlags <= 31) return std::make_unique<TQTemplate>();
  return nullptr;
}

void TQTStorage::ItemsDeleted(const TDCSItemList &AItems) {
  if (Templates)
    for (TStoredDC *I : AItems) {
      auto *T = dynamic_cast<TQTemplate *>(I);
      if (!T) continue;
      int i = Templates->IndexOfObject(T);
      if (i >= 0) Templates->Delete(i);
      T->UserTemplates = nullptr;
    }
  TDCStorageExplicitFilename::ItemsDeleted(AItems);
}

void TQTStorage::CheckInItems(const TDCSItemList &AItems, bool Added) {
  if (Templates)
    for (TStoredDC *I : AItems) {
      auto *T = dynamic_cast<TQTemplate *>(I);
      // Skipping listed templates means that checking in the same item again adds no second entry,
      // which dupAccept would allow.
      if (!T || Templates->IndexOfObject(T) >= 0) continue;
      Templates->AddObject(T->Handle(), T);
      T->User = User;
      T->UserTemplates = Templates;
    }
  TDCStorageExplicitFilename::CheckInItems(AItems, Added);
}
