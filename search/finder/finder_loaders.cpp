/*
 * Decides which messages a search finds and writes the same criteria as IMAP search text.
 * CreateFinderSearcher picks the searcher by the kind of the search text; SetFolder then prepares
 * it for one folder, and each message goes through IsMessageOK. That call tests the scope's
 * options first and the text conditions after them, counts matches and hands them to the updater.
 * The text searchers can also split this into Matches, which only tests, and Report, which tells
 * the updater. They share one message source that SetFolder rebuilds for each folder, so SetFolder
 * has to come before the first message.
 */
#include "search/finder/finder_loaders.h"

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source.h"
#include "filters/engine/other_conditions.h"
#include "filters/engine/search_params.h"
#include "model/message_record.h"

namespace {

// Midnight of a day of the parameters, or Now when it names no valid day.
TDateTime DayOf(const TSystemTime &T, TDateTime Now) {
  TDateTime d = 0;
  // A day the calendar lacks, such as 31 February, also gives Now: a "before" search then takes
  // everything dated earlier than Now, an "after" search only what is dated from Now on.
  if (T.wMonth == 0 || T.wDay == 0 || !TryEncodeDate(T.wYear, T.wMonth, T.wDay, d)) return Now;
  return d;
}

}  // namespace

// Both dates fall back to the same Now. The size limits come in units of 1024 bytes and are
// widened before the multiplication, so 10 becomes 10240 and a large limit is multiplied in 64
// bits.
TFinderMsgLoader::TFinderMsgLoader(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now)
    : Scope(P.fScope),
      DTBefore(DayOf(P.fDTBeforeST, Now)),
      DTAfter(DayOf(P.fDTAfterST, Now)),
      SzLarger(static_cast<std::int64_t>(P.fSzLarger) * 1024),
      SzSmaller(static_cast<std::int64_t>(P.fSzSmaller) * 1024),
      Color(P.fColor),
      Updater(AUpdater) {
  // The index flag masks of the search decide about deleted records.
  DeletedMode = mbdShow;
  // The use taken here is given back in the destructor, so the updater lasts as long as the
  // searcher. A search without an updater is allowed, hence the null checks at each use.
  if (Updater) Updater->IncUse();
}

TFinderMsgLoader::~TFinderMsgLoader() {
  if (Updater) Updater->DecUse();
}

// Tests the options that need no message text. Every option that is set must hold, and the first
// one that fails ends the test. IsMessageOK and Matches rely on it to spare the text test for
// messages already ruled out.
bool TFinderMsgLoader::DefaultCheckMessage(TMailMessage *M) const {
  using namespace findscope;
  const std::uint32_t s = Scope;
  // OnlyDeleted merely lets deleted messages through here; this test does not turn away the ones
  // that are not deleted.
  if (M->Deleted() && !(s & (WithDeleted | OnlyDeleted))) return false;
  if ((s & HasAttachments) && !M->Attach()) return false;
  // In this and the other paired options the first one wins when both bits are set: with Parked
  // and NotParked together only parked messages pass.
  if ((s & Parked) ? !M->Parked() : ((s & NotParked) && M->Parked())) return false;
  if ((s & Read) ? M->Unread() : ((s & Unread) && !M->Unread())) return false;
  if ((s & Flagged) ? !M->Flagged() : ((s & NotFlagged) && M->Flagged())) return false;
  if ((s & Forwarded) && !M->Forwarded()) return false;
  if ((s & Replied) ? !M->Replied() : ((s & NotReplied) && M->Replied())) return false;
  // The chosen day is excluded by "before" and included by "after"; the
  // date is the arrival date unless the message's own date is asked for.
  const TDateTime date = (s & ByMessageDate) ? M->_Date() : M->_RcvDate();
  if ((s & ReceivedBefore) && !(date < DTBefore)) return false;
  if ((s & ReceivedAfter) && !(date >= DTAfter)) return false;
  const std::int64_t size = M->Size;
  // The lower limit is inclusive and the upper one exclusive: with a limit of 10240, a message of
  // exactly 10240 bytes passes SizeLarger and fails SizeSmaller.
  if ((s & SizeLarger) && size < SzLarger) return false;
  if ((s & SizeSmaller) && size >= SzSmaller) return false;
  if ((s & ColourIs) ? M->xColor() != Color : ((s & ColourIsNot) && M->xColor() == Color)) return false;
  return true;
}

