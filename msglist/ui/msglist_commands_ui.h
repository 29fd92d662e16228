#pragma once
// The list pane's commands in the running program: the frame's list gets the
// popup menu and the message toolbar of the "MsgCtl" layouts, built by the GUI
// controller over the pane's copy of the commands, and the pane's window
// hooks that need Qt (modifier keys, clipboard, desktop links) are filled.

class TGuiController;
class TMessageListFrame;

// Builds the frame's menus from the "MsgCtl" layout collection with Gui (the
// program's controller when nullptr); nothing without a controller or
// without the commands' definitions.
void AttachMsgListCommands(TMessageListFrame &Frame, TGuiController *Gui = nullptr);
