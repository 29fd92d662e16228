#pragma once
// The hand-over of a composed message to the account's Outbox: a worker
// thread stores the message and its copies in one write session of the
// Outbox's base, commits the base, runs what follows the store (the replaced
// copy deleted, the answered message marked, the follow-ups) and reports the
// finished store back to the window (message 1274).
// Also the sending tasks of Exchange and EWS accounts and the account
// dialogs that the editor opens, as hooks that their subsystems fill.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "composer/msg_compose.h"
#include "composer/msg_editor_store.h"
#include "model/msg_actions.h"

class TMailConnectionCentreTask;
class TMailFolder;
class TUser;

// What the store needs beside the message.
struct TOutboxStoreRequest {
  TMailFolder *Outbox = nullptr;
  bool ResetModified = false;  // the window is unmodified once stored
  bool Draft = false;
  std::uint64_t UserFlags = 0;  // of the edited message
  // The edited stored message, replaced by the new one.
  TMailFolder *EditedFolder = nullptr;
  std::int32_t EditedIdx = -1;
  std::uint32_t EditedBaseUID = 0, EditedServerUID = 0;
  // The replied message (not for a draft).
  TMailFolder *RepliedFolder = nullptr;
  std::int32_t RepliedIdx = -1;
  std::uint32_t RepliedBaseUID = 0, RepliedServerUID = 0;
  std::u16string RepliedId;
  bool MarkReplied = false, MarkForwarded = false;
  // Actions on the source message that run once the message is stored.
  std::vector<std::unique_ptr<TMailMessageAction>> FlagActions;
  std::unique_ptr<TPostStoreAction> Post;  // what the window does after the store
  // The delayed-send event made for the message (0 none); it travels with
  // the finished store, which removes it when the store failed.
  std::int32_t DelayEventId = 0;
  // The window's store updater; the store holds a use of it while it runs
  // and reports the stored index, base identifier and folder to it.
  TTaskUpdater *Updater = nullptr;
  // Posts message 1274 to the window from the worker; false when the window is gone.
  std::function<bool(TStoreFinished)> Report;
};

// Starts the store of Message in the Outbox on a worker thread; false when
// no store could start (no Outbox, no message, no Report). The store takes
// the message stream; the file goes with the stream. The message counts as
// stored only once the Outbox's Commit answered true.
bool StartOutboxStore(TComposedMessage &&Message, TOutboxStoreRequest &&Request);
// Waits at most TimeoutMs for every store started so far to end; false when
// one still runs. The end of the program waits here.
bool WaitForOutboxStores(std::uint32_t TimeoutMs);

// Whether outgoing messages pass the anti-virus checkers ("CheckOutgoing");
// the plug-in layer's settings fill it.
struct TComposeAntiVirusOptions {
  std::function<bool()> CheckOutgoing = [] { return false; };
};
TComposeAntiVirusOptions &ComposeAntiVirusOptions();

// The account dialogs the editor opens.
struct TEditorAccountDialogs {
  // The account's properties dialog at Page (15 postponed sending, -1 the first page); true on OK.
  std::function<bool(TUser *Account, int Mode, TObject *Owner, int Page)> EditAccount = [](TUser *, int, TObject *,
                                                                                         int) { return false; };
};
TEditorAccountDialogs &EditorAccountDialogs();
