/*
 * Runs a search on the IMAP server and hands the hits to a waiting thread as indexes into the
 * local base. SearchImapFolderOnServer queues a task and then sleeps on a state it shares with
 * that task. The task first goes through the inherited listing; its ListingFinished sends UID
 * SEARCH instead of ending the task, and from then on fSearching routes responses and completions
 * past the listing code. Both sides hold the state by shared_ptr, so either may go first, and the
 * first answer stored is the one that counts.
 */
#include "imap/imap_server_search.h"

#include <algorithm>
#include <chrono>

#include "foundation/messages.h"
#include "imap/imap_account_task.h"
#include "imap/imap_commands.h"
#include "imap/imap_responses.h"
#include "imap/imap_watcher.h"
#include "model/account.h"
#include "model/folder.h"

namespace {

bool HasEightBit(const std::string &S) {
  return std::any_of(S.begin(), S.end(), [](char C) { return static_cast<unsigned char>(C) >= 0x80; });
}

}  // namespace

// Later calls return at Done and leave the first answer alone, which lets the destructor call this
// without asking whether an answer was given.
void TImapServerSearchState::Finish(TImapServerSearchAnswer A) {
  {
    std::lock_guard<std::mutex> l(Lock);
    if (Done) return;
    Answer = std::move(A);
    Done = true;
  }
  Changed.notify_all();
}

TImapServerSearchTask::TImapServerSearchTask(TMailFolder *AFolder, std::string ACriteria,
                                             std::vector<std::string> ALiterals,
                                             std::shared_ptr<TImapServerSearchState> AState)
    : TImapGetFolderContentsTaskAbstract(nullptr, AFolder),
      fCriteria(std::move(ACriteria)),
      fLiterals(std::move(ALiterals)),
      fState(std::move(AState)) {}

TImapServerSearchTask::~TImapServerSearchTask() {
  if (fState) fState->Finish({ssoFailed, {}, {}});
}

std::u16string TImapServerSearchTask::Caption() { return GetLngString(5320); }

void TImapServerSearchTask::Reset() {
  TImapGetFolderContentsTaskAbstract::Reset();
  fSearching = false;
  fNextLiteral = 1;
  fUIDs.clear();
}

std::string TImapServerSearchTask::SearchCommandText() const {
  // The first line of a literal search goes out with the command itself; the rest wait for
  // GetContinuationCmd.
  const std::string first = fLiterals.empty() ? fCriteria : fLiterals.front();
  bool eightBit = HasEightBit(fCriteria);
  // The charset is named in the first line, before the later pieces go out, so a single byte of
  // 0x80 or above in any of them must be found now.
  for (const std::string &l : fLiterals) eightBit = eightBit || HasEightBit(l);
  return std::string("UID SEARCH ") + (eightBit ? "CHARSET UTF-8 " : "") + first;
}

void TImapServerSearchTask::ListingFinished() {
  // Every message of the server has its record now: the search names them by UID.
  fSearching = true;
  fUIDs.clear();
  fNextLiteral = 1;
  LastCmd = SendCommand(std::make_unique<TImapRfcCommandSimple>(SearchCommandText()));
}

std::unique_ptr<TImapRfcCommand> TImapServerSearchTask::GetContinuationCmd(const std::string &) {
  if (!fSearching || fNextLiteral >= fLiterals.size()) return nullptr;
  return std::make_unique<TImapRfcCommandContinuationString>(fLiterals[fNextLiteral++] + "\r\n");
}

void TImapServerSearchTask::ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) {
  if (!fSearching) {
    TImapGetFolderContentsTaskAbstract::ProcessResponse(Kind, R);
    return;
  }
  // Calls the selecting class directly: the listing's own handler would treat a FETCH arriving
  // during the search as part of a listing.
  TImapSelectFolderTask::ProcessResponse(Kind, R);
  if (Kind != isrSearch || !IsFolderSelected() || R.GetCount() < 1) return;
  // UIDs are non-zero unsigned 32-bit numbers, so tokens outside 1 to 4294967295 are skipped.
  // Several SEARCH responses add up in fUIDs.
  for (int i = 1; i < R.GetCount(); ++i) {
    const TImapAnswerToken *t = R.GetSubItem(i);
    if (t->TokenType != ttNumber || t->GetNumber() <= 0 || t->GetNumber() > 0xFFFFFFFFll) continue;
    fUIDs.push_back(static_cast<std::uint32_t>(t->GetNumber()));
  }
}

void TImapServerSearchTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  if (!fSearching) {
    TImapGetFolderContentsTaskAbstract::CommandCompleted(N, Code, Info);
    return;
  }
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  if (!IsFolderSelected() || N != LastCmd || Status() == ctsFinished) return;
  TImapServerSearchAnswer a;
  if (Code != isrOK) {
    a.Outcome = ssoRefused;
    a.ServerText = ImapServerText(Info);
  } else {
    a.Outcome = ssoFound;
    for (std::uint32_t uid : fUIDs) {
      // A UID without a local record is dropped. UIDs 7, 9 and 7 with indexes 4, -1 and 4 give the
      // answer {4}.
      const std::int32_t idx = Watcher() ? Watcher()->BaseIndexOf(uid) : -1;
      if (idx >= 0) a.BaseIdx.push_back(idx);
    }
    std::sort(a.BaseIdx.begin(), a.BaseIdx.end());
    a.BaseIdx.erase(std::unique(a.BaseIdx.begin(), a.BaseIdx.end()), a.BaseIdx.end());
  }
  // Must come before the task is destroyed, or the destructor's ssoFailed would be the answer the
  // caller sees.
  fState->Finish(std::move(a));
  ImapCmdTaskFinished();
}

void TImapServerSearchTask::ImapCmdTaskFinished() {
  // A folder the server would not select ends the task before any search.
  if (FailedToSelectFolder()) fState->Finish({ssoRefused, {}, {}});
  TImapGetFolderContentsTaskAbstract::ImapCmdTaskFinished();
}

TImapServerSearchAnswer SearchImapFolderOnServer(TMailFolder *F, const std::string &Criteria,
                                                 const std::vector<std::string> &Literals,
                                                 const std::function<bool()> &Stop) {
  TUser *U = F ? F->User : nullptr;
  if (!U || !U->WillExecuteImapAction(iaMsgLoadContent)) return {ssoOffline, {}, {}};
  auto *online = dynamic_cast<TImapConnectionCentreMailTask *>(U->GetOnlineTask());
  if (!online) return {ssoOffline, {}, {}};
  auto state = std::make_shared<TImapServerSearchState>();
  TProtocolCmdTask *request = new TImapServerSearchTask(F, Criteria, Literals, state);
  if (!online->AddRequest(request)) {
    // A refused request still belongs to this function.
    delete request;
    return {ssoOffline, {}, {}};
  }
  online->GetOnline();
  std::unique_lock<std::mutex> l(state->Lock);
  while (!state->Done) {
    // Stopping ends the wait, not the task: its late answer goes into the state that its own
    // shared_ptr keeps alive.
    if (Stop && Stop()) return {ssoStopped, {}, {}};
    state->Changed.wait_for(l, std::chrono::milliseconds(100));
  }
  return state->Answer;
}
