#pragma once
// The tree/list control as a widget: a scroll area whose viewport shows the
// rows of its core (msglist/control/xtv_view_core.h), painted on the canvas,
// with the basic keyboard and mouse selection, expansion, check boxes and
// header sorting.

#include <QAbstractScrollArea>

#include <functional>

#include "msglist/control/xtv_view_core.h"

class TXTreeView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TXTreeView(QWidget *Parent = nullptr);
  ~TXTreeView() override;

  TXTreeViewCore &Core() { return *fCore; }
  TXTVNodes &Nodes() { return *fCore->Nodes(); }
  TXTVColumns &Columns() { return *fCore->Columns(); }
  // Replaces the node store or the column set and binds it to the control.
  void SetNodes(std::unique_ptr<TXTVNodes> ANodes);
  void SetColumns(std::unique_ptr<TXTVColumns> AColumns);

  // Right on a collapsed node expands it and moves down; on a leaf moves down.
  bool RightExpandAndGo = false;
  // The focused node's data changed (after a selection move).
  std::function<void(TXTreeView *Sender, TObject *Data)> OnFocusItem;

protected:
  void paintEvent(QPaintEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseDoubleClickEvent(QMouseEvent *E) override;
  void keyPressEvent(QKeyEvent *E) override;
  void wheelEvent(QWheelEvent *E) override;
  void changeEvent(QEvent *E) override;

private:
  std::unique_ptr<TXTreeViewCore> fCore;
  bool fApplying = false;

  void BindNodes();
  void Relayout();
  void ApplyScrollBars();
  void SelectRow(int Row, TShiftState Shift);
  // Moves the focus Delta rows, over disabled rows.
  void MoveFocusBy(int Delta, TShiftState Shift);
};
