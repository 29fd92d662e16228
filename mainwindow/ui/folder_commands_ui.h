#pragma once
// The window's side of the folder and account commands: fills their hooks
// from the main window (its current folder and account, its tree, the file
// dialog and the message boxes) and registers them in its command table.
// The hooks are reached only through that table, which the window frees
// with itself.

class TMailerForm;
class TMainCommandDispatcher;

void RegisterFolderAndAccountCommandsUi(TMainCommandDispatcher &D, TMailerForm *Form);
