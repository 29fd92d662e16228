#include "addrbook/auth_db.h"

#include <mutex>

#include "config/settings_services.h"
#include "config/store_files.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

std::string TStoredAuthDC::Token(std::int32_t Idx) { return Utf16ToUtf8(UnscramblePassword(GetAStr(Idx), false)); }

void TStoredAuthDC::SetToken(std::int32_t Idx, const std::string &V) {
  if (Token(Idx) == V) return;
  SetAStr(Idx, V.empty() ? std::string() : ScramblePassword(Utf8ToUtf16(V), false));
  SetModified(true);
}

std::unique_ptr<TStoredDC> TAuthDB::NewItem(std::uint32_t) { return std::make_unique<TStoredAuthDC>(); }

std::u16string TAuthDB::Key(const std::u16string &AType, const std::u16string &AAccount) {
  return UpperCaseW(AType + u":" + AAccount);
}

void TAuthDB::CheckInItems(const TDCSItemList &AItems, bool Added) {
  TDCStorageExplicitFilename::CheckInItems(AItems, Added);
  for (TStoredDC *dc : AItems)
    if (auto *item = dynamic_cast<TStoredAuthDC *>(dc)) fAccounts[Key(item->Kind(), item->Account())] = item;
}

void TAuthDB::ItemsDeleted(const TDCSItemList &AItems) {
  for (TStoredDC *dc : AItems)
    for (auto it = fAccounts.begin(); it != fAccounts.end();)
      it = it->second == dc ? fAccounts.erase(it) : std::next(it);
  TDCStorageExplicitFilename::ItemsDeleted(AItems);
}

TStoredAuthDC *TAuthDB::GetAuthItem(const std::u16string &AType, const std::u16string &AAccount, bool AutoCreate) {
  if (auto it = fAccounts.find(Key(AType, AAccount)); it != fAccounts.end()) return it->second;
  if (!AutoCreate) return nullptr;
  TStoredAuthDC fresh;
  fresh.SetWStr(TStoredAuthDC::kKind, AType);
  fresh.SetWStr(TStoredAuthDC::kAccount, AAccount);
  auto *stored = dynamic_cast<TStoredAuthDC *>(UpdateItem(&fresh));
  if (stored) fAccounts[Key(AType, AAccount)] = stored;
  return stored;
}

namespace {

std::unique_ptr<TAuthDB> &Instance() {
  static std::unique_ptr<TAuthDB> db;
  return db;
}

TStartupRegistration gFinalizeStep(FinalizeAuthDB, slmShutdown, 19855, u"FinalizeAuthDB");

}  // namespace

TPellamCriticalSection &AuthDBLock() {
  static TPellamCriticalSection cs;
  return cs;
}

TAuthDB &GetAuthDB() {
  std::lock_guard lock(AuthDBLock());
  auto &db = Instance();
  if (!db) db = CreateDCStorage<TAuthDB>(SettingsWorkingDir() + GetAccountAuthFileName());
  return *db;
}

void FinalizeAuthDB() {
  std::lock_guard lock(AuthDBLock());
  if (auto &db = Instance()) {
    db->Flush();
    db.reset();
  }
}
