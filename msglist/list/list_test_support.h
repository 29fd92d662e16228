#pragma once
// A control for the message list's column set and node store in tests
// without widgets: it answers the nodes and columns it is given and
// measures text with fixed-width characters.

#include "widgets/treeview/xtv_columns.h"
#include "widgets/treeview/xtv_nodes.h"
#include "tests/support/recording_canvas.h"

class TFakeListControl : public TXTVControl {
public:
  TXTVNodes *Nodes() override { return NodeStore; }
  TXTVColumns *Columns() override { return Cols; }
  TTextMeasurer *Measurer() override { return &Fixed; }
  void MakeFocusedVisible() override { ++FocusShown; }
  TXTVNodes *NodeStore = nullptr;
  TXTVColumns *Cols = nullptr;
  TFixedTextMeasurer Fixed;
  int FocusShown = 0;
};
