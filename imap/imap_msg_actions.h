#pragma once
// Message actions of IMAP folders (folder class 1): the keywords whose
// meaning on a server differs from a local folder get classes of their own,
// which turn the request into command tasks on the account's queue; the other
// keywords fall back to the standard actions (TMailFolder::GetMessageAction).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

// Start-up and shutdown steps of the message actions.
void InitImapMsgActions();
void DoneImapMsgActions();
// Registers the IMAP classes of the message keywords (the registrar's work).
void RegisterImapMsgActions();
