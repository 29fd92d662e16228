#pragma once
// The controls of the list pages of the preferences dialog: Message Headers,
// Character Sets (XLAT) and System Hot Keys. Their rules live in
// config/pref_list_pages.h.

class TGlobalPrefDlg;
struct TPrefNeighbours;

// Puts the controls on the dialog's pages and installs their page handlers.
void InstallListPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours);
