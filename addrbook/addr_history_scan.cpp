/*
 * Turns the address lists of messages into one record per correspondent and feeds these records to
 * the history. The thread walks its folders, and ScanFolder lists a folder's messages before
 * handing them one by one to the collector, which merges them by normalized address. The collector
 * belongs to the scan until the finished flag is set; TakeResults then moves it to the caller.
 * CreateTimed has to run before ApplyScanResults, which reads the sorted list and not the map.
 */
#include "addrbook/addr_history_scan.h"

#include <algorithm>
#include <exception>

#include "addrbook/mail_history.h"
#include "foundation/report_except.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgformat/address_lists.h"
#include "msgformat/encoded_words.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// The slots of GetAddressList that the scan reads, and the side of each.
constexpr std::size_t kFirstIncoming = 1, kFirstOutgoing = 3, kLastOutgoing = 5;
constexpr std::uint64_t kReportInterval = 250;

}  // namespace

// ---- collected addresses ----------------------------------------------------------------------

TCollectedAddr::TCollectedAddr(std::u16string AEMail, std::u16string AName, std::string_view AnsiName)
    : eMail(std::move(AEMail)), Name(std::move(AName)) {
  Msgs.reserve(4);
  // The first name is hashed here, so the AddMessage call that follows creation with the same name
  // finds it present and does not count it twice.
  if (!AnsiName.empty()) fNameCRCs[fNames++] = Crc32OfAnsiCI(AnsiName);
}

// Counts distinct names by a case-insensitive hash, so two names with equal hashes count as one.
// The eleventh new name fills the array, sets IsML and gives the single true answer; from then on
// the fNames test returns early, though messages are still recorded.
bool TCollectedAddr::AddMessage(std::int32_t Pos, std::uint32_t UID, TMailFolder *Folder, bool Outgoing,
                                std::string_view AnsiName) {
  Msgs.push_back({Pos, UID, Folder, static_cast<std::uint8_t>(Outgoing ? cmfOutgoing : cmfIncoming)});
  if (AnsiName.empty() || fNames >= kListNames) return false;
  const std::uint32_t crc = Crc32OfAnsiCI(AnsiName);
  if (std::find(fNameCRCs.begin(), fNameCRCs.begin() + fNames, crc) != fNameCRCs.begin() + fNames) return false;
  fNameCRCs[fNames++] = crc;
  if (fNames < kListNames) return false;
  IsML = true;
  return true;
}

// The last entry must belong to the message being read. The collector ensures this by calling here
// only for a record already met on the other side of that message.
void TCollectedAddr::AddFlagToLast(bool Outgoing) {
  if (!Msgs.empty()) Msgs.back().Flags |= Outgoing ? cmfOutgoing : cmfIncoming;
}

// ---- the collector ----------------------------------------------------------------------------

void TAddrHistoryCollector::AddAddressLists(const std::vector<std::string> &Lists, std::uint32_t Xlat, TDateTime Date,
                                            std::int32_t Pos, std::uint32_t UID, TMailFolder *Folder) {
  // Each address counts once per side of a message; met on both sides it is
  // one message marked with both.
  std::vector<TCollectedAddr *> seen[2];
  // Slot 0 is skipped and slot 5 is the last one read. A vector of four lists gives last = 4, so
  // slots 1 to 3 are read and nothing is indexed past its end.
  const std::size_t last = std::min(Lists.size(), kLastOutgoing + 1);
  for (std::size_t slot = kFirstIncoming; slot < last; ++slot) {
    if (Lists[slot].empty()) continue;
    const bool out = slot >= kFirstOutgoing;
    TRFCAddressList parsed;
    parsed.AddFromString(std::string_view(Lists[slot]));
    for (int i = 0; i < parsed.Count(); ++i) {
      const std::string domain = parsed.GetDomain(i), mailbox = parsed.GetMailbox(i);
      if (domain.empty() || mailbox.empty()) continue;
      // The map key is trimmed and lower-cased; Find normalizes its argument the same way, and the
      // two must stay alike.
      const std::u16string email = LowerCaseW(TrimW(Utf8ToUtf16(mailbox + "@" + domain)));
      std::string ansi;
      std::u16string wide;
      const std::string raw = parsed.GetName(i);
      if (!raw.empty()) DecodeHeaderA(raw, Xlat, false, ansi, &wide);
      // A new address gets an empty pointer here, which is filled further down. Both early exits
      // need a non-null rec, so they leave no empty entry behind for CreateTimed to dereference.
      auto &slotRec = fEmails[email];
      TCollectedAddr *rec = slotRec.get();
      auto &mine = seen[out ? 1 : 0], &other = seen[out ? 0 : 1];
      if (rec && std::find(mine.begin(), mine.end(), rec) != mine.end()) continue;
      if (rec && std::find(other.begin(), other.end(), rec) != other.end()) {
        // The message already has its entry in Msgs, and Latest already covers this Date from the
        // first side. A different display name met here is not counted towards a mailing list.
        rec->AddFlagToLast(out);
        (out ? rec->LastOut : rec->LastIn) = std::max(out ? rec->LastOut : rec->LastIn, Date);
        mine.push_back(rec);
        continue;
      }
      if (!rec) {
        slotRec = std::make_unique<TCollectedAddr>(email, TrimW(wide), ansi);
        rec = slotRec.get();
      } else if (rec->Name.empty() && !TrimW(wide).empty()) {
        rec->Name = TrimW(wide);
      }
      rec->Latest = std::max(rec->Latest, Date);
      (out ? rec->LastOut : rec->LastIn) = std::max(out ? rec->LastOut : rec->LastIn, Date);
      // True comes once per record, so fMLs counts lists and not their messages.
      if (rec->AddMessage(Pos, UID, Folder, out, ansi)) ++fMLs;
      mine.push_back(rec);
    }
  }
}

