#pragma once
// The controls of the View Modes, Tabs and Message Tags pages of the
// preferences dialog.
// Their rules live in config/pref_message_list_pages.h.

class TGlobalPrefDlg;
struct TPrefNeighbours;

// Puts the controls on the dialog's pages and installs their page handlers.
void InstallMessageListPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours);
