/*
 * Wraps a QTimer so that an exception from the handler ends in the log instead of the event loop.
 * Each setter goes through one function that decides whether the timer runs.
 */
#include "widgets/ui/timer_ex.h"

#include <exception>

#include "foundation/report_except.h"

TTimerEx::TTimerEx(QObject *Owner) : QObject(Owner) {
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
    try {
      Timer();
    } catch (const std::exception &E) {
      WriteExLog(u"TimerEx", u"1", &E);
    }
  });
}

TTimerEx::~TTimerEx() {
  FEnabled = false;
  UpdateTimer();
}

void TTimerEx::SetEnabled(bool V) {
  if (V == FEnabled) return;
  FEnabled = V;
  UpdateTimer();
}

void TTimerEx::SetInterval(unsigned V) {
  if (V == FInterval) return;
  FInterval = V;
  UpdateTimer();
}

void TTimerEx::SetOnTimer(TNotifyEvent V) {
  FOnTimer = std::move(V);
  UpdateTimer();
}

void TTimerEx::UpdateTimer() {
  // Stopping first makes a change of interval or handler begin a full new interval.
  FTimer.stop();
  // QTimer takes an int, so larger unsigned intervals are capped at 0x7FFFFFFF.
  if (FInterval != 0 && FEnabled && FOnTimer) FTimer.start(static_cast<int>(std::min(FInterval, 0x7FFFFFFFu)));
}

void TTimerEx::Timer() {
  if (FEnabled && FOnTimer) FOnTimer(this);
}