void TAddrHistoryCollector::AddMessage(TMailMessage *M, TFolderBase *Base) {
  if (!M) return;
  std::vector<std::string> lists;
  M->GetAddressList(lists, false, Base);
  AddAddressLists(lists, M->GetXlatIndex(), M->_RcvDate(), M->BaseIdx, M->BaseUID(), M->Folder);
}

const TCollectedAddr *TAddrHistoryCollector::Find(const std::u16string &EMail) const {
  auto it = fEmails.find(LowerCaseW(TrimW(EMail)));
  return it == fEmails.end() ? nullptr : it->second.get();
}

// The pointers are borrowed from fEmails, and messages added later show up only after another
// call. Equal dates fall back to the address, which is unique, so the order does not depend on the
// hash map's.
void TAddrHistoryCollector::CreateTimed() {
  fTimed.clear();
  fTimed.reserve(fEmails.size());
  for (auto &[key, rec] : fEmails) fTimed.push_back(rec.get());
  std::stable_sort(fTimed.begin(), fTimed.end(), [](const TCollectedAddr *A, const TCollectedAddr *B) {
    return A->Latest != B->Latest ? A->Latest < B->Latest : A->eMail < B->eMail;
  });
}

std::size_t TAddrHistoryCollector::CountAfter(TDateTime CutOff) const {
  return static_cast<std::size_t>(std::count_if(fEmails.begin(), fEmails.end(),
                                                [CutOff](const auto &P) { return P.second->Latest > CutOff; }));
}

// Dates count in days: Value 2 with Unit 1 gives Now - 14. A Unit outside 0 to 2 is clamped, so 9
// is taken as months.
TDateTime ScanCutOff(TDateTime Now, int Value, int Unit) {
  static constexpr int kDaysPerUnit[] = {1, 7, 30};
  return Now - static_cast<double>(Value) * kDaysPerUnit[std::clamp(Unit, 0, 2)];
}

int ApplyScanResults(TMailHistory &History, const TAddrHistoryCollector &Results, bool Limited, TDateTime CutOff) {
  int given = 0;
  for (const TCollectedAddr *R : Results.Timed()) {
    // The comparison is strict, as in CountAfter: a record dated exactly at the cut-off is left
    // out.
    if (Limited && !(R->Latest > CutOff)) continue;
    // What the do-not-track list stops stays out, as it does from collection.
    if (!ShouldCollectAddress(History.DontTrackList(), R->eMail, true)) continue;
    // A side never met keeps the file time 0 instead of a converted zero date.
    TCollectedAddress a{R->eMail, R->Name, R->LastIn > 0 ? DateTimeToFileTime(R->LastIn) : 0,
                        R->LastOut > 0 ? DateTimeToFileTime(R->LastOut) : 0};
    if (TMailHistoryItem *item = History.AddObject(a)) {
      History.UpdateItem(item);
      ++given;
    }
  }
  History.Flush();
  return given;
}

// ---- the scan thread --------------------------------------------------------------------------

