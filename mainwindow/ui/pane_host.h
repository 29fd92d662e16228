#pragma once
// The window's pane area (pnWindow): MPanel, BottomPanel and the two
// splitters, with the folder tree, the list and the viewer placed in them
// as the pane layout of the split mode says. A resize keeps the docked panes'
// sizes; dragging a splitter sizes the pane beside it.

#include <QWidget>

#include <array>

#include "mainwindow/pane_layout.h"

class TPaneHost : public QWidget {
public:
  explicit TPaneHost(QWidget *Parent = nullptr);

  // The widgets of the tree, the list and the viewer, placed from now on.
  void SetPaneWidget(TMainPane Pane, QWidget *Widget);
  QWidget *PaneWidget(TMainPane Pane) const { return fWidgets[Pane]; }
  TPaneLayout &Layout() { return fLayout; }
  // Places every widget as the layout says now.
  void Relayout();

protected:
  void resizeEvent(QResizeEvent *E) override;

private:
  TPaneLayout fLayout;
  std::array<QWidget *, kMainPaneCount> fWidgets{};
};
