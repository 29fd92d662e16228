/*
 * Builds the text shown when an account's lock is refused, and points the account's stores at
 * their files in its present home directory.
 */
#include "model/account_home.h"

#include <cerrno>
#include <cstring>

#include "config/store_files.h"
#include "config/user_variables.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_filters.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "platform/utf.h"

std::u16string AccountEditLockText(TUser &U) {
  const int code = U.LockErrorCode();
  const std::u16string lockFile = LowerCaseW(AccountFiles(U).HomeDir() + u"/account.lck");
  // A lock error code of 0 holds no system reason, so the text for EAGAIN stands in.
  return GetLngString(274) + u"\n\n" + lockFile + u"\n" + Utf8ToUtf16(std::strerror(code ? code : EAGAIN));
}

void ChangeDirDependencies(TUser &U) {
  TAccountFiles &files = AccountFiles(U);
  // Only stores that are already open are pointed anew; a null one is passed over and is not
  // opened here.
  if (U.FolderDB) U.FolderDB->SetFileName(FolderStorageFileName(&files));
  if (files.fQTBase) files.fQTBase->SetFileName(files.FileInHome(GetAccountQtbFileName()));
  if (files.variables) files.variables->SetFileName(files.FileInHome(GetAccountVarFileName()));
  if (files.UserLists) files.UserLists->SetFileName(files.FileInHome(GetAccountLstFileName()));
  files.Filters().ChangeDirDependencies();
}
