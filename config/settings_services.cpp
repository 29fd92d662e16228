/*
 * Defines the settings hook table and finds the settings folder, adding a final "/" where missing;
 * an empty path stays empty.
 */
#include "config/settings_services.h"

#include "foundation/hook_tables.h"

#include "config/workplace_settings.h"
#include "foundation/files_paths.h"

PL_HOOK_TABLE(TSettingsSectionServices, SettingsSectionServices)

std::u16string SettingsWorkingDir() {
  auto &h = WorkplaceSectionHooks();
  std::u16string dir = h.WorkingDirectory ? h.WorkingDirectory() : GetDefaultMailDir();
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  return dir;
}
