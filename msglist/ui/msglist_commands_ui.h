#pragma once
// The list pane's commands in the running program: the frame's list gets the
// popup menu and the message toolbar of the "MsgCtl" layouts, built by the GUI
// controller over the pane's copy of the commands, and the pane's window
// hooks that need Qt (modifier keys, clipboard, desktop links, the dialogs
// its commands open) are filled.

#include <cstdint>
#include <string>
#include <vector>

class TGuiController;
class TMailMessage;
class TMessageListFrame;
class TMsgListPane;

// Builds the frame's menus from the "MsgCtl" layout collection with Gui (the
// program's controller when nullptr); nothing without a controller or
// without the commands' definitions.
void AttachMsgListCommands(TMessageListFrame &Frame, TGuiController *Gui = nullptr);

// "ViewMLVColumns": the list's view mode (else the view tag's default) in
// the view-mode editor, whole when it is a stored mode, its columns only
// otherwise; on OK the list applies it and the holder keeps it.
void SetupPaneColumns(TMsgListPane &P);
// Saving the view as a new mode: a mode made from the list's columns, named
// "ViewMode" and the number of modes, in the editor; the mode stored on OK
// becomes the list's view mode.
void SavePaneViewModeAsNew(TMsgListPane &P);
// "Re-filter Messages" over the pane's folder and the messages, with the
// configuration's profile at Profile chosen (below 0: none); test mode opens
// nothing, as this window cannot test without acting.
void OpenPaneRefilter(TMsgListPane &P, const std::vector<TMailMessage *> &Messages, bool TestMode,
                      std::intptr_t Profile);
// "Create Mail Filter" for the message, its sender and recipients (modal).
void OpenPaneFilterCreator(TMailMessage *M, const std::u16string &Sender, const std::u16string &Recipients);
