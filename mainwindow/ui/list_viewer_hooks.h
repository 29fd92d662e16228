#pragma once
// The main window's side of the separate list viewer's commands: its
// folder actions run through the window's folder commands on the viewer
// pane's folder, its account commands through the mail commands for the
// pane's account, and "AccountMsgSort" opens the "Sorting Office" window.
// The memo window follows the focus of the window's own list pane too.

class TMailerForm;

// Fills MsgListViewerHooks() and binds the memo window to Form's list pane;
// the window's set-up calls it once.
void InstallListViewerHooks(TMailerForm &Form);
