#pragma once
// The face of an account kind (POP3, IMAP, feeds, EWS, Exchange): one class
// per kind, made for each account by its protocol type. It turns the
// account's requests into Connection Centre tasks (a check, the sending of
// an Outbox queue, the online session, the new-account wizard's probe),
// makes the folder objects of its class and answers the folder commands
// that differ by kind. The kinds register their
// classes at start-up (ProtocolHandlerClasses); the windows, the editor and
// the network tasks ask the account's handler and know no kind's code.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/mail_tasks.h"
#include "platform/object.h"

class TUser;
class TMailFolder;

enum TUserProtocolType : int {
  uptPop = 0,
  uptIMAP = 1,
  uptExchange = 2,
  uptNNTP = 3,
  uptRSS = 4,
  uptImapToPOP = 5,
  uptSocialNetwork = 6,
  uptEws = 7,
};

// The three ways of deleting a folder: its messages to the Trash, wiped with
// its files, or taken out of the tree with its files kept on disk.
enum TFolderDeleteMode : int { fdmNone = 0, fdmToTrash = 1, fdmWipe = 2, fdmKeepFiles = 3 };

// A folder that is deleted on its server first (an EWS folder): asked by the
// delete-folder command once the mode is chosen; false ends the command
// there (the server refused, or the tree already shows the server's change),
// true lets it go on with the local deletion.
class IServerFolderDelete {
public:
  virtual ~IServerFolderDelete() = default;
  virtual bool DoServerDelete(TFolderDeleteMode Mode) = 0;
};

// The protocol-specific behaviour of an account; the defaults are in
// model/protocol_handlers.cpp, the classes of the kinds in net/tasks
// (POP3, IMAP and the bases of the connectors' kinds) and connectors/.
class TProtocolHandler : public TObject {
public:
  explicit TProtocolHandler(TUser *AUser) : fUser(AUser) {}
  ~TProtocolHandler() override;
  // The protocol type this handler's class serves.
  virtual TUserProtocolType ProtocolID() const = 0;
  // A check of the account's mail (IsManual: the user asked for it).
  virtual void Fetch(bool IsManual) = 0;
  // The server message manager (all messages, or the new ones only).
  virtual void DispatchMail(bool AllMessages) = 0;
  // A mail URL the account fetches.
  virtual void OpenURL(const std::u16string &) {}
  // Repairs the account's folder tree after it was loaded.
  virtual void AdjustFolders() {}
  // Removes the kind's stale files from the account's home folder.
  virtual void CleanHomeDir(const std::u16string &) {}
  // Deletes the folder the kind's own way; false leaves it to the caller.
  virtual bool DeleteFolder(TMailFolder *) { return false; }
  // Creates a folder branch by path and answers its last folder, or nullptr;
  // the default makes the branch in the account's own tree.
  virtual TMailFolder *CreateFolderBranch(std::uint32_t Flags, const std::u16string &Path, std::int32_t Option,
                                          TMailFolder *Parent, std::int32_t Form);
  // Whether the folder may get a subfolder.
  virtual bool CanCreateSubfolder(TMailFolder *) { return true; }
  // False when AFolder is the target or one of the target's parents.
  virtual bool CanMoveFolderInto(TMailFolder *ATarget, TMailFolder *AFolder);
  // Whether the folder may be renamed.
  virtual bool CanRename(TMailFolder *) { return true; }

  // The task of one check of a connector account, handed to the Connection
  // Centre by Fetch; none for kinds that check otherwise (the default).
  virtual std::unique_ptr<TMailConnectionCentreTask> CreateCheckTask() { return {}; }
  // The task that sends the Outbox messages at these base positions, owned
  // by the caller; none when the kind sends through SMTP (the default).
  virtual TMailConnectionCentreTask *CreateSendTask(const std::vector<std::int32_t> &) { return nullptr; }
  // The account's online task (its folder session); none by default.
  virtual std::unique_ptr<TMailConnectionCentreTask> CreateOnlineTask() { return {}; }
  // The new-account wizard's probe of a test account: a session that
  // connects, logs in and logs out, reporting its stages to the account's
  // TestUpdater; none when the kind has no such probe (the default).
  virtual std::unique_ptr<TMailConnectionCentreTask> CreateLoginProbe() { return {}; }

  // A new folder object, not stored and of no account, of the class the
  // kind's own folders are made of (an IMAP, EWS or feed folder); a plain
  // local folder by default.
  virtual std::unique_ptr<TMailFolder> NewFolderOfKind() const;

  // Whether the folder is a feed of a feed account.
  virtual bool IsFeedFolder(TMailFolder *) const { return false; }
  // The new-feed dialog under Parent: the feed made, nullptr when cancelled or not a feed account.
  virtual TMailFolder *NewFeedDialog(TMailFolder * /*Parent*/) { return nullptr; }
  // The properties dialog of a feed folder: true when its subscription was changed.
  virtual bool EditFeedDialog(TMailFolder *) { return false; }
  // The feed subscriptions of an OPML file added under Root; nothing by default.
  virtual void ImportOpml(const std::u16string & /*File*/, TMailFolder * /*Root*/) {}
  // The feed subscriptions under Root written as an OPML file; nothing by default.
  virtual void ExportOpml(TMailFolder * /*Root*/, const std::u16string & /*File*/) {}
  // The delete-folder command's server step for F (IServerFolderDelete);
  // true, going on with the local deletion, for a folder kept locally only.
  virtual bool DeleteFolderOnServer(TMailFolder *F, TFolderDeleteMode Mode);

  // Shows message 2365 and raises ENoServerSpecified when the account names no incoming server.
  void CheckReceiveHostName();
  TUser *User() const { return fUser; }
  // The EWS bridge's object for this account (set by the EWS code, owned).
  std::unique_ptr<TObject> ExternalProtocolHandler;

protected:
  TUser *fUser;
};

// One entry of the handler class table: the protocol type and a maker.
struct TProtocolHandlerClass {
  TUserProtocolType ProtocolID;
  std::function<std::unique_ptr<TProtocolHandler>(TUser *)> Create;
};
// The registered classes, searched in order: the mail checkers of net/tasks
// first, replaced by the kinds' own classes as those arrive.
std::vector<TProtocolHandlerClass> &ProtocolHandlerClasses();
// Registers the class of a kind: replaces the entry of its protocol type, or appends one.
void RegisterProtocolHandlerClass(TProtocolHandlerClass C);

// A handler class entry for the class C.
template <class C>
TProtocolHandlerClass ProtocolHandlerEntry(TUserProtocolType T) {
  return {T, [](TUser *U) -> std::unique_ptr<TProtocolHandler> { return std::make_unique<C>(U); }};
}
