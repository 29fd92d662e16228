#pragma once
// The window-size saver's view of a Qt window: geometry, normal rectangle,
// state and logical pixel density from the widget and its QScreen.

#include "config/window_sizes.h"

class QWidget;

class TQtSizedWindow : public TSizedWindow {
public:
  // DialogStyle: a dialog frame whose size is fixed; a widget with equal
  // minimum and maximum sizes counts as one too.
  explicit TQtSizedWindow(QWidget *Widget, bool DialogStyle = false);

  bool Exists() const override;
  TWindowRect Bounds() const override;
  bool NormalRect(TWindowRect &R) const override;
  TWindowShowState State() const override;
  void SetState(TWindowShowState State) override;
  bool IsDialogStyle() const override;
  void LogicalDpi(std::int32_t &X, std::int32_t &Y) const override;
  TWindowRect PrimaryWorkArea() const override;
  bool PlaceFormRect(const TWindowRect &R, bool UseSize) override;
  void SetDefaultMonitorDesktop() override {}

private:
  QWidget *fWidget;
  bool fDialogStyle;
};
