#pragma once
// "/ADD": creates a mail account from command-line parameters, or changes
// settings of an existing one, without any dialog. Runs on the command-line
// queue thread and fills the command line's AddUserTask hook.

#include <string>

class TUser;

// The whole command: the text after the switch. Refusals are silent.
void ApplyAccountParams(const std::u16string &Text);
// Sets one account setting by its name (case ignored) from text, with the
// setting's own conversion; false for an unknown name or a value that does
// not convert.
bool SetAccountSettingByName(TUser &U, const std::u16string &Name, const std::u16string &Value);

// Fills the command line's AddUserTask hook.
void InstallCmdLineAddUser();
