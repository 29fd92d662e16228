#pragma once
// Message actions of IMAP folders (folder class 1): the keywords whose
// meaning on a server differs from a local folder get classes of their own,
// which turn the request into command tasks on the account's queue; the other
// keywords fall back to the standard actions (TMailFolder::GetMessageAction).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filters/msgactions/export_actions.h"
#include "filters/msgactions/message_actions.h"
#include "foundation/locks.h"
#include "foundation/small_tasks.h"

class TImapLoadAttachTask;

// Values of the IMAP message actions.
namespace imapactv {
constexpr std::int32_t Folder = 403;
constexpr std::int32_t LoadedStream = 426;  // the loaded body part (a TStream *, the caller's)
constexpr std::int32_t ServerUID = 476;
constexpr std::int32_t PartID = 498;        // the body part specifier (8-bit)
constexpr std::int32_t WholeMessage = 518;  // "load": the whole message is wanted, not its text
}  // namespace imapactv

// Base flags of a message whose parts are still on the server.
inline constexpr std::uint32_t kImapRemoteAnyPart = 0x430000;
inline constexpr std::uint32_t kImapRemoteBody = 0x410000;  // 0x20000 alone: the text is here

// Repeats to its target first, then tells its handlers (sender and task).
class TMultiTaskUpdater : public TTaskUpdateRepeater {
public:
  using TTUTaskEvent = std::function<void(TTaskUpdater *Sender, TObject *Task)>;
  using TTaskUpdateRepeater::TTaskUpdateRepeater;
  const char *ClassName() const override { return "TMultiTaskUpdater"; }
  void TaskStarted(TObject *ATask) override;
  void TaskFinished(TObject *ATask) override;
  // Clears both handlers, so that late reports reach nobody.
  void ClearHandlers();
  void SetOnTaskFinished(TTUTaskEvent E);

private:
  TPellamCriticalSection fCS{u"TMultiTaskUpdater"};
  TTUTaskEvent OnTaskStarted, OnTaskFinished;
};

// "load" on an IMAP folder: when the part the user asked for is still on the
// server, the content is downloaded first (the online task answers later).
class TImapLoadMsgActionUserClicked : public TStdMessageActionLoad {
public:
  using TStdMessageActionLoad::TStdMessageActionLoad;
  const char *ClassName() const override { return "TImapLoadMsgActionUserClicked"; }
  bool ContentLoadPending() override { return ContentLoadInProgressUserClicked(); }
  // Whether a download was queued: the message lacks what value 518 asks
  // for (its whole text, or with 518 any part) and the account may load
  // content now.
  bool ContentLoadInProgressUserClicked();
};

// "load.attach": loads one body part (value 498, "TEXT" when empty) of the
// message with server UID 476 in folder 403 and waits for it (delivering
// window messages meanwhile on the main thread). The stream ends up in value
// 426 and belongs to the caller.
class TImapLoadAttachAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  ~TImapLoadAttachAction() override;
  const char *ClassName() const override { return "TImapLoadAttachAction"; }
  void MainAction() override;
  // Takes the loaded stream out of value 426.
  std::unique_ptr<TStream> TakeStream();

private:
  TMultiTaskUpdater *fXUpdater = nullptr;  // one use held
  std::unique_ptr<TPellamEvent> fTaskFinished;
};

// "export" on an IMAP folder: messages whose body is local are exported at
// once; the others are downloaded whole and reach the action's updater when
// their download is done (the updater outlives the action for that).
class TImapMsgExportAction : public TStdMsgExportAction {
public:
  using TStdMsgExportAction::TStdMsgExportAction;
  ~TImapMsgExportAction() override;
  const char *ClassName() const override { return "TImapMsgExportAction"; }
  bool AcceptsMessage(TMailMessage *M) override;
  bool DeliversContent(TMsgContent *) override { return true; }
  // Queues the download of M on its account: to AUpdater when given, else to
  // the action's own updater. False when nothing was queued.
  bool RequestMessage(TMailMessage *M, TTaskUpdater *AUpdater = nullptr);
  // The downloads queued for the action's updater and not finished yet.
  std::size_t PendingDownloads();

protected:
  // Whether M can be exported from the local base as it is.
  virtual bool LocallyAvailable(TMailMessage *M);

private:
  struct TTasks {
    TPellamCriticalSection CS{u"TImapMsgExportAction"};
    std::vector<TObject *> Tasks;
  };
  std::shared_ptr<TTasks> fTasks = std::make_shared<TTasks>();
  TMultiTaskUpdater *fXUpdater = nullptr;  // one use held
};

// Hands out a stream into a new file of the private temporary folder (through
// the store cipher) and opens the source window on it once the message is in.
class TViewMsgSrcUpdater : public TTaskUpdater {
public:
  explicit TViewMsgSrcUpdater(std::shared_ptr<TPellamEvent> AEvent) : fEvent(std::move(AEvent)) {}
  const char *ClassName() const override { return "TViewMsgSrcUpdater"; }
  void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  // A download that ended without a message signals the event all the same.
  void TaskFinished(TObject *ATask) override;
  bool CheckStop() override { return false; }
  // Nobody is signalled from now on.
  void ClearEvent();

private:
  void Signal();
  std::mutex fLock;
  std::shared_ptr<TPellamEvent> fEvent;
  std::u16string fFileName;
};

// "viewSource" on an IMAP folder: a message whose text alone is local is
// shown as it is, unless the user asks (on the main thread) for the whole
// message, which is downloaded first and then shown.
class TImapMsgViewSourceAction : public TImapMsgExportAction {
public:
  explicit TImapMsgViewSourceAction(const std::u16string &K = u"viewSource");
  ~TImapMsgViewSourceAction() override;
  const char *ClassName() const override { return "TImapMsgViewSourceAction"; }
  bool ForSourceView() override { return true; }
  bool AcceptsMessage(TMailMessage *M) override;
  bool RequestStream(TMailMessage *M, std::unique_ptr<TStream> &Stream) override;
  void PassStream(TMailMessage *M, std::unique_ptr<TStream> &Stream) override;
  // Alive while a download asked for by the user is under way.
  bool Terminated() override;

  std::u16string fCurFile;

protected:
  bool LocallyAvailable(TMailMessage *M) override;

private:
  std::shared_ptr<TPellamEvent> fLoadEvent;
  TViewMsgSrcUpdater *fLoadUpdater = nullptr;  // one use held
};

// Opens a stream on a new file of the private temporary folder, through the
// store cipher; empty FileName when none can be made.
std::unique_ptr<TStream> NewSourceFileStream(std::u16string &FileName, std::int32_t BufferSize);

// Start-up and shutdown steps of the message actions.
void InitImapMsgActions();
void DoneImapMsgActions();
// Registers the IMAP classes of the message keywords (the registrar's work).
void RegisterImapMsgActions();