bool TZeroTextSearcher::IsMessageOK(TMailMessage *M, TFolderBase *, bool &Stop) {
  // Options without a text (a date range, a size, flags) still narrow the results.
  const bool ok = DefaultCheckMessage(M);
  if (ok) ++FoundCount;
  if (Updater) {
    // The match is handed over before the stop is asked for, so a message found at the moment of
    // stopping still counts.
    if (ok) Updater->AddMessage(M);
    Updater->UpdateInt(nullptr, 5401, M->BaseIdx);
    Stop = Updater->CheckStop();
  }
  return ok;
}

void TFinderMsgLoader::SetFolder(TMailFolder *F, TFolderBase *, std::int32_t) { Folder = F; }

// The base answer keeps the search local; the text searchers below replace it with what their own
// conditions need.
TFilterMessageParts TFinderMsgLoader::MsgPartsRequired() const { return {fmpNoImap}; }

TFilterMessageParts TFinderMsgLoader::DefaultMsgParts() const {
  using namespace findscope;
  // Bits 0, 5, 18 and 27 have no name of their own: no window sets them, but
  // a stored search may still carry them.
  constexpr std::uint32_t BodyBits = (1u << 0) | (1u << 18);
  // IMAP searches ignore case: a case-sensitive search is local as well.
  constexpr std::uint32_t LocalBits = (1u << 5) | CaseSensitive | WholeWords | HasAttachments | RegExpTerms |
                                      ColourIsNot | Forwarded | Encrypted | (1u << 27);
  TFilterMessageParts r;
  // The two answers are independent: CaseSensitive alone gives only fmpNoImap, while bit 0
  // together with CaseSensitive gives both parts.
  if (Scope & BodyBits) r.Include(fmpBody);
  if (Scope & LocalBits) r.Include(fmpNoImap);
  return r;
}

// ---- the text searchers ----

namespace {

// The search text without its first line (the searcher's sign).
std::u16string AfterFirstLine(const std::u16string &Text) {
  // The cut is at the line feed, so the carriage return goes with the first line: "&\r\n30:report"
  // leaves "30:report". A text of one line leaves nothing, and so no conditions.
  const std::size_t lf = Text.find(u'\n');
  return lf == std::u16string::npos ? std::u16string() : Text.substr(lf + 1);
}

}  // namespace

TMsgSrcBasicSearcher::~TMsgSrcBasicSearcher() = default;

void TMsgSrcBasicSearcher::SetFolder(TMailFolder *F, TFolderBase *B, std::int32_t Total) {
  // The old source goes before the new one is made, so two never exist at once. Should making the
  // new one throw, the pointer stays null and no message passes.
  fTestSource.reset();
  TFinderMsgLoader::SetFolder(F, B, Total);
  FTotal = Total;
  fTestSource = std::make_unique<TMsgBaseMsgSource>(B, !(Scope & findscope::CaseSensitive),
                                                    (Scope & findscope::Encrypted) != 0);
}

bool TMsgSrcBasicSearcher::IsMessageOK(TMailMessage *M, TFolderBase *, bool &Stop) {
  // Kept in a variable so that progress is reported and a stop noticed for messages that fail as
  // well; otherwise a long run of failing messages could not be interrupted.
  const bool passed = fTestSource && DefaultCheckMessage(M);
  if (Updater) {
    Updater->UpdateFolder(Folder, FTotal, ReverseOrder, M->BaseIdx);
    // Stop ends the caller's walk, not this call: the current message is still tested and, if it
    // matches, added. Without an updater Stop keeps the caller's value.
    Stop = Updater->CheckStop();
  }
  if (!passed) return false;
  fTestSource->SetMessage(M);
  const bool found = Test(*fTestSource);
  // The source outlives this message, so it is detached from it before returning.
  fTestSource->SetMessage(nullptr);
  if (!found) return false;
  ++FoundCount;
  if (Updater) Updater->AddMessage(M);
  return true;
}

// The testing half of IsMessageOK, taking the message's bytes from the caller. It touches neither
// the count nor the updater, but it does change the shared source, so calls on one searcher must
// not overlap.
bool TMsgSrcBasicSearcher::Matches(TMailMessage *M, std::unique_ptr<TMemoryStream> Stored) {
  if (!fTestSource || !DefaultCheckMessage(M)) return false;
  fTestSource->SetMessage(M);
  fTestSource->SetStoredBytes(std::move(Stored));
  const bool found = Test(*fTestSource);
  fTestSource->SetMessage(nullptr);
  return found;
}

// The other half of IsMessageOK. Called once per message in reading order with the answer of
// Matches, it gives the updater the same calls in the same order as IsMessageOK would.
void TMsgSrcBasicSearcher::Report(TMailMessage *M, bool Found, bool &Stop) {
  if (Updater) {
    Updater->UpdateFolder(Folder, FTotal, ReverseOrder, M->BaseIdx);
    Stop = Updater->CheckStop();
  }
  if (!Found) return;
  ++FoundCount;
  if (Updater) Updater->AddMessage(M);
}

