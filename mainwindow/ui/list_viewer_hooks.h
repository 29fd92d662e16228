#pragma once
// The main window's side of the separate list viewer's commands: its
// folder actions run through the window's folder commands on the viewer
// pane's folder, its account commands through the mail commands for the
// pane's account, and "AccountMsgSort" opens the "Sorting Office" window.
// The memo window follows the focus of the window's own list pane too.

class QWidget;
class TMailerForm;
class TMsgListPane;

// Fills MsgListViewerHooks() and binds the memo window to Form's list pane;
// the window's set-up calls it once.
void InstallListViewerHooks(TMailerForm &Form);

// "FolderDistributeColumns" of a list pane (the main window's or a
// viewer's): once the list's own changes are kept, the folder selector
// "Copy column settings to..." copies the pane's folder's column settings
// to the folders and accounts the user ticks.
void DistributePaneColumns(TMsgListPane &P, QWidget *Owner);
// "FolderBrowse" of a list pane: a message list viewer on the pane's folder
// at the list's last message, or at none.
void BrowsePaneFolder(TMsgListPane &P);
