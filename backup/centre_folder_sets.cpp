#include "backup/centre_folder_sets.h"

#include <algorithm>

#include "config/config_db_items.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"

TCentreFolderSets::TCentreFolderSets(TStoreOf Store) : fStore(std::move(Store)) {}

void TCentreFolderSets::Load() {
  if (fLoaded) return;
  fLoaded = true;
  TConfigFolderSets *c = fStore ? fStore(false) : nullptr;
  if (!c) return;
  const int n = std::max(0, c->GetInt(kFolderSetCount));
  for (int i = 0; i < n; ++i)
    fSets.push_back({i, c->GetWStr(FolderSetNameId(i)), c->GetWStr(FolderSetListId(i)), c->GetBool(FolderSetSubId(i))});
  SortByName();
}

void TCentreFolderSets::SortByName() {
  std::stable_sort(fSets.begin(), fSets.end(),
                   [](const TStoredFolderSet &A, const TStoredFolderSet &B) { return CompareTextW(A.Name, B.Name) < 0; });
}

TStoredFolderSet *TCentreFolderSets::Find(int Number) {
  for (TStoredFolderSet &s : fSets)
    if (s.Number == Number) return &s;
  return nullptr;
}

const TStoredFolderSet *TCentreFolderSets::ByNumber(int Number) const {
  return const_cast<TCentreFolderSets *>(this)->Find(Number);
}

bool TCentreFolderSets::NameTaken(const std::u16string &Name) const {
  return std::any_of(fSets.begin(), fSets.end(), [&](const TStoredFolderSet &S) { return CompareTextW(S.Name, Name) == 0; });
}

std::u16string TCentreFolderSets::ProposedName() const {
  for (int n = 1;; ++n) {
    std::u16string name = FormatW(GetLngString(3020), {n});
    if (!NameTaken(name)) return name;
  }
}

const TStoredFolderSet &TCentreFolderSets::Add(const std::u16string &Name, const std::u16string &Folders, bool SubFolders) {
  int number = 0;
  if (TConfigFolderSets *c = fStore ? fStore(true) : nullptr) {
    number = std::max(0, c->GetInt(kFolderSetCount));
    c->SetInt(kFolderSetCount, number + 1);
    c->SetWStr(FolderSetNameId(number), Name);
    c->SetWStr(FolderSetListId(number), Folders);
    c->SetBool(FolderSetSubId(number), SubFolders);
    c->SaveChanges();
  } else {
    for (const TStoredFolderSet &s : fSets) number = std::max(number, s.Number + 1);
  }
  fSets.push_back({number, Name, Folders, SubFolders});
  SortByName();
  return *Find(number);
}

void TCentreFolderSets::Delete(int Number) {
  const auto it = std::find_if(fSets.begin(), fSets.end(), [&](const TStoredFolderSet &S) { return S.Number == Number; });
  if (it == fSets.end()) return;
  fSets.erase(it);
  TConfigFolderSets *c = fStore ? fStore(true) : nullptr;
  if (!c) return;
  const int last = std::max(0, c->GetInt(kFolderSetCount) - 1);
  c->SetInt(kFolderSetCount, last);
  if (Number < last) {
    // The last set takes the freed slot and its number.
    c->SetWStr(FolderSetNameId(Number), c->GetWStr(FolderSetNameId(last)));
    c->SetWStr(FolderSetListId(Number), c->GetWStr(FolderSetListId(last)));
    c->SetBool(FolderSetSubId(Number), c->GetBool(FolderSetSubId(last)));
    if (TStoredFolderSet *moved = Find(last)) moved->Number = Number;
  }
  c->SetWStr(FolderSetNameId(last), u"");
  c->SetWStr(FolderSetListId(last), u"");
  c->SetBool(FolderSetSubId(last), false);
  c->SaveChanges();
}

void TCentreFolderSets::Rename(int Number, const std::u16string &Name) {
  TStoredFolderSet *s = Find(Number);
  if (!s) return;
  if (TConfigFolderSets *c = fStore ? fStore(false) : nullptr) {
    c->SetWStr(FolderSetNameId(Number), Name);
    c->SaveChanges();
  }
  s->Name = Name;
  SortByName();
}

void TCentreFolderSets::Save(int Number, const std::u16string &Folders, bool SubFolders) {
  TStoredFolderSet *s = Find(Number);
  if (!s) return;
  s->Folders = Folders;
  s->SubFolders = SubFolders;
  TConfigFolderSets *c = fStore ? fStore(false) : nullptr;
  if (!c) return;
  if (c->GetWStr(FolderSetListId(Number)) == Folders && c->GetBool(FolderSetSubId(Number)) == SubFolders) return;
  c->SetWStr(FolderSetListId(Number), Folders);
  c->SetBool(FolderSetSubId(Number), SubFolders);
  c->SaveChanges();
}

TShadowFolderChecker::TShadowFolderChecker(const std::vector<std::u16string> &Names) {
  for (const std::u16string &n : Names) fNames.insert(UpperCaseW(n));
}

bool TShadowFolderChecker::CheckShadow(const std::u16string &Path) {
  const auto it = fNames.find(UpperCaseW(Path));
  if (it == fNames.end()) return false;
  fNames.erase(it);
  return true;
}