TAllTextSearcher::TAllTextSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now, bool AFindAll)
    : TMsgSrcBasicSearcher(P, AUpdater, Now), FindAll(AFindAll) {
  const std::u16string lines = AfterFirstLine(P.fText);
  for (std::size_t pos = 0; pos < lines.size();) {
    std::size_t end = lines.find(u'\n', pos);
    if (end == std::u16string::npos) end = lines.size();
    std::u16string line = lines.substr(pos, end - pos);
    // Steps past the line feed. After a last line without one, pos lies beyond the end and the
    // loop stops.
    pos = end + 1;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    // A condition without text after its colon is dropped.
    const std::size_t colon = line.find(u':');
    // "30:report" has its colon at 2 and is kept; "30:" and a line without a colon are skipped.
    if (colon == std::u16string::npos || colon + 1 >= line.size()) continue;
    Strs.push_back(std::make_unique<TAdvSearchParam>(line, !(Scope & findscope::CaseSensitive),
                                                     (Scope & findscope::WholeWords) != 0));
  }
}

TAllTextSearcher::~TAllTextSearcher() = default;

void TAllTextSearcher::SetFolder(TMailFolder *F, TFolderBase *B, std::int32_t Total) {
  TMsgSrcBasicSearcher::SetFolder(F, B, Total);
  // Has to follow the base call, which makes a new source for each folder; a setting made earlier
  // would be lost with the old source.
  if (fTestSource) fTestSource->SetBodyKeepsCase(true);
}

bool TAllTextSearcher::Test(TMsgSource &Source) {
  // "all" ends at the first failing condition, "any" at the first matching one.
  for (auto &c : Strs)
    if (c->Test(Source) != FindAll) return !FindAll;
  // Reached when no condition decided. Without any conditions "all" therefore passes every message
  // the options let through, and "any" passes none.
  return FindAll;
}

TFilterMessageParts TAllTextSearcher::MsgPartsRequired() const {
  TFilterMessageParts r = DefaultMsgParts();
  // The union of all needs: a single condition that asks for a part makes the whole search ask for
  // it.
  for (const auto &c : Strs) r = r | c->MsgPartsRequired();
  return r;
}

TWebTextMsgSearcher::TWebTextMsgSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now)
    : TMsgSrcBasicSearcher(P, AUpdater, Now) {
  const std::u16string query = P.fText.rfind(u"@\r\n", 0) == 0 ? P.fText.substr(3) : P.fText.substr(1);
  AdvWeb = std::make_unique<TAdvWebLikeParams>(query, !(Scope & findscope::CaseSensitive),
                                               (Scope & findscope::RegExpTerms) != 0,
                                               (Scope & findscope::WholeWords) != 0);
}

TWebTextMsgSearcher::~TWebTextMsgSearcher() = default;

bool TWebTextMsgSearcher::Test(TMsgSource &Source) { return AdvWeb && AdvWeb->Test(Source); }

TFilterMessageParts TWebTextMsgSearcher::MsgPartsRequired() const {
  return AdvWeb ? AdvWeb->MsgPartsRequired() : TFilterMessageParts{};
}

TAdvFilterMsgSearcher::TAdvFilterMsgSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now)
    : TMsgSrcBasicSearcher(P, AUpdater, Now) {
  AdvFilter = std::make_unique<TMsgComplexFilter>();
  // The sign is cut off only together with its line break; any other text goes to the filter
  // whole.
  AdvFilter->SetText(P.fText.rfind(u"?\r\n", 0) == 0 ? P.fText.substr(3) : P.fText);
}

TAdvFilterMsgSearcher::~TAdvFilterMsgSearcher() = default;

bool TAdvFilterMsgSearcher::Test(TMsgSource &Source) { return AdvFilter && AdvFilter->Test(Source); }

TFilterMessageParts TAdvFilterMsgSearcher::MsgPartsRequired() const {
  return AdvFilter ? AdvFilter->MsgPartsRequired() : TFilterMessageParts{};
}

TFinderMsgLoader *CreateFinderSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now) {
  switch (FinderSearcherKind(P)) {
    case fskAllText: return new TAllTextSearcher(P, AUpdater, Now);
    case fskAnyText: return new TAnyTextSearcher(P, AUpdater, Now);
    case fskWebText: return new TWebTextMsgSearcher(P, AUpdater, Now);
    case fskAdvFilter: return new TAdvFilterMsgSearcher(P, AUpdater, Now);
    case fskZeroText: break;
  }
  // fskZeroText and any kind without a case above end here, so the caller always gets a searcher.
  return new TZeroTextSearcher(P, AUpdater, Now);
}

