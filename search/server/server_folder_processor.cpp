/*
 * Searches IMAP folders by asking the server first and then walking the local index, where the
 * server's hits and the messages that pass locally come together. MainAction makes one searcher
 * and one set of search keys for all folders; each folder then gets its own answer, and a
 * TServerHitsFilter carries that answer into the walk. Results go to the updater during the walk,
 * not through the filter's return value. The initializer at the end registers the processor when
 * the program loads.
 */
#include "search/server/server_folder_processor.h"

#include <utility>

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "imap/imap_server_search.h"
#include "model/folder.h"
#include "model/imap_folders.h"
#include "model/message_record.h"
#include "msgbase/scan_actions.h"

namespace {

// Why a folder was searched only locally, as the finder tells it.
std::u16string NotSearchedReason(const TImapServerSearchAnswer &A) {
  switch (A.Outcome) {
    case ssoOffline: return GetLngString(5317);
    // A refusal is told in the server's own words when it gave some.
    case ssoRefused: return A.ServerText.empty() ? GetLngString(5322) : FormatW(GetLngString(5318), {A.ServerText});
    default: return GetLngString(5319);
  }
}

}  // namespace

// The cast gives null for other kinds of folder and for a null F, so both answer false.
bool TServerFolderFinderProcessor::IsServerFolder(TMailFolder *F) {
  auto *imap = dynamic_cast<TImapMailFolder *>(F);
  return imap && imap->NeedsBase() && !imap->GetImapNameEncodedA().empty();
}

TServerHitsFilter::TServerHitsFilter(TFinderMsgLoader &ASearcher, std::set<std::int32_t> AHits,
                                     bool AServerAnswered)
    : fSearcher(ASearcher), fHits(std::move(AHits)), fServerAnswered(AServerAnswered) {
  // The walk is given this filter and not the searcher, so the searcher's mode has to be copied
  // over.
  DeletedMode = ASearcher.DeletedMode;
}

bool TServerHitsFilter::IsHeaderOK(TMailFolder *Folder, std::int32_t Index, const TUNewBaseIdxRecord &Rec) {
  return fSearcher.IsHeaderOK(Folder, Index, Rec);
}

bool TServerHitsFilter::IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) {
  if (fServerAnswered && fHits.count(M->BaseIdx)) {
    // The server tested the text; the options it has no key for are tested here.
    if (fSearcher.DefaultCheckMessage(M)) {
      // A hit does not go through the searcher's IsMessageOK, so it is counted and reported here.
      ++fSearcher.FoundCount;
      if (fSearcher.Updater) fSearcher.Updater->AddMessage(M);
    }
    if (fSearcher.Updater) Stop = fSearcher.Updater->CheckStop();
    return false;
  }
  // The server did not name this message and there is no local text to test, so it is passed over.
  // Without an answer from the server, such messages go on to the searcher.
  if (fServerAnswered && !M->IsLocal()) {
    if (fSearcher.Updater) Stop = fSearcher.Updater->CheckStop();
    return false;
  }
  fSearcher.IsMessageOK(M, MB, Stop);
  // The searcher hands what it accepts to the updater; the walk keeps nothing.
  return false;
}

void TServerFolderFinderProcessor::MainAction() {
  if (fFolders.empty() || !fParams) return;
  TFinderFlagMasks masks;
  TFinderMsgLoader *searcher = CreateLoader(masks);
  // Held for all folders. A stop only breaks out of the loop, so the matching DecUse at the end is
  // still reached.
  searcher->IncUse();
  // The server's keys: those of the searcher, or the options' alone without a text.
  bool multi = false;
  std::vector<std::string> literals;
  std::string criteria = FinderSearcherKind(*fParams) == fskZeroText ? searcher->DefaultImapSearchText(false)
                                                                      : searcher->ImapSearchText(multi, literals);
  // ALL is the IMAP key that matches every message; the attribute test in the filter then does the
  // choosing.
  if (criteria.empty() && literals.empty()) criteria = "ALL";
  const bool serverCan = !searcher->MsgPartsRequired().Has(fmpNoImap);
  auto stop = [this] { return fUpdater && fUpdater->CheckStop(); };
  for (TMailFolder *F : fFolders) {
    if (stop()) break;
    TImapServerSearchAnswer answer;
    // Stays in force when the server cannot test the conditions, so the folder takes the same
    // local path as after a failed request.
    answer.Outcome = ssoFailed;
    if (serverCan) answer = SearchImapFolderOnServer(F, criteria, literals, stop);
    // A stop during the request ends the whole search, without reporting the folder as not
    // searched on the server.
    if (answer.Outcome == ssoStopped) break;
    const bool answered = answer.Outcome == ssoFound;
    if (!answered && fUpdater)
      fUpdater->FolderNotSearchedOnServer(F, serverCan ? NotSearchedReason(answer) : GetLngString(5316));
    TServerHitsFilter filter(*searcher, std::set<std::int32_t>(answer.BaseIdx.begin(), answer.BaseIdx.end()),
                             answered);
    filter.IncUse();
    std::int32_t total = 0;
    searcher->ReverseOrder = true;
    const bool read = EnumFolderIndex(F, filter, masks.FlagsOn, masks.FlagsOff, true,
                                      [&](TFolderBase &Base, std::int32_t Count) {
                                        total = Count;
                                        searcher->SetFolder(F, &Base, Count);
                                      });
    searcher->ReverseOrder = false;
    // A folder whose index could not be read is not reported as done; total comes from the
    // callback above.
    if (read && fUpdater) fUpdater->UpdateFolder(F, total, false, total);
  }
  searcher->DecUse();
}

namespace {

// IMAP folders go to the server processor, ahead of the local one.
const bool gServerFinderRegistered = [] {
  RegisterFinderFolderProcessor(
      {[](TMailFolder *F) { return TServerFolderFinderProcessor::IsServerFolder(F); },
       [](TMailFolder *) { return 50; },
       [](TMsgListHolder *O, TFindMsgParams *P, TFindMsgUpdater *U) -> std::unique_ptr<TFinderFolderProcessor> {
         return std::make_unique<TServerFolderFinderProcessor>(O, P, U);
       }});
  return true;
}();

}  // namespace
