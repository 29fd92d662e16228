#pragma once
// How the message editor window stores its message and what it needs of the
// main window while it closes. Composition and the store run behind
// ComposeAndStoreMessage, which reports the finished store back to the
// window (message 1274) with a TStoreFinished; the flag and delete actions
// on stored copies and the main window's closing state are reached here too.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TMailFolder;
class TMsgEditor;

// What runs after a successful store.
enum TPostStoreKind {
  pskNone,
  pskClose,     // close the window (a Yes to "Save the message?")
  pskAutoSave,  // an automatic or user-asked draft save
  pskSetEvent,  // a save for a restart: ends its wait
  pskSaveStore, // the store and draft commands: close the window
  pskSend,      // Send: the stored message goes to the sending task
  pskPrint,     // Print: the stored message is printed (Print below)
};

struct TPostStoreAction {
  TPostStoreKind Kind = pskNone;
  // pskAutoSave: the timer (true) or the user (false) asked.
  bool ByTimer = false;
  // pskSetEvent: called when the store has finished, whatever its result.
  std::function<void(bool Stored, std::uint32_t ServerUID)> SetEvent;
  // pskPrint: prints the message stored at Index of Folder.
  std::function<void(TMailFolder *Folder, std::int32_t Index)> Print;
};

// A further message stored with the edited one (the copy of an encrypted
// message for one Bcc recipient), sent together with it.
struct TStoredCopy {
  std::int32_t Index = -1;
  std::uint32_t BaseUID = 0, ServerUID = 0;
};

// The finished store as message 1274 hands it to the window.
struct TStoreFinished {
  std::int32_t Index = -1;  // value 432: the stored index, below 0 on failure
  std::uint32_t BaseUID = 0, ServerUID = 0;
  TMailFolder *Folder = nullptr;
  bool MarkUnmodified = false;  // value 488
  std::unique_ptr<TPostStoreAction> PostAction;  // value 489
  std::vector<TStoredCopy> Copies;  // stored after the message, in order
};

// Flag actions on stored messages.
constexpr int kFlagSetParked = 420;          // sets flag 0x08 again
constexpr int kFlagClearBeingReplied = 421;  // clears flag 0x1000000

struct TMsgEditorStoreHooks {
  // Starts composing and storing the editor's message; true when the store
  // started. The store reports through TMsgEditor::PostStoreFinished.
  std::function<bool(TMsgEditor &Editor, bool MarkUnmodified, bool Draft, std::unique_ptr<TPostStoreAction> Post,
                     bool Quiet)>
      ComposeAndStoreMessage = [](TMsgEditor &, bool, bool, std::unique_ptr<TPostStoreAction>, bool) {
        return false;
      };
  // Deletes the automatically saved copy at Index of Folder (delete mode 3).
  std::function<void(TMailFolder *Folder, std::int32_t Index)> DeleteStoredCopy = [](TMailFolder *, std::int32_t) {};
  // Runs a "flag" action with that value on the message at Index of Folder.
  std::function<void(TMailFolder *Folder, std::int32_t Index, int Value)> FlagMessage = [](TMailFolder *, std::int32_t,
                                                                                          int) {};
  // The spelling centre's set-up for a new editor.
  std::function<void()> InitSpellCentre = [] {};
  // The current local time as a 64-bit file time.
  std::function<std::int64_t()> NowFT;
  // When the main window accepted its own closing (file time, 0 never), and
  // whether the program shuts down without questions.
  std::int64_t MailerCloseAcceptedAt = 0;
  bool MailerClosingQuietly = false;
};
TMsgEditorStoreHooks &MsgEditorStoreHooks();