TAddrHistoryScanThread::TAddrHistoryScanThread(const std::vector<TMailFolder *> &Folders, int ImapMode,
                                               TReport OnReport, std::function<void()> OnFinished,
                                               std::function<std::uint64_t()> Ticks)
    : fImapMode(ImapMode), fOnReport(std::move(OnReport)), fOnFinished(std::move(OnFinished)),
      fTicks(Ticks ? std::move(Ticks) : std::function<std::uint64_t()>(GetTickCount64)),
      fResults(std::make_unique<TAddrHistoryCollector>()) {
  // Drops null and repeated folders and keeps the given order; a repeat would count its messages
  // twice.
  for (TMailFolder *F : Folders)
    if (F && std::find(fFolders.begin(), fFolders.end(), F) == fFolders.end()) fFolders.push_back(F);
}

TAddrHistoryScanThread::~TAddrHistoryScanThread() {
  // The thread uses this object's members, so it is joined before they are destroyed. Asking it to
  // stop first keeps the wait from lasting through the remaining folders.
  Stop();
  Wait();
}

void TAddrHistoryScanThread::Start() {
  if (!fThread.joinable()) fThread = std::thread([this] { Execute(); });
}

void TAddrHistoryScanThread::Wait() {
  // A callback runs on the scan's thread, which cannot join itself; there the call returns at
  // once.
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

std::unique_ptr<TAddrHistoryCollector> TAddrHistoryScanThread::TakeResults() {
  // Gives nullptr before the end, and again on a second call, since the pointer has been moved
  // out.
  return fFinished.load() ? std::move(fResults) : nullptr;
}

void TAddrHistoryScanThread::Execute() {
  TAddrHistoryScanProgress p;
  for (TMailFolder *F : fFolders) {
    if (Stopped()) break;
    p.CurFolder = F;
    p.CurMsgCount = p.CurMsg = 0;
    if (fOnReport) fOnReport(p);
    // Comes after the start report, so a skipped IMAP folder is still announced.
    if (fImapMode == 2 && F->IsIMAP()) continue;
    try {
      ScanFolder(F, p);
    } catch (const std::exception &E) {
      // A base that cannot be read leaves its folder out.
      WriteExLog(u"AddrHistory", u"TAddrHistoryScanThread.Execute", &E);
    }
  }
  // Set before the callback so that OnFinished can already take the results. A stopped scan gets
  // here too and offers what it gathered.
  fFinished.store(true);
  if (fOnFinished) fOnFinished();
}

void TAddrHistoryScanThread::ScanFolder(TMailFolder *F, TAddrHistoryScanProgress &P) {
  TFolderSession s(F, TSessionKind::Read);
  if (!s) return;
  std::vector<TMailMessage *> msgs;
  // The walk hands the records on uncounted; each is given a use once the
  // walk is over, which the release lets go (whatever ends the folder).
  struct TRelease {
    // Declared after the session, so its destructor lets the records go while the session is still
    // open. If the listing ends by an exception, Counted is still false and each record gets its
    // use just before losing it.
    std::vector<TMailMessage *> &L;
    bool Counted = false;
    ~TRelease() {
      for (TMailMessage *M : L) {
        if (!Counted) M->IncUse();
        M->DecUse();
      }
    }
  } release{msgs};
  s->GetFilteredMsgHeaders([&](TMailMessage *M, bool &Stop) {
    if (Stopped()) {
      Stop = true;
      return false;
    }
    msgs.push_back(M);
    return true;
  });
  for (TMailMessage *M : msgs) M->IncUse();
  release.Counted = true;
  // A stop while the folder was listed ends the scan without it.
  if (Stopped()) return;
  P.CurMsgCount = static_cast<std::int32_t>(msgs.size());
  P.CurMsg = 0;
  if (fOnReport) fOnReport(P);
  std::uint64_t last = fTicks();
  for (TMailMessage *M : msgs) {
    // The gap must exceed the interval: 250 ms gives no report, 251 ms does.
    if (fTicks() - last > kReportInterval) {
      P.TotalCors = fResults->Count();
      P.TotalMLs = fResults->MailingListCount();
      if (fOnReport) fOnReport(P);
      last = fTicks();
    }
    ++P.TotalMsgs;
    fResults->AddMessage(M, &s.Base());
    ++P.CurMsg;
    if (Stopped()) break;
  }
  // The closing report sets CurMsg to the full count, while TotalMsgs keeps the number of messages
  // handed to the collector.
  P.CurMsg = P.CurMsgCount;
  P.TotalCors = fResults->Count();
  P.TotalMLs = fResults->MailingListCount();
  if (fOnReport) fOnReport(P);
}
