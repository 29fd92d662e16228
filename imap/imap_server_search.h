#pragma once
// A search of one IMAP folder on its server: the folder is listed first (as
// opening it would), so that every message the server holds has a record
// with its envelope in the local base, then UID SEARCH runs with the given
// criteria. The answer names the records of the messages found; a caller on
// any thread waits for it with SearchImapFolderOnServer.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imap/imap_sync.h"

class TMailFolder;

// How a server search ended.
enum TImapServerSearchOutcome {
  ssoFound,     // the server answered; BaseIdx holds the records of its hits
  ssoOffline,   // the account is not online and may not go online for it
  ssoRefused,   // the server refused the folder or the search (ServerText says why)
  ssoFailed,    // the session ended before the answer
  ssoStopped    // the caller stopped waiting
};

struct TImapServerSearchAnswer {
  TImapServerSearchOutcome Outcome = ssoFailed;
  std::vector<std::int32_t> BaseIdx;  // sorted, no duplicates
  std::u16string ServerText;
};

// What the task and the waiting caller share.
struct TImapServerSearchState {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Done = false;
  TImapServerSearchAnswer Answer;
  // Sets the answer once and wakes the caller.
  void Finish(TImapServerSearchAnswer A);
};

// The listing of the folder, then UID SEARCH. Criteria: the search keys;
// with Literals (the keys line by line, each announcing the next as a
// literal) the criteria are empty and the lines go out one by one.
class TImapServerSearchTask : public TImapGetFolderContentsTaskAbstract {
public:
  TImapServerSearchTask(TMailFolder *AFolder, std::string ACriteria, std::vector<std::string> ALiterals,
                        std::shared_ptr<TImapServerSearchState> AState);
  // A task let go without an answer tells the caller that the session failed.
  ~TImapServerSearchTask() override;
  const char *ClassName() const override { return "TImapServerSearchTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 20; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  // A search is joined with no other task: its answer belongs to its caller.
  TImapCmdTask *JoinWith(TImapQueueThread &, TImapCmdTask *) override { return nullptr; }
  const void *JoinGroup() const override { return nullptr; }
  // The incoming filters wait for the folder's next listing.
  bool AutoRunFilters() override { return false; }

  void ListingFinished() override;
  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  std::unique_ptr<TImapRfcCommand> GetContinuationCmd(const std::string &AText) override;
  void ImapCmdTaskFinished() override;
  void Reset() override;

  // The command line that starts the search (without its tag).
  std::string SearchCommandText() const;

private:
  std::string fCriteria;
  std::vector<std::string> fLiterals;
  std::size_t fNextLiteral = 1;
  std::shared_ptr<TImapServerSearchState> fState;
  bool fSearching = false;
  std::vector<std::uint32_t> fUIDs;
};

// Searches F on its server and waits, on the calling thread, until the
// answer comes or Stop answers true (asked every tenth of a second).
TImapServerSearchAnswer SearchImapFolderOnServer(TMailFolder *F, const std::string &Criteria,
                                                 const std::vector<std::string> &Literals,
                                                 const std::function<bool()> &Stop);
