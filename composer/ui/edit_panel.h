#pragma once
// Places a body editor control's widget in the panel that hosts it: a panel
// without a layout gets a margin-free vertical one first.

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

inline void PlaceInEditPanel(QWidget *Panel, QWidget *Control) {
  if (!Panel) return;
  if (!Panel->layout()) {
    auto *box = new QVBoxLayout(Panel);
    box->setContentsMargins(0, 0, 0, 0);
  }
  Panel->layout()->addWidget(Control);
}
