#pragma once
// The account kind of IMAP accounts as the IMAP client makes it: the mail
// checker of net/tasks with the client's tasks, the account's online session
// (TImapConnectionCentreMailTask), the new-account wizard's probe of a test
// account, its folders' class, the download of every folder that a check hands to the online
// task and the creation of a folder branch on the server.

#include <memory>
#include <string>

#include "net/tasks/mail_checkers.h"

class TImapAccountKind : public TUserIMAPMailChecker {
public:
  using TUserIMAPMailChecker::TUserIMAPMailChecker;
  // The account's online session, not yet connected.
  std::unique_ptr<TMailConnectionCentreTask> CreateOnlineTask() override;
  // A session of the test account that connects at once, logs in and logs
  // out (without the subscription check), reporting to its TestUpdater.
  std::unique_ptr<TMailConnectionCentreTask> CreateLoginProbe() override;
  // IMAP folders (TImapMailFolder).
  std::unique_ptr<TMailFolder> NewFolderOfKind() const override;
  // The download of every folder of the account (the check's own when asked by the user).
  TProtocolCmdTask *CreateDownloadAllFoldersTask(bool IsManual) override;
  // The creation of the folder branch APath on the server, subscribing its folders.
  TProtocolCmdTask *CreateFolderBranchTask(const std::u16string &APath) override;
};

// Registers TImapAccountKind as the class of IMAP accounts (start-up).
void RegisterImapAccountKind();
