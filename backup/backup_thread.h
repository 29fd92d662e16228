#pragma once
// The base of the backup and restore workers: what they are told to do,
// stopping, error reports, the listing of an archive's item region and the
// window messages (3099) through which they report to the maintenance
// centre. Also the two routines both workers use: FormatLngMessage and
// OpenFileWithRetry.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_options.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/locks.h"
#include "foundation/string_container.h"
#include "foundation/text_format.h"
#include "platform/message_loop.h"

class TAddressBook;
class TAddressItem;
class TUser;

// The message every report of a worker goes by; WParam is one of these codes.
constexpr std::uint32_t WM_BACKUP_REPORT = 3099;
enum TBackupReportCode : WPARAM {
  brcError = 1,          // a TProgressMsg: Value 0 fatal, -1 the work goes on
  brcBackupDone = 3,     // LParam: 1 stopped or failed, plus 100 x the non-fatal errors
  brcRestoreDone = 4,    // LParam: 1 stopped (a synchronisation: or failed), else 100 x the parts not restored
  brcProgress = 6,       // a TProgressMsg: the step, the gauge's maximum and position
  brcSync1Written = 7,   // as brcBackupDone
  brcSync2Written = 8,   // as brcBackupDone
  brcExportBook = 10,    // a TExportABMsg: export L of A as LDIF into s, then signal E
  brcImportBook = 11,    // a TExportABMsg: import s into A, then signal E
  brcCreateBook = 12,    // a TExportABMsg: make a book from D into A, then signal E
  brcHotKeys = 13,       // sent: a memory stream with a hot-key payload
  brcColoursReplaced = 14,
  brcEditorSettings = 15,  // sent: a memory stream with an editor payload
  brcBookColumns = 17,     // sent: the path of an address-book columns file
  brcConfigDB = 18,        // sent: the path of a configuration database to merge; answers 1 when it was read
};

// A progress or error report.
class TProgressMsg : public TObject {
public:
  TProgressMsg(const std::u16string &AMsg, std::int32_t ATotal, std::int32_t AValue)
      : s(AMsg), Value(AValue), Total(ATotal) {}
  std::u16string s;
  std::int32_t Value;
  std::int32_t Total;  // 0: no gauge
};

// Work on an address book that must run on the window's thread; the worker
// waits on E and frees the message itself.
class TExportABMsg : public TObject {
public:
  std::u16string FNameW;
  TStream *s = nullptr;
  TAddressBook *A = nullptr;
  std::vector<TAddressItem *> *L = nullptr;
  TPellamEvent *E = nullptr;
  TStringContainer *D = nullptr;
  bool OK = false;  // set by the window before it signals E
};

// A request about an address book that the worker puts to the window: its
// stream, event and answer live as long as either side holds them, so that a
// worker that stopped waiting leaves them to the window.
class TBookRequest : public TExportABMsg {
public:
  TBookRequest();
  // The window's answer: OK (and for a created book, A), then the event.
  void Answer(bool AOK);
  std::shared_ptr<TPellamEvent> Done;
  std::shared_ptr<TMemoryStream> Data;
  std::shared_ptr<std::atomic<bool>> Result;
  std::shared_ptr<std::atomic<TAddressBook *>> Made;
  // The descriptor D points to when the request carries its own.
  std::unique_ptr<TStringContainer> Descriptor;
};

// An account with the name the archive holds for it.
class TUserWrap : public TObject {
public:
  TUser *U = nullptr;
  std::u16string Name;
};

// Message N of the table formatted with Args. A "%M" conversion and the
// letters after it (the old index files' extension) stand for ".PLI/.EPI".
std::u16string FormatLngMessage(int N, std::initializer_list<TFormatArg> Args = {});
// The same for a text already taken from the table.
std::u16string FormatLngText(const std::u16string &Text, std::initializer_list<TFormatArg> Args = {});

// The clock, sleep and random numbers of OpenFileWithRetry (tests put in their own).
struct TOpenRetryClock {
  std::function<std::uint64_t()> NowMs;
  std::function<void(std::uint32_t Ms)> Sleep;
  std::function<int()> Random10;  // 0 to 9
};
TOpenRetryClock &OpenRetryClock();

// Opens a file for a worker: an existing one for reading (nothing when it is
// missing), or a new one for reading and writing. The file is locked with
// flock as its sharing says (shared when others may write, else exclusive).
// A missing folder of a new file is made; a file another process holds
// locked, or that is denied for a while, is tried again every 200 to 1,100
// ms, at most 20 times within 30 seconds. Nothing when it cannot be opened.
std::unique_ptr<TDosStream> OpenFileWithRetry(const std::u16string &Path, bool OpenExisting, bool EncryptedStore);

// How many backup and restore workers exist; while any does, outgoing mail
// queues are not sent.
int BackupThreadsAlive();

class TBckProcessThread {
public:
  TBckProcessThread();
  virtual ~TBckProcessThread();
  TBckProcessThread(const TBckProcessThread &) = delete;
  TBckProcessThread &operator=(const TBckProcessThread &) = delete;

  // Runs Execute on a thread of its own.
  void Start();
  void Terminate() { fTerminated = true; }
  bool Terminated() const { return fTerminated; }
  // Waits for the thread to end.
  void WaitFor();

  // True when the thread was terminated, an error was reported or StopEvent is
  // set; first waits while GoEvent is reset.
  bool CheckStop();
  // Reports a fatal error (code 1, Value 0), sets Error and terminates.
  void ShowError(const std::u16string &AMessage);
  void AddErrorLog(const std::u16string &Msg) { ShowError(Msg); }
  // Message 1158 (reading) for FN, a blank line and the comment.
  void ReadError(const std::u16string &FN, const std::u16string &ADbgComment);
  // Message 1159 (writing), then raises EbackupCantWrite for FN.
  [[noreturn]] void WriteError(const std::u16string &FN, const std::u16string &ADbgComment);
  // Message 262 for FN.
  void OpenErrorW(const std::u16string &FN);

  // The descriptors of the items of the region of F from its position to
  // RegionEnd, each with 26 (the absolute offset of its data) and 29 (its
  // length). An item claiming more than remains ends the list with it (its
  // 29 what remains) and message 3016; a descriptor cut short ends it
  // quietly. Nothing after an unexpected error (reported).
  std::unique_ptr<std::vector<std::unique_ptr<TStringContainer>>> GetDataListW(TStream &F,
                                                                               const std::u16string &ArchivePath,
                                                                               std::int64_t RegionEnd);

  std::atomic<bool> Error{false};
  TPellamEvent *StopEvent = nullptr;  // the starter's; may be shared by several runs
  // The starter's hold on the run: while it is reset, CheckStop waits for it
  // (the window's cancel question holds the worker where it is until the answer).
  TPellamEvent *GoEvent = nullptr;
  HWND WH = 0;
  TBackupOptions Options = 0;

  // How long a request to the window about an address book may wait, in ms.
  std::uint32_t BookRequestTimeoutMs = 120000;

protected:
  virtual void Execute() {}
  // Posts Request to WH with Code and waits until the window answered it,
  // the run stops or BookRequestTimeoutMs passed. True when it was answered
  // with OK; Made receives a book the window made (code 12).
  bool AskWindow(WPARAM Code, std::unique_ptr<TBookRequest> Request, TAddressBook **Made = nullptr);
  // Posts a report to WH (nothing without a window).
  void Report(WPARAM Code, LPARAM Value, std::unique_ptr<TObject> Object = nullptr);

private:
  std::atomic<bool> fTerminated{false};
  std::thread fThread;
};
