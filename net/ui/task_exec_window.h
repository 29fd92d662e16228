#pragma once
// The task executor's progress window: a small tool window with the current
// message text, a progress bar over the run's messages and a Cancel button.
// The worker reports through the run's progress record, which a timer reads
// every 200 ms, and through window messages: the end of the run (1247), a
// finished action that was given this window (1251) and an object to free
// (1248). The window frees itself when it closes.

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

#include "net/tasks/task_executor.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TTaskExecProcessor : public QDialog {
  Q_OBJECT
public:
  explicit TTaskExecProcessor(QWidget *Owner = nullptr);
  ~TTaskExecProcessor() override;

  // Takes a use of the hooker (dropping the old one), lets it fill the task
  // list and gives it the window's stop event.
  void SetMyHooker(TTaskExecHooker *AHooker);
  // Starts the run of the task list on a pool thread and shows the window.
  void Start(TMsgTaskExecMode AMode = mtemExecute);
  // The target of the window's messages (value 477 of an action).
  HWND MessageTarget() const { return fWnd; }
  // Sets the stop event, as the Cancel button does.
  void Cancel();
  // A window shown for an action that must not be closed by the user; Done
  // ends it as well when the action's notice was missed.
  bool Locked = false;
  std::function<bool()> Done;

  QLabel *MessageLabel() const { return lLabel; }
  QProgressBar *ProgressBar() const { return pbProgress; }
  QPushButton *CancelButton() const { return bCancel; }

  // The modal result a finished locked action gives.
  static constexpr int kAbort = 3;

protected:
  void closeEvent(QCloseEvent *Event) override;
  void reject() override;

private:
  void Tick();
  LRESULT HandleMessage(TWindowMessage &M);

  QLabel *lLabel;
  QProgressBar *pbProgress;
  QPushButton *bCancel;
  QTimer fTimer;
  HWND fWnd = 0;
  TTaskList fTasks;
  bool fHasList = false;
  std::int64_t fTotalMsgs = 0;
  std::int64_t fLastCompleted = -1;
  std::shared_ptr<TPellamEvent> fStopEvent;
  bool fThread = false;
  TTaskExecHooker *fHooker = nullptr;
  TMsgTaskExecMode fMode = mtemExecute;
  std::shared_ptr<TTaskExecRecord> fData;
};

// The control object of a run shown in a TTaskExecProcessor: freed at the
// end of the run, it tells the window (1247).
class TTEPEnder : public TObject {
public:
  explicit TTEPEnder(HWND AWnd) : fWnd(AWnd) {}
  ~TTEPEnder() override;

private:
  HWND fWnd;
};
