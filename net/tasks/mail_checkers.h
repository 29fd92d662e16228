#pragma once
// The mail checkers: the protocol handlers of POP3, IMAP, Exchange, RSS and
// EWS accounts. They turn an account's requests (check mail, run the server
// message manager, open a mail URL, IMAP folder work) into Connection Centre
// tasks. The account model picks the class for an account's protocol from
// ProtocolHandlerClasses(), which RegisterMailCheckers fills; the feed, EWS
// and Exchange connectors put their classes, derived from these, in its
// place when they start.

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/locks.h"
#include "foundation/small_tasks.h"
#include "model/model_services.h"

// A locked account may not be dispatched; always caught by the checkers.
PELLAM_EXCEPTION_CLASS(EPOPDispatchError, ESilentException);

class TUserPOPMailChecker : public TProtocolHandler {
public:
  using TProtocolHandler::TProtocolHandler;
  TUserProtocolType ProtocolID() const override { return uptPop; }
  void Fetch(bool IsManual) override;
  void DispatchMail(bool AllMessages) override;
  void OpenURL(const std::u16string &AUrl) override;
  // The dispatch action for a locked account by its "_DispatchLocked"
  // choice: -1 fetches without the server message manager. Raises
  // EPOPDispatchError when the check is refused.
  void AdjustDispatchAction(std::int32_t &DispatchAction);
};

class TUserIMAPMailChecker : public TProtocolHandler {
public:
  using TProtocolHandler::TProtocolHandler;
  TUserProtocolType ProtocolID() const override { return uptIMAP; }
  // The account's online task when it may be checked now (or the check is
  // manual and the user unlocks it); else nullptr.
  TMailConnectionCentreTask *GetOnlineTaskEx(bool IsManual);
  void Fetch(bool IsManual) override;
  void DispatchMail(bool AllMessages) override;
  void AdjustFolders() override;
  // Deletes the message-base files of numbered folders in ADir and ADir/IMAP.
  void CleanHomeDir(const std::u16string &ADir) override;
  TMailFolder *CreateFolderBranch(std::uint32_t AType, const std::u16string &APath, std::int32_t Form,
                                  TMailFolder *CurFolder, std::int32_t FocusOn) override;
  // The account's online task and the wizard's probe come from the IMAP
  // client's class, as do the two command tasks below (none here).
  // The command task that downloads every folder of the account, which Fetch
  // hands to the online task; the IMAP client's class makes it (none here).
  virtual TProtocolCmdTask *CreateDownloadAllFoldersTask(bool /*IsManual*/) { return nullptr; }
  // The command task that creates the folder branch APath on the server; it
  // reports the created folder to its updater under index 11210 (none here).
  virtual TProtocolCmdTask *CreateFolderBranchTask(const std::u16string & /*APath*/) { return nullptr; }
};

// The connector accounts: each check adds the task CreateCheckTask makes,
// which the connector's own class (derived from these) answers.
class TUserXChangeMailChecker : public TProtocolHandler {
public:
  using TProtocolHandler::TProtocolHandler;
  TUserProtocolType ProtocolID() const override { return uptExchange; }
  void Fetch(bool IsManual) override;
  void DispatchMail(bool) override { Fetch(true); }
};
class TUserRssMailChecker : public TProtocolHandler {
public:
  using TProtocolHandler::TProtocolHandler;
  TUserProtocolType ProtocolID() const override { return uptRSS; }
  void Fetch(bool IsManual) override;
  void DispatchMail(bool) override { Fetch(true); }
};
class TUserEwsMailChecker : public TProtocolHandler {
public:
  using TProtocolHandler::TProtocolHandler;
  TUserProtocolType ProtocolID() const override { return uptEws; }
  void Fetch(bool IsManual) override;
  void DispatchMail(bool) override { Fetch(true); }
};

// Watches the IMAP task that creates a folder branch; the created folder
// arrives under index 11210 from the connection thread.
class TImapTaskCreateUpdater : public TTaskUpdater {
public:
  explicit TImapTaskCreateUpdater(TUser *AUser);
  const char *ClassName() const override { return "TImapTaskCreateUpdater"; }
  void UpdatePtr(TObject *ATask, std::int32_t AIndex, void *AValue) override;
  void PostError(TObject *, std::int32_t, const std::u16string &) override {}
  void TaskStarted(TObject *ATask) override;
  void TaskFinished(TObject *ATask) override;
  bool CheckStop() override { return false; }
  // The created folder and the task's state, read under the common lock.
  TMailFolder *Folder();
  TSmallTaskState State();

  TUser *U;
  TMailFolder *F = nullptr;
  TObject *Task = nullptr;
  TSmallTaskState TaskState = stsWait;
  TPellamEvent Event{true, false};
};

// The file names CleanHomeDir deletes: eight hexadecimal digits, a dot and a
// message-base extension.
bool IsNumberedBaseFileName(const std::u16string &Name);

// Fills ProtocolHandlerClasses() with the five checkers (start-up); Unregister empties it.
void RegisterMailCheckers();
void UnregisterMailCheckers();
