#pragma once
// The tree/list control as the platform's accessibility sees it: the control
// is a list whose children are its visible rows (list items) followed by the
// header's columns, each answered by the control's accessibility object
// (widgets/treeview/xt_accessibility.h). Installed by the control itself.

#include <QAccessibleInterface>

#include <cstdint>

class TXTreeView;

// Installs the interface factory of the control once per process.
void InstallXTreeViewAccessible();
// The interface of the control (Id 0) or of one of its rows or columns; null
// while accessibility is off or for an id without a child.
QAccessibleInterface *XTreeViewAccessibleChild(TXTreeView *View, std::int32_t Id);
