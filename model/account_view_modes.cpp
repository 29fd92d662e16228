// The account's own layout of the message list: its three view modes (0 the
// message list, 1 the virtual-folder lists, 2 the ticker), which its files
// object keeps and stores inside the account's values, and its default
// column record, a value of its own. Folders whose columns are the account's
// read and write them here.

#include <cstdint>
#include <vector>

#include "config/config_db_items.h"
#include "config/mlv_column_setup.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/folder_settings.h"
#include "model/model_startup.h"

namespace {

// After the view-mode blocks of the values (100000 to 129999).
constexpr std::int32_t kDefColumnsRec = 130000;

TViewMode *AccountViewMode(TUser &U, int Tag) {
  if (Tag < 0 || Tag > 2) return nullptr;
  return &AccountFiles(U).ViewModes[Tag];
}

// Tags 0 and 1 are the records of those view modes; tag 2 is the default
// record, the built-in layout until one is stored.
bool AccountColumnsRec(TUser &U, int Tag, std::uint8_t *Full) {
  if (Tag == 0 || Tag == 1) {
    SaveToMLVRec(AccountFiles(U).ViewModes[Tag], Full);
    return true;
  }
  if (Tag != 2) return false;
  const std::int32_t size = U.GetBinaryDataSize(kDefColumnsRec);
  if (size == static_cast<std::int32_t>(kMLVRecSize) || size == static_cast<std::int32_t>(kMLVShortRecSize)) {
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(size));
    U.GetBinaryData(kDefColumnsRec, stored.data(), size);
    ReadMLVRec(stored.data(), stored.size(), Full);
  } else {
    MakeDefaultMLVRec(Full);
  }
  return true;
}

// The expand-all flag of the tag's list follows the view mode, which the
// account's own view mode then copies.
void SetAccountViewMode(TUser &U, int Tag, TViewMode &V) {
  TViewMode *own = AccountViewMode(U, Tag);
  if (!own) return;
  TAccountSettings S(U);
  const bool expand = V.ExpandAllThreads();
  if (Tag == 0) S.SetMCExpandAll(expand);
  else if (Tag == 1) S.SetVCExpandAll(expand);
  else S.SetTCExpandAll(expand);
  if (own != &V) own->Assign(&V);
  own->SetModified(true);
}

void SetAccountColumnsRec(TUser &U, int Tag, const std::uint8_t *Full) {
  if (Tag == 0 || Tag == 1) {
    TViewMode &own = AccountFiles(U).ViewModes[Tag];
    LoadViewModeFromMLVRec(Full, own);
    own.SetModified(true);
  } else if (Tag == 2) {
    U.SetBinaryData(kDefColumnsRec, Full, static_cast<std::int32_t>(kMLVRecSize));
  }
}

}  // namespace

void InstallAccountViewModeHooks() {
  TMLVRecServices &s = MLVRecServices();
  s.AccountViewMode = AccountViewMode;
  s.AccountColumnsRec = AccountColumnsRec;
  s.SetAccountViewMode = SetAccountViewMode;
  s.SetAccountColumnsRec = SetAccountColumnsRec;
}
