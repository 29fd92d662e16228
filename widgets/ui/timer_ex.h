#pragma once
// A timer whose handler never lets an exception reach the user: what the
// handler raises is written to the exception log and the timer goes on. It
// runs only while it is enabled, has an interval and has a handler.

#include <QObject>
#include <QTimer>

#include <functional>

class TTimerEx : public QObject {
public:
  // Enabled, 1000 ms, no handler (so not running).
  explicit TTimerEx(QObject *Owner = nullptr);
  ~TTimerEx() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool V);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned V);
  using TNotifyEvent = std::function<void(TTimerEx *Sender)>;
  const TNotifyEvent &OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent V);
  // Whether the underlying timer runs.
  bool Running() const { return FTimer.isActive(); }

private:
  void UpdateTimer();
  void Timer();

  bool FEnabled = true;
  unsigned FInterval = 1000;
  TNotifyEvent FOnTimer;
  QTimer FTimer;
};
