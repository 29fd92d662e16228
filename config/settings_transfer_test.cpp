/*
 * Checks that hot keys survive a trip through a temporary settings file, and that the live ones
 * reach global.ini, on the fixture's temporary folder and fake hooks.
 */
#include "config/settings_transfer.h"

#include "config/settings_test_support.h"

namespace {

class SettingsTransferTest : public SettingsSectionsTest {};

TEST_F(SettingsTransferTest, SettingsWrittenToATemporaryFileReadBackFromIt) {
  HotkeyConfigList() = {{1001, 577}, {1010, 66}};
  const std::u16string temp = StoreWorkplaceSettingsToTemp();
  ASSERT_FALSE(temp.empty());
  // Emptied so that the two entries checked below can only come from the file.
  HotkeyConfigList().clear();
  LoadWorkplaceSettingsFromFile(temp);
  ASSERT_EQ(HotkeyConfigList().size(), 2u);
  EXPECT_EQ(HotkeyConfigList()[1].Id, 1010);
  EXPECT_EQ(HotkeyConfigList()[1].Key, 66);
  EXPECT_TRUE(DeleteTempFile(temp));
}

TEST_F(SettingsTransferTest, TheLiveHotKeysAreStoredAfterARestore) {
  std::vector<THotkeyState> hotkeys = {{1000, 11}, {1004, 13}};
  SettingsSectionServices().Hotkeys = [&] { return hotkeys; };
  // The stored list is out of date on purpose: 1004 must change from 2 to 13, and 1000 must be
  // added.
  HotkeyConfigList() = {{1004, 2}};
  StoreHotKeyConfig(Ini());
  const std::string ini = Raw(Ini());
  EXPECT_NE(ini.find("[Hotkeys]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("1000=11"), std::string::npos) << ini;
  EXPECT_NE(ini.find("1004=13"), std::string::npos) << ini;
}

}  // namespace