// ---- IMAP renderings ----

std::string TFinderMsgLoader::ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) {
  // Both outputs are reset so that nothing from an earlier call is taken for part of this empty
  // answer.
  MultiArg = false;
  LongLiterals.clear();
  return {};
}

// Writes the options as keys parted by spaces, which IMAP joins with "and": Unread with a lower
// limit of 10 gives "UNSEEN LARGER 10240". Paired options follow the same precedence as in
// DefaultCheckMessage.
std::string TFinderMsgLoader::DefaultImapSearchText(bool MultiArg) const {
  using namespace findscope;
  std::string r;
  if (MultiArg) return r;
  auto add = [&r](const std::string &K) { r += (r.empty() ? "" : " ") + K; };
  if (Scope & Parked)
    add("DRAFT");
  else if (Scope & NotParked)
    add("UNDRAFT");
  if (Scope & Read)
    add("SEEN");
  else if (Scope & Unread)
    add("UNSEEN");
  if (Scope & Flagged)
    add("FLAGGED");
  else if (Scope & NotFlagged)
    add("UNFLAGGED");
  if (Scope & Replied)
    add("ANSWERED");
  else if (Scope & NotReplied)
    add("UNANSWERED");
  // The message's own date is the server's SENT* keys, the arrival date its internal date.
  const std::string sent = (Scope & ByMessageDate) ? "SENT" : "";
  if (Scope & ReceivedBefore) add(sent + "BEFORE " + FormatImapDate(DTBefore));
  if (Scope & ReceivedAfter) add(sent + "SINCE " + FormatImapDate(DTAfter));
  if (Scope & SizeLarger) add("LARGER " + std::to_string(SzLarger));
  if (Scope & SizeSmaller) add("SMALLER " + std::to_string(SzSmaller));
  return r;
}

std::string TAllTextSearcher::ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) {
  MultiArg = false;
  LongLiterals.clear();
  std::string r;
  bool lastMulti = false;
  for (auto &c : Strs) {
    bool m = false;
    std::vector<std::string> lits;
    std::string t = c->IMAPText(m, lits);
    lastMulti = m;
    // A condition sent as literals is taken whole; the lines are split again at the end.
    for (std::size_t i = 0; i < lits.size(); ++i) t += (i ? "\r\n" : "") + lits[i];
    // Skipped before an OR is written, since OR takes exactly two keys and an empty text would
    // leave it one short.
    if (t.empty()) continue;
    if (r.empty()) {
      r = t;
      MultiArg = m;
      continue;
    }
    r += " " + (m ? "(" + t + ")" : t);
    if (FindAll) {
      MultiArg = false;
    } else {
      // IMAP's OR stands before its two operands, so each further condition wraps what is there:
      // single keys A, B and C become "OR A B", then "OR OR A B C".
      r = "OR " + r;
      MultiArg = true;
    }
  }
  const std::string keys = DefaultImapSearchText(lastMulti);
  if (!keys.empty()) {
    // The parentheses turn the conditions into one key beside the options: "OR A B" with Read set
    // ends as "SEEN (OR A B)".
    if (MultiArg) r = "(" + r + ")";
    MultiArg = false;
    r = r.empty() ? keys : keys + " " + r;
  }
  return ImapCriteriaPieces(std::move(r), LongLiterals);
}

std::string TWebTextMsgSearcher::ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) {
  if (!AdvWeb) return TFinderMsgLoader::ImapSearchText(MultiArg, LongLiterals);
  const std::string keys = DefaultImapSearchText(false);
  bool queryMulti = false;
  std::string r = AdvWeb->ImapSearchText(queryMulti, LongLiterals);
  MultiArg = queryMulti;
  // A query that renders to neither text nor literals leaves the options alone as the criteria.
  if (r.empty() && LongLiterals.empty()) {
    MultiArg = false;
    return keys;
  }
  if (!keys.empty() && !r.empty()) {
    // A query of several keys is grouped first, so "SEEN" and "A B" give "SEEN (A B)"; the joined
    // result is itself several keys, which MultiArg then tells the caller.
    r = queryMulti ? keys + " (" + r + ")" : keys + " " + r;
    MultiArg = true;
  }
  return r;
}

std::string TAdvFilterMsgSearcher::ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) {
  if (!AdvFilter) return TFinderMsgLoader::ImapSearchText(MultiArg, LongLiterals);
  return AdvFilter->GetIMAPText(MultiArg, LongLiterals);
}
