#include "config/settings_services.h"

#include "config/workplace_settings.h"
#include "foundation/files_paths.h"

TSettingsSectionServices &SettingsSectionServices() {
  static auto *s = new TSettingsSectionServices;
  return *s;
}

std::u16string SettingsWorkingDir() {
  auto &h = WorkplaceSectionHooks();
  std::u16string dir = h.WorkingDirectory ? h.WorkingDirectory() : GetDefaultMailDir();
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  return dir;
}
