#pragma once
// The controls of the Viewer/Editor pages of the preferences dialog
// (Viewer/Editor, Editor preferences, HTML Viewer, Header Layout, Profile
// Layout and Viewer/Editor Profiles), named as their settings' controls.
// Their rules live in config/pref_viewer_pages.h.

class TGlobalPrefDlg;
struct TPrefNeighbours;

// Puts the controls on the dialog's pages and installs their page handlers.
void InstallViewerPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours);
