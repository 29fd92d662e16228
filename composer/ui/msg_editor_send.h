#pragma once
// The message editor window's side of composing, storing and sending: the
// window as composition sees it, the composition and store it starts, and
// the sending of a stored message through the account's sending task.

#include <memory>

#include "composer/msg_editor_store.h"

class TMemoryStream;
class TMsgEditor;

// Composes the window's message and starts its store in the Outbox; false
// when nothing was stored. Filled into MsgEditorStoreHooks at start-up.
bool ComposeAndStoreMessage(TMsgEditor &Editor, bool ResetModified, bool Draft, std::unique_ptr<TPostStoreAction> Post,
                            bool Quiet);
// Save As: the message composed with the checks of a send, never stored (no
// delayed-send event is kept for it); false when the checks stop it. Filled
// into MsgEditorCommandHooks at start-up.
bool ComposeForExport(TMsgEditor &Editor, std::unique_ptr<TMemoryStream> &Message);

// Hands a finished store that its window could not take (the window had
// gone) to the main window, which carries out StoreFinishedWithoutEditor on
// the main thread. Any thread.
void HandStoreToMainWindow(TStoreFinished R);

// Sets UserSendFlag for its lifetime: the sending task made meanwhile is
// the user's own.
class TUserSendScope {
public:
  TUserSendScope();
  ~TUserSendScope();
  TUserSendScope(const TUserSendScope &) = delete;
  TUserSendScope &operator=(const TUserSendScope &) = delete;
};
