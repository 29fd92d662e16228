#pragma once
// Rows and columns of dialog controls that follow the width of their parent
// when a dialog is resized. The lines work on TLineControl, the geometry a
// control shows them; the Qt side adapts widgets to it.

#include <memory>
#include <vector>

#include "platform/object.h"

// The geometry of one control as a line sees it.
class TLineControl {
public:
  virtual ~TLineControl() = default;
  virtual int Left() const = 0;
  virtual int Width() const = 0;
  virtual void SetLeft(int V) = 0;
  virtual void SetWidth(int V) = 0;
  // The smallest width the control allows (0 for none).
  virtual int MinWidth() const { return 0; }
  // The width of the client area (for the main control of a line).
  virtual int ClientWidth() const = 0;
};

class TCtrlLine : public TObject {
public:
  explicit TCtrlLine(TLineControl *MainCtrl) : fMainCtrl(MainCtrl) {}
  // The controls stay their owner's.
  ~TCtrlLine() override = default;
  // Appends the controls in order.
  void AddControls(std::initializer_list<TLineControl *> Ctrls);
  virtual void PerformAlignment() {}

protected:
  std::vector<TLineControl *> fCtrls;
  TLineControl *fMainCtrl;
};

// A column: every control's right edge goes to the main control's client
// width less the right margin.
class TVertCtrlLine : public TCtrlLine {
public:
  TVertCtrlLine(TLineControl *AMainCtrl, int ARightSpace) : TCtrlLine(AMainCtrl), fRightSpace(ARightSpace) {}
  void PerformAlignment() override;

protected:
  // The main control's client width less the margin, not below 0.
  int AvailableWidth() const;
  int fRightSpace;
};

// A row: the control at the resize index takes up the spare width, the
// controls right of it keep their widths and move along.
class THorzSimpleCtrlLine : public TVertCtrlLine {
public:
  using TVertCtrlLine::TVertCtrlLine;
  void PerformAlignment() override;
  int ResizeControlIndex() const { return fResizeControlIndex; }
  // Taken only when V is an index of the row.
  void SetResizeControlIndex(int V);

private:
  int fResizeControlIndex = 0;
};

class TCtrlLinesController : public TObject {
public:
  explicit TCtrlLinesController(bool AOwnsItems) : fOwnsItems(AOwnsItems) {}
  ~TCtrlLinesController() override;
  TCtrlLinesController(const TCtrlLinesController &) = delete;
  TCtrlLinesController &operator=(const TCtrlLinesController &) = delete;
  void Add(TCtrlLine *Line) { fLines.push_back(Line); }
  // Aligns every line in order of adding.
  void PerformAlignment();

private:
  std::vector<TCtrlLine *> fLines;
  bool fOwnsItems;
};
