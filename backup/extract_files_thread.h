#pragma once
// Saving the attachments of many messages as files: the rule for names that
// exist already, the questions put to the user on the window's thread (a new
// name or folder, a write error), and the worker that loads each message and
// writes every named part into the destination folder. A part's name comes
// from the message and is reduced to one safe name inside the folder before
// it is used; a new file is created without following a symbolic link, and
// only a regular file is ever replaced.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backup/ea_informer.h"
#include "foundation/locks.h"
#include "model/account_dialogs.h"

class TAttach;
class TMailFolder;
class TMsgContent;

// What happens when a file of the part's name exists in the destination.
enum TExtractAttachMode {
  aemPromptAny = 0,    // ask for every file
  aemPromptExist = 1,  // ask when the file exists
  aemIncrement = 2,    // number the new file: "name(1).ext" ...
  aemOverwrite = 3,    // replace the existing (regular) file
  aemSkip = 4,         // leave the attachment out
};

// Status identifiers and commands between the worker and its window.
constexpr std::int32_t kEAMsgIndex = 1;   // number: the message being processed
constexpr std::int32_t kEAMsgInfo = 2;    // text: its sender and subject
constexpr std::int32_t kEAFilePath = 3;   // text: the file being written
constexpr std::int32_t kEAFinished = 4;   // posted: DataId the attachments found, -1 aborted
constexpr std::int32_t kEAQuestion = 5;   // sent: a TEAExecutor to run

// The answers of a question.
constexpr int kEAUseName = 0;
constexpr int kEAAbort = 1;
constexpr int kEASkipFile = 10;

// The dialogs a question uses; the window fills them.
struct TEAQuestionServices {
  // The save dialog: true with the chosen path.
  std::function<bool(const std::u16string &Title, const std::u16string &Dir, const std::u16string &Name,
                     const std::u16string &Filter, const std::u16string &DefaultExt, std::u16string &Path)>
      SaveDialog;
  // The confirmation dialog's modal result.
  std::function<int(const TConfirmationRequest &R)> Confirm = ShowConfirmationDlg;
  std::u16string Caption;  // the window's caption, for the confirmations
  HWND Owner = 0;
};

// The question for a new name: the save dialog, and when it is cancelled
// whether to abort everything or skip this file.
class TEAExecutor {
public:
  virtual ~TEAExecutor() = default;
  virtual void Execute(const TEAQuestionServices &S);
  int DialogResult = kEAUseName;
  std::u16string FName;  // the proposed path, then the chosen one
};

// A write error: its text and whether to choose another name or location.
class TEAErrorExecutor : public TEAExecutor {
public:
  void Execute(const TEAQuestionServices &S) override;
  std::u16string ErrorStr;
};

// One message to extract from: its folder and its index in the folder's base.
struct TExtractMsgRef {
  TMailFolder *Folder = nullptr;
  std::int32_t Index = 0;
};
// Orders the references by folder, then by index.
void SortExtractMsgs(std::vector<TExtractMsgRef> &Msgs);

// The single file name under which a part named Name is saved: no folder
// parts, "..", control characters or reserved device names; never empty.
std::u16string ExtractSaveName(const std::u16string &Name);

class TExtractFilesThread {
public:
  // Loads a message; nullptr when it cannot be loaded (it is then skipped).
  using TLoader = std::function<std::unique_ptr<TMsgContent>(TMailFolder *Folder, std::int32_t Index)>;

  TExtractFilesThread(std::shared_ptr<TEAInformer> Info, TExtractAttachMode Mode, const std::u16string &Dir,
                      std::vector<TExtractMsgRef> Msgs, std::shared_ptr<TPellamEvent> Stop);
  // Waits for the thread when it still runs.
  ~TExtractFilesThread();
  TExtractFilesThread(const TExtractFilesThread &) = delete;
  TExtractFilesThread &operator=(const TExtractFilesThread &) = delete;

  void Start();
  void WaitFor();
  // The work itself (the thread runs it; tests may call it directly).
  void Execute();
  // The folder the later files go to (the user may have chosen another).
  const std::u16string &Dir() const { return fDir; }

  // Unset: the message from its folder's base, the base kept open while
  // the folder stays the same.
  TLoader Loader;
  // The pause after the last message, before the window is told.
  std::uint32_t FinishDelayMs = 200;

private:
  // Writes one part; false with the error's text. Replace lets an existing
  // regular file be replaced.
  bool WritePart(TAttach &A, const std::u16string &Path, bool Replace, std::u16string &Error);
  // Asks a question; false when the run is to end.
  TEAAnswer Ask(std::shared_ptr<TEAExecutor> E);
  std::unique_ptr<TMsgContent> Load(TMailFolder *Folder, std::int32_t Index);

  std::shared_ptr<TEAInformer> fInfo;
  TExtractAttachMode fMode;
  std::u16string fDir;
  std::vector<TExtractMsgRef> fMsgs;
  std::shared_ptr<TPellamEvent> fStop;
  std::thread fThread;
  struct TBaseCache;
  std::unique_ptr<TBaseCache> fBase;
};
