#include "mainwindow/ui/main_hot_keys.h"

#include <gtest/gtest.h>

#include "config/ui/pref_program_services.h"
#include "config/window_layout.h"
#include "widgets/hot_keys.h"
#include "mainwindow/mail_commands.h"

TEST(MainHotKeys, AKeySetInThePreferencesRunsItsCommand) {
  // A key stored in the settings before the window binds its commands.
  HotkeyConfigList() = {{1008, static_cast<std::uint16_t>(0x4000 | 0x8000 | 'R')}};
  TMailCommandHooks saved = MailCommandHooks();
  int activated = 0, toggled = 0;
  MailCommandHooks().MainWindowShown = [] { return false; };
  MailCommandHooks().ActivateMain = [&] { ++activated; };
  MailCommandHooks().ToggleAddressBook = [&] { ++toggled; };
  BindMainHotKeys();
  controls::THotKeyList &list = controls::ProgramHotKeyList();
  EXPECT_EQ(list.GetHKey(1008), 0x4000u | 0x8000u | 'R');
  // The preferences' hot-key page works on the program's list.
  ASSERT_EQ(ProgramPrefNeighbours().HotKeys, &list);
  ProgramPrefNeighbours().HotKeys->SetHKey(1005, 0x4000 | 0x8000 | 'B');
  bool seen = false;
  for (int i = 0; i < list.Count(); ++i) seen = seen || list.GetItem(i).Name == u"Invoke Address Book";
  EXPECT_TRUE(seen);
  // What the display's grab reports when the keys are pressed.
  list.HotKeyPressed(1005);
  list.HotKeyPressed(1008);
  EXPECT_EQ(toggled, 1);
  EXPECT_EQ(activated, 1);
  ReleaseMainHotKeys();
  MailCommandHooks() = saved;
  HotkeyConfigList().clear();
}
