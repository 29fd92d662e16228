#pragma once
// An edit line with timers of its own (by identifier, as windows have them)
// and an event after its selection was set; its height follows its font.

#include <QLineEdit>

#include <functional>
#include <map>

#include "platform/message_loop.h"

class TWEdit : public QLineEdit {
  Q_OBJECT
public:
  // StopTimer comes in true; a handler that wants the timer to repeat sets it false.
  using TOnExternalTimerEvent = std::function<void(TWEdit *Sender, int TimerID, bool &StopTimer)>;

  explicit TWEdit(QWidget *Parent = nullptr);
  ~TWEdit() override;

  TOnExternalTimerEvent OnTimer;
  std::function<void(TWEdit *Sender)> OnSelectionChange;

  // Starts (or restarts) timer ID with the interval in milliseconds.
  void TimerStart(int ID, int Interval);
  // Sets the selection, then fires OnSelectionChange.
  void SetSelection(int Start, int Length);
  // Fixes the height from the font: its line height plus 8 with a frame, 6 without.
  void AdjustHeight();

protected:
  void changeEvent(QEvent *E) override;

private:
  HWND fHandle = 0;
};
