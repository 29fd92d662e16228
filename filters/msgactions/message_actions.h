#pragma once
// The base classes of the message actions that folders hand out by keyword:
// the updater action (progress, cancellation, the finish and release steps of
// a run), the single-message action that loads one message's content and runs
// the content action registered under its name, the multi-message action that
// works on the messages of one folder in one write session of its base, and
// the content action that works on a loaded message.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/content_loader.h"
#include "model/msg_actions.h"

class TFolderBase;
class TMailFolder;
class TMailMessage;
class TMsgContentAction;

// Values shared by the message actions.
namespace mactv {
constexpr std::int32_t OwnerForm = 402;
constexpr std::int32_t Folder = 403;
constexpr std::int32_t Message = 404;
constexpr std::int32_t OwnerWindow = 410;
constexpr std::int32_t TakeSelection = 412;
constexpr std::int32_t MsgListFrame = 431;
constexpr std::int32_t Account = 499;
constexpr std::int32_t ContentLoadOptions = 534;
}  // namespace mactv

// Reports through an updater (held with a use), can be cancelled, and ends
// its run by setting the finish event, telling the progress window and
// freeing itself unless the caller keeps it.
class TUpdaterMsgAction : public TMailMessageAction {
public:
  using TMailMessageAction::TMailMessageAction;
  // Lets go of the updater; an action the executor started and that was not
  // released is a fault: logged (with a box on the main thread), freed all the same.
  ~TUpdaterMsgAction() override;
  const char *ClassName() const override { return "TUpdaterMsgAction"; }

  void SetUpdater(TTaskUpdater *AUpdater) override;
  TTaskUpdater *GetUpdater() override { return fUpdater; }
  void PostFinish() override;
  void ReleaseIfNeeded() override;
  // True when cancelled or the updater asks to stop.
  virtual bool CheckCancelled();
  virtual void SetCancelled();

protected:
  TTaskUpdater *fUpdater = nullptr;
  bool fCancelled = false;

private:
  std::u16string fStartedClass;
};

// An action on one message. Its run loads the message's content and runs the
// content action registered under the action's name.
class TSingleMsgAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  ~TSingleMsgAction() override;
  const char *ClassName() const override { return "TSingleMsgAction"; }

  void MainAction() override;
  bool AddMsg(TMailMessage *M) override;
  bool AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID, std::int32_t AServerDwordUID) override;
  void Assign(const TObject *O) override;
  int MessageCount() override { return fFolder ? 1 : 0; }
  std::vector<TMailFolder *> KeptFolders() override { return {fFolder}; }
  bool RebindFolders(const TFolderRebind &Rebind) override { return RebindFolder(fFolder, Rebind); }

  // The message's content (tried twice), nullptr without a folder.
  virtual std::unique_ptr<TMsgContent> LoadMsgContent();
  // False for local folders; folders that must fetch first answer true and call GotContent later.
  virtual bool ContentLoadPending() { return false; }
  virtual void GotContent(bool Immediate);
  virtual void ContentLoadFailed(bool) {}

  TMailFolder *fFolder = nullptr;
  std::int32_t fMsgIndex = -1;
  std::uint32_t fBaseUID = 0;
  std::uint32_t fServerDwordUID = 0;
  std::string fServerStrUID;
  std::int64_t fMsgSize = 0;
  bool fContentLoadInProgress = false;
  TMsgTextSelection *fSelection = nullptr;  // one use held
  std::function<void(TObject *Content)> OnActionComplete;

private:
  bool fHasMsg = false;
  // Runs one content action; false when it must wait for the main thread.
  bool RunContentAction(TMsgContentAction *C, bool Immediate);
  std::vector<std::unique_ptr<TMsgContentAction>> fActions;  // content actions still waiting
};

// The class of "load" and its aliases; the content action does the work.
class TStdMessageActionLoad : public TSingleMsgAction {
public:
  using TSingleMsgAction::TSingleMsgAction;
  const char *ClassName() const override { return "TStdMessageActionLoad"; }
};

// The change of one message's properties (one per message of a
// multi-message action and of a list changer).
class TSetMessagePropertiesActionRec : public TObject {
public:
  void Assign(const TSetMessagePropertiesActionRec &O) { *this = O; }
  std::int32_t MsgIndex = 0;
  std::uint32_t MsgUID = 0;
  std::uint32_t OldFlags = 0, NewFlags = 0;
  std::int32_t OldUserFlags = 0, NewUserFlags = 0;
  std::int32_t OldPriority = 0, NewPriority = 0;
  std::uint32_t OldColour = 0, NewColour = 0, OldXLT = 0, NewXLT = 0;
  std::u16string OldMemoW, NewMemoW, OldTags, NewTags;
  std::int32_t OldSize = 0, NewSize = 0;
};

// An action on messages of one folder, processed in ascending index order in
// one write session of the folder's base.
class TMultiMsgAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  const char *ClassName() const override { return "TMultiMsgAction"; }

  void MainAction() override;
  bool AddMsg(TMailMessage *M) override;
  bool AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID, std::int32_t AServerDwordUID) override;
  int AddMsgList(std::vector<TMailMessage *> &List, bool ARemove) override;
  int MessageCount() override { return static_cast<int>(fMsgs.size()); }
  std::vector<TMailFolder *> KeptFolders() override { return {fFolder}; }
  bool RebindFolders(const TFolderRebind &Rebind) override { return RebindFolder(fFolder, Rebind); }

  virtual void BeforeStart() {}
  // Works on record AIdx with the base open for writing; sets SingleError on failure.
  virtual void ProcessMsg(std::size_t AIdx, TFolderBase *B) {
    (void)AIdx;
    (void)B;
  }
  // A run of one message that the base can serve without a write session
  // of its own (one entry's change): does it and answers true; false leaves
  // it to ProcessMsg in a session.
  virtual bool ProcessOneWithoutSession(TFolderBase *B) {
    (void)B;
    return false;
  }
  // Tells the message lists what changed; nothing in the base.
  virtual void PostChanger(bool SetOld, TFolderBase *B) {
    (void)SetOld;
    (void)B;
  }
  // Sorts the records by index (once).
  void SortMsgs();

  TMailFolder *fFolder = nullptr;
  std::vector<TSetMessagePropertiesActionRec> fMsgs;
  bool fSorted = false;
};

// Work on the loaded content of one message (replies, forwards, ...).
class TMsgContentAction : public TSmallTask {
public:
  const char *ClassName() const override { return "TMsgContentAction"; }
  // From a single-message action: folder, index, UIDs and the selection; from
  // another content action also its content request and immediacy.
  void Assign(const TObject *O) override;
  // The content: the one set, else the request's, else loaded from the folder.
  TMsgContent *LoadContent();
  virtual TMsgLoadOptions LoadContentOptions() { return mloForceHTML; }
  void SetSelection(TMsgTextSelection *S);
  virtual bool RequiresContent() { return false; }
  ~TMsgContentAction() override;

  TMailFolder *fFolder = nullptr;
  std::int32_t fBaseIndex = -1;
  std::uint32_t fBaseUID = 0, fServerUID = 0;
  std::function<std::unique_ptr<TMsgContent>(TMsgContentAction *Sender, TMsgLoadOptions Options)> fOnRequestContent;
  bool fIsImmediate = false;
  std::unique_ptr<TMsgContent> fContent;
  TMsgTextSelection *fSelection = nullptr;  // one use held
};
