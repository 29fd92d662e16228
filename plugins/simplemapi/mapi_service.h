#pragma once
// The Simple MAPI service: the sessions of calling programs, the dispatch of
// each request's command, and the requests handed to the main window for
// whatever needs the user interface. Calls arrive through the listener
// (mapi_listener.h) and run one at a time on the event waiter's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/mapi_requests.h"
#include "plugins/simplemapi/client/mapi_stream.h"

class TUser;

// What the service asks of the rest of the program; tests replace them.
struct TMapiServiceHooks {
  // Hands a request to the main window (message 3084); false when it could
  // not be delivered.
  std::function<bool(WPARAM Code, TMapiAutoMsg *Request)> PostRequest;
  // Brings the main window to the front for a logon (message 3083 with 112),
  // so that the windows the calls may open come up over the caller's.
  std::function<void()> ActivateMain;
  // How long a request waits for its answer.
  std::uint32_t WaitMs = kMapiRequestWaitMs;
};
TMapiServiceHooks &MapiServiceHooks();

// One session of a calling program.
class TMAPISession {
public:
  explicit TMAPISession(std::int64_t AID) : ID64(AID) {}
  // Deletes the session's temporary files.
  ~TMAPISession();
  TMAPISession(const TMAPISession &) = delete;
  TMAPISession &operator=(const TMAPISession &) = delete;

  // M is positioned at the command code; afterwards it holds the reply:
  // Int32 the result code, then the command's data when the result is 0.
  void PerformCommand(TMapiStream &M);

  // Records a temporary file, or a folder (its path ending in "/").
  void AddTmpFile(const std::string &Path);
  // Deletes the recorded files and folders, newest first.
  void DeleteTmpFiles();
  const std::vector<std::string> &TmpFiles() const { return fTmpFiles; }

  const std::int64_t ID64;
  TUser *U = nullptr;

  // One message of the session account's Inbox that was not deleted.
  struct TInboxEntry {
    std::uint32_t BaseUID;
    std::int32_t Index;  // its record in the Inbox's index
    bool Read;
  };
  // The Inbox's messages by base UID, made on the first mail command that
  // needs them and not rebuilt later in the session.
  std::vector<TInboxEntry> Msgs;
  bool MsgsLoaded = false;

private:
  std::uint32_t LogOn(TMapiStream &M, TMapiStream &Reply);
  std::uint32_t LogOff();
  std::uint32_t ResolveName(TMapiStream &M, TMapiStream &Reply);
  std::uint32_t Details(TMapiStream &M);
  std::uint32_t Address(TMapiStream &M, TMapiStream &Reply);
  std::vector<std::string> fTmpFiles;
};

// The session of an identifier: above 100 the open session of exactly that
// identifier (nullptr when none), else the default session (identifier 0),
// made on first use.
TMAPISession *FindMapiSession(std::int64_t Id);
// The default session, made on first use.
TMAPISession &MapiDefaultSession();

// Performs one request and answers the reply's bytes; empty when nothing is
// answered (a request of 8 bytes or fewer).
std::string HandleMapiCall(const std::string &Request);

// Hands a request to the main window and waits for its answer; false when
// it was not delivered or not answered in time. A request that was not
// answered in time is kept until shutdown, so that a late answer (an editor
// closed days later) still finds it.
bool SendMapiRequest(WPARAM Code, std::shared_ptr<TMapiAutoMsg> Request);

// The account for the mail commands: the only account, else the first marked
// as the default for mail requests, else (with flag 0x1) the one the user
// chooses; nullptr when none.
TUser *GetSessionUser(std::uint32_t Flags);

// Starts the listener on the program's socket and installs the service as
// the event waiter's Simple MAPI handler; FinalizeMAPIAuto undoes it and
// frees the sessions.
void StartSimpleMapiService();
void FinalizeMAPIAuto();
