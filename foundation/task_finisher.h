#pragma once
// The task finisher and the exit wait without their windows: what is still
// running when the program closes (Connection Centre tasks, running jobs,
// message-storing threads), the finisher's update, buttons and countdown as
// a state that its dialog shows, and the exit wait's check. The Connection
// Centre and the storing threads belong to the mail subsystem and reach this
// code through TShutdownServices.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/main_requests.h"
#include "platform/message_loop.h"
#include "platform/object.h"

// Disconnect kinds of the Connection Centre.
enum TMailTaskDisconnectKind : int {
  mtdHarsh = 0,
  mtdGraceful = 1,
  mtdGracefulWhenAllFinished = 2,
  mtdGracefulWhenCurrentFinished = 3,  // stop after the current item; drop tasks not started
};

// A Connection Centre task as the finisher lists it.
struct TShutdownTask {
  const void *Task = nullptr;
  std::u16string DisplayName;  // the task's text parameter 0
};
// A message-storing thread of a fetching account.
struct TStoringThread {
  const void *Thread = nullptr;
  std::u16string AccountName;
};

class TShutdownConnectionCentre {
public:
  virtual ~TShutdownConnectionCentre() = default;
  // Whether the program may quit now; fills the tasks still running and
  // whether some must be disconnected first.
  virtual bool OKQuit(bool &NeedDisconnect, std::vector<TShutdownTask> &Tasks) = 0;
  virtual void DisconnectAllTasks(TMailTaskDisconnectKind Kind) = 0;
};

struct TShutdownServices {
  // The Connection Centre, or nullptr when it does not exist (yet or any more).
  std::function<TShutdownConnectionCentre *()> ConnectionCentre = [] {
    return static_cast<TShutdownConnectionCentre *>(nullptr);
  };
  // The storing threads, copied under their lock.
  std::function<std::vector<TStoringThread>()> StoringThreads = [] { return std::vector<TStoringThread>(); };
  // The main window's handle (0 when none).
  std::function<HWND()> MainWindow = [] { return HWND(0); };
};
TShutdownServices &ShutdownServices();


// One listed item.
class TTaskRecord : public TObject {
public:
  virtual std::u16string Caption() const { return fCaption; }
  virtual bool IsEqual(const TTaskRecord *Other) const { return Other == this; }
  std::u16string fCaption;
};

class TMailConnectionCentreTaskRecord : public TTaskRecord {
public:
  explicit TMailConnectionCentreTaskRecord(const TShutdownTask &T) : fTask(T.Task) { fCaption = T.DisplayName; }
  bool IsEqual(const TTaskRecord *Other) const override;
  const void *fTask;
};

class TJobRecord : public TTaskRecord {
public:
  explicit TJobRecord(const std::u16string &AJob) { fCaption = AJob; }
  bool IsEqual(const TTaskRecord *Other) const override;
};

class TPopStoreTask : public TTaskRecord {
public:
  // The caption is message 2773 with the account's name.
  explicit TPopStoreTask(const TStoringThread &T);
  bool IsEqual(const TTaskRecord *Other) const override;
  const void *fTask;
};

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// The finisher's state and behaviour; its dialog shows the fields and calls
// the handlers from its controls and timers.
class TTaskFinisherState {
public:
  // The update of the timer tick (also run at show and from OK). Answers
  // whether the list must be redrawn; closes with OK when nothing is left.
  bool Update();
  void OKClick();
  // Asks the main window to exit when idle; the dialog ends with Cancel.
  void LaterClick();
  void CancelClick() { ModalResult = mrCancel; }
  // The countdown's tick (once a second while the graceful shutdown runs).
  void ShutdownTick();
  // The first activation (the list column gets its caption).
  void Activate() { Activated = true; }

  std::vector<std::u16string> Captions() const;

  std::unique_ptr<std::vector<std::unique_ptr<TTaskRecord>>> TaskList;  // the last snapshot
  bool Activated = false;
  bool InProgress = false;
  bool fNeedDisconnect = false;
  TModalResult ModalResult = mrNone;
  // Controls.
  bool Graceful = true;        // cbGraceful checked
  bool GracefulEnabled = true;
  bool CancelEnabled = true;
  int Time = 60;               // eTime, 1 to 1000000
  bool AbortingText = false;   // lbText shows "Aborting tasks, please wait..."
  int UpdateInterval = 1000;   // tmUpdate, ms
  bool ShutdownTimer = false;  // tmShutdown enabled
};

// True when the exit wait may end: no storing thread and no running job.
bool ExitWaitDone();
