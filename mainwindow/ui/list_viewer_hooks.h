#pragma once
// The main window's side of the separate list viewer's commands: its
// folder actions run through the window's folder commands on the viewer
// pane's folder, its account commands through the mail commands for the
// pane's account, and "AccountMsgSort" opens the "Sorting Office" window.

// Fills MsgListViewerHooks(); the window's set-up calls it once.
void InstallListViewerHooks();
