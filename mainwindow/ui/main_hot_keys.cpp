#include "mainwindow/ui/main_hot_keys.h"

#include "config/window_layout.h"
#include "widgets/hot_keys.h"
#include "widgets/ui/x11_hot_keys.h"
#include "mainwindow/mail_commands.h"
#include "mainwindow/main_timers.h"

namespace {

constexpr int kMainHotKeys[] = {1000, 1001, 1002, 1003, 1005, 1006, 1007, 1008, 1009};

}  // namespace

void BindMainHotKeys() {
  controls::THotKeyList &list = controls::ProgramHotKeyList();
  // A key pressed while the key token has been missing for two polls does nothing.
  list.Suspended = [] { return KeyTokenMisses() > 1; };
  InstallProgramHotKeys();
  for (int id : kMainHotKeys) list.SetHandler(id, [id](TObject *) { HandleMailHotKey(id); });
  // The stored keys of the ids that have a record now.
  ApplyHotkeyConfig();
}

void ReleaseMainHotKeys() {
  controls::THotKeyList &list = controls::ProgramHotKeyList();
  for (int id : kMainHotKeys) list.SetHandler(id, nullptr);
}
