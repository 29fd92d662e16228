#pragma once
// The worker that imports the chosen mailboxes of another program into
// folders of an account, and the destination of each: the account's folder
// of the mailbox's path, or one the window settles with the user. The worker
// reports to the window with WM_IMPORTNOTIFY messages.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup/mailbox_import.h"
#include "platform/message_loop.h"
#include "platform/object.h"

class TUser;
class TMailFolder;

// The worker's message to the import window; the code in WParam.
inline constexpr std::uint32_t WM_IMPORTNOTIFY = WM_USER + 110;
enum TImportNotifyCode : WPARAM {
  incBoxName = 0,    // object: TImportBoxName
  incTotal = 1,      // LParam: the current mailbox's progress maximum
  incCurrent = 2,    // LParam: its progress position
  incBoxCount = 3,   // LParam: the number of mailboxes
  incBoxDone = 4,    // LParam: the 0-based index of the mailbox just done
  incGetFolder = 10, // object: TMsgGetFolder, to be answered
  incFinished = 100, // object: TImportFinished
};

class TImportBoxName : public TObject {
public:
  explicit TImportBoxName(std::u16string N) : Name(std::move(N)) {}
  std::u16string Name;
};

class TImportFinished : public TObject {
public:
  explicit TImportFinished(const TImportCounts &C) : Counts(C) {}
  TImportCounts Counts;
};

// Where the worker waits for the window's answer of a destination question.
class TImportAnswer {
public:
  // Gives the answer (nullptr: no destination) and wakes the worker.
  void Answer(TMailFolder *F);
  // Waits until answered; nullptr when released without an answer.
  TMailFolder *Wait();

private:
  std::mutex fLock;
  std::condition_variable fCV;
  bool fAnswered = false;
  TMailFolder *fFolder = nullptr;
};

// The destination question for a mailbox (its FullName as Box).
class TMsgGetFolder : public TObject {
public:
  TMsgGetFolder(std::u16string B, std::shared_ptr<TImportAnswer> A) : Box(std::move(B)), Reply(std::move(A)) {}
  // A question that goes unanswered (the window closed) releases the worker.
  ~TMsgGetFolder() override { Reply->Answer(nullptr); }
  std::u16string Box;
  std::shared_ptr<TImportAnswer> Reply;
};

// The folder of User whose path is Path ("\A\B\C", or "\\Account\A" for
// another account), creating the missing folders of the branch and storing
// the folder tree once when any was made. An empty path is the Inbox. A
// named account that does not exist gives what SelectFolder answers.
TMailFolder *FindOrCreateFolderByPath(TUser *User, const std::u16string &Path,
                                      const std::function<TMailFolder *(TUser *)> &SelectFolder);

using TImportDestinationMaker = std::function<std::unique_ptr<TImportDestination>(TMailFolder *)>;

class TConvertThread {
public:
  // Boxes: the worker's own copies of the chosen mailboxes, in order.
  TConvertThread(std::vector<std::unique_ptr<TImportFolder>> ABoxes, HWND AWnd, TUser *AUser,
                 TImportDestinationMaker AMaker = ImportFolderDestination);
  // Stops and waits for the worker.
  ~TConvertThread();
  TConvertThread(const TConvertThread &) = delete;
  TConvertThread &operator=(const TConvertThread &) = delete;

  void Start();
  // Asks the worker to stop after the message it is reading and releases it
  // from a destination question; does not wait.
  void Stop();
  // Waits for the worker's end.
  void Join();

  // The destination of a mailbox: the account's folder of its path, else
  // the window's answer to an incGetFolder question.
  TMailFolder *GetImportDestination(const TImportFolder &Box);

private:
  void Execute();

  std::vector<std::unique_ptr<TImportFolder>> fBoxes;
  HWND fWnd;
  TUser *fUser;
  TImportDestinationMaker fMaker;
  std::atomic<bool> fStop{false};
  std::mutex fWaitLock;
  std::shared_ptr<TImportAnswer> fWaiting;
  std::thread fThread;
};
