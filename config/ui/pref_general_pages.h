#pragma once
// The controls of the preferences pages that stand for single settings
// (General, System, Address History, Message List, Date/Time Format,
// Attachment Security, Other options, Confirmations, SmartPellam, Inbox
// Analyzer), each named as its setting's control so that callers and tests
// find it by object name. Their rules live in config/pref_general_pages.h.

class TGlobalPrefDlg;
struct TPrefNeighbours;

// Puts the controls on the dialog's pages and installs their page handlers.
void InstallGeneralPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours);
