/*
 * Carries settings to and from backup files by calling the configuration database and the
 * workplace storage; reading and writing share kBackupSettingsStoreFlags, so both cover the same
 * parts.
 */
#include "config/settings_transfer.h"

#include "config/config_db.h"
#include "config/ini_files.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"

void ImportConfigDBFile(const std::u16string &FileName) { ImportConfigDB(FileName); }

void LoadWorkplaceSettingsFromFile(const std::u16string &FileName) {
  LoadWorkplaceSettingsEx(kBackupSettingsStoreFlags, FileName);
}

std::u16string StoreWorkplaceSettingsToTemp() {
  const std::u16string name = MakeTempFileName();
  if (name.empty()) return {};
  try {
    StoreWorkplaceSettingsEx(kBackupSettingsStoreFlags, name);
  } catch (const std::exception &e) {
    WriteExLog(u"Config", u"StoreWorkplaceSettingsToTemp", &e);
    DeleteTempFile(name);
    return {};
  }
  return name;
}

void StoreHotKeyConfig(const std::u16string &FileName) {
  // Must come first, since StoreHotkeys writes the stored list, which may be older than the live
  // keys.
  CaptureHotkeyConfig();
  std::unique_ptr<TConfigStorageIni> S = CreateConfigStorage(FileName, SsfSet(ssfGlobalPref));
  S->SetReadOnly(false);
  StoreHotkeys(*S);
  S->Flush();
}
