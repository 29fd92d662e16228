#pragma once
// How the message editor window stores its message and what it needs of the
// main window while it closes. Composition and the store run behind
// ComposeAndStoreMessage, which reports the finished store back to the
// window (message 1274) with a TStoreFinished; the flag and delete actions
// on stored copies and the main window's closing state are reached here too.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/small_tasks.h"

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
  std::vector<TStoredCopy> Copies;  // stored before the message, in order; none when it failed
  // The delayed-send event made for the message (0 none): a store that
  // failed removes it on the main thread, since no message waits for it.
  std::int32_t DelayEventId = 0;
};

// Values the store reports to its updater: the stored index, base
// identifier and folder.
constexpr std::int32_t kStoreReportIndex = 432;
constexpr std::int32_t kStoreReportBaseUID = 462;
constexpr std::int32_t kStoreReportFolder = 403;

// The updater through which an editor window's stores report. The window
// makes one on its first store and keeps it, shared by use counts, for all
// its stores; it keeps the stored index, base identifier and folder, and
// ignores the reports of finishing and errors.
class TMEditStoreUpdater : public TTaskUpdater {
public:
  explicit TMEditStoreUpdater(TMsgEditor *AEditor) : Editor(AEditor) {}
  const char *ClassName() const override { return "TMEditStoreUpdater"; }
  void UpdateInt(TObject *ATask, std::int32_t AIndex, std::int64_t AValue) override;
  void UpdatePtr(TObject *ATask, std::int32_t AIndex, void *AValue) override;
  void PostError(TObject *, std::int32_t, const std::u16string &) override {}
  void TaskFinished(TObject *) override {}

  TMsgEditor *const Editor;
  std::atomic<std::int32_t> NewIdx{-1};
  std::atomic<std::uint32_t> NewUID{0};
  std::atomic<TMailFolder *> NewFolder{nullptr};
};

// What the main thread does with a finished store whose editor window has
// gone: a waiting restart save ends, a failed store's delayed-send event is
// removed and the user is told; a stored message that was to be sent is
// left queued in the Outbox, and the user is told so.
void StoreFinishedWithoutEditor(TStoreFinished R);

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
  // Deletes the automatically saved copy at Index of Folder (delete mode 3),
  // BaseUID being the identifier its store reported.
  std::function<void(TMailFolder *Folder, std::int32_t Index, std::uint32_t BaseUID)> DeleteStoredCopy =
      [](TMailFolder *, std::int32_t, std::uint32_t) {};
  // Runs a "flag" action with that value on the message at Index of Folder.
  std::function<void(TMailFolder *Folder, std::int32_t Index, int Value)> FlagMessage = [](TMailFolder *, std::int32_t,
                                                                                          int) {};
  // The spelling centre's set-up for a new editor.
  std::function<void()> InitSpellCentre = [] {};
  // The spelling languages (codes) a new editor starts with; unset or empty: none.
  std::function<std::vector<std::u16string>()> StartSpellLanguages;
  // The current local time as a 64-bit file time.
  std::function<std::int64_t()> NowFT;
  // When the main window accepted its own closing (file time, 0 never), and
  // whether the program shuts down without questions.
  std::int64_t MailerCloseAcceptedAt = 0;
  bool MailerClosingQuietly = false;
};
TMsgEditorStoreHooks &MsgEditorStoreHooks();
