#pragma once
// The controls of the Plug-Ins and Anti-Virus pages of the preferences
// dialog, and the window that shows a plug-in's information text. Their
// rules live in config/pref_plugin_pages.h.

#include <QTextBrowser>

class TGlobalPrefDlg;
struct TPrefNeighbours;

// Puts the controls on the dialog's pages and installs their page handlers.
void InstallPluginPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours);

// A text view that loads nothing from outside: images, style sheets and
// links of the text stay unloaded, and it runs no scripts.
class TPluginInfoView : public QTextBrowser {
public:
  explicit TPluginInfoView(QWidget *Parent = nullptr);
  QVariant loadResource(int Type, const QUrl &Name) override;
};
