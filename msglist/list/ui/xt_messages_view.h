#pragma once
// What the message list's roots ask of the control, answered by a TXTreeView.

#include "msglist/model/ml_items.h"

class TXTreeView;

class TXTreeMsgListView : public IMsgListView {
public:
  explicit TXTreeMsgListView(TXTreeView &AView) : fView(AView) {}
  void SetDrawTreeLines(bool Value) override;
  void SetTopLeftEx(int Left, int Top) override;
  void SetSelectedEx(std::int32_t Node, bool Select, bool Toggle) override;
  void Invalidate() override;
  void InvalidateItem(std::int32_t Node) override;
  std::int32_t TopRow() override;
  std::int32_t RowsInView() override;

private:
  TXTreeView &fView;
};
