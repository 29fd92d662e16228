#include "texteditor/spell/spell_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/charsets.h"
#include "foundation/links.h"
#include "foundation/locks.h"
#include "foundation/text_utils.h"
#include "templates/quoting.h"
#include "texteditor/char_classes.h"

namespace {

// A report is posted once more than this has passed during a batch.
constexpr std::uint64_t kReportEveryMs = 1000;

}  // namespace

std::recursive_mutex &SpellRequesterLock() {
  static std::recursive_mutex lock;
  return lock;
}

// ---- Requesters ---------------------------------------------------------------------------

TWMESpellRequester::TWMESpellRequester() = default;

TWMESpellRequester::~TWMESpellRequester() {
  std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
  // A requester the spell thread frees was unregistered when it was withdrawn.
  if (SpellCentre() && IsMainThread()) SpellCentre()->RemoveRequester(this);
}

bool TWMESpellRequester::HasLanguages() {
  std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
  if (!fLngIDs.empty()) return true;
  // The handler reads its owner's state, which lives on the main thread.
  if (OnGetLanguages && IsMainThread()) {
    TWMEIntArray ids = OnGetLanguages();
    if (!ids.empty()) {
      fLngIDs = std::move(ids);
      return true;
    }
  }
  return false;
}

TWMEIntArray TWMESpellRequester::LngIDs() {
  std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
  return fLngIDs;
}

int TWMESpellRequester::GetLngID(int Idx) {
  std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
  if (!HasLanguages() || Idx < 0 || Idx >= static_cast<int>(fLngIDs.size())) return -1;
  return fLngIDs[Idx];
}

int TWMESpellRequester::Count() {
  std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
  return HasLanguages() ? static_cast<int>(fLngIDs.size()) : 0;
}

void TWMESpellRequester::SetLanguages(const TWMEIntArray &ALngIDs) {
  std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
  fLngIDs = ALngIDs;
}

bool TWMESpellRequester::IsWordOK(const char16_t *AWord, int ALen) {
  std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
  TWMESpellCentre *c = SpellCentre();
  if (fLngIDs.empty() || !c) return true;
  for (int l : fLngIDs)
    if (c->IsWordOK(l, AWord, ALen) == 0) return true;
  return false;
}

bool IsSpellWordClass(int Cls) {
  return Cls == texteditor::wcKatakana || Cls == texteditor::wcALetter || Cls == texteditor::wcNumeric ||
         Cls == texteditor::wcExtendNumLet;
}

// One byte per character: 1 to check, another value inside an e-mail address or link.
std::string SpellAddressMask(const std::u16string &S) {
  std::string narrow = NarrowToAsciiA(S, static_cast<char>(0xFE));
  std::replace(narrow.begin(), narrow.end(), '\0', static_cast<char>(0xFE));
  std::string marks(narrow.size(), '\x01');
  MarkEmailAddresses(narrow.c_str(), reinterpret_cast<std::uint8_t *>(marks.data()));
  return marks;
}

void TWMESpellRequester::CheckString(TWMESpellReport &R, int, const std::u16string &S) {
  if (!HasLanguages()) return;
  if (!GetQuotePrefix(S).empty()) return;
  const std::string mask = SpellAddressMask(S);
  const int len = static_cast<int>(S.size());
  int i = 0;
  while (i < len) {
    if (mask[i] != '\x01' || texteditor::IsWordSeparator(S[i])) {
      ++i;
      continue;
    }
    int e = i;
    while (!texteditor::IsWordBreak(S, e)) ++e;
    if (IsSpellWordClass(texteditor::GetWordCharClass(S[i]))) {
      try {
        if (!IsWordOK(S.data() + i, e - i + 1)) R.AddWord(i + 1, e - i + 1);
      } catch (...) {
        // A word that fails to check is skipped.
      }
    }
    i = e + 1;
  }
}

void FreeSpellRequester(TWMESpellRequester *&R) {
  if (!R) return;
  if (SpellCentre())
    SpellCentre()->FreeRequester(R);
  else
    delete R;
  R = nullptr;
}

// ---- Reports ------------------------------------------------------------------------------

void TWMESpellReport::Add(TWMESpellRequester *R, int ID, const std::u16string &S) {
  fItems.push_back({R, ID, 0});
  const int before = WordCount();
  R->CheckString(*this, ID, S);
  fItems.back().Len = WordCount() - before;
}

void TWMESpellReport::AddWord(int APos, int ALen) {
  fWords.push_back({APos - 1, static_cast<std::uint16_t>(std::clamp(ALen, 0, 0xFFFF))});
}

std::unique_ptr<TWMESpellReport> SendSpellReport(std::unique_ptr<TWMESpellReport> R, HWND Wnd) {
  if (!R || R->fItems.empty()) return R;
  PostMessageSafe(Wnd, WM_SPELLREPORT, 0, 0, std::move(R));
  return std::make_unique<TWMESpellReport>();
}

// ---- The thread ---------------------------------------------------------------------------

TWMESpellThread::TWMESpellThread(TWMESpellCentre *aSpellCentre, HWND aWnd, TSpellEvents *aEvents)
    : fSpellCentre(aSpellCentre), hWnd(aWnd), fEvents(aEvents) {
  fQueue.reserve(32);
}

TWMESpellThread::~TWMESpellThread() {
  if (fThread.joinable()) {
    Terminate();
    fEvents->SetStop();
    fThread.join();
  }
}

void TWMESpellThread::Start() {
  fThread = std::thread([this] { Execute(); });
}

void TWMESpellThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

int TWMESpellThread::QueueCount() {
  std::lock_guard<std::mutex> guard(fLock);
  return static_cast<int>(fQueue.size());
}

void TWMESpellThread::AddString(TWMESpellRequester *AReq, int AID, const TWMEIntArray &ALngIDs, std::u16string Text) {
  std::lock_guard<std::mutex> guard(fLock);
  fQueue.push_back({AReq, AID, ALngIDs, std::move(Text)});
  fEvents->SetGo();
}

void TWMESpellThread::RemoveRequester(TWMESpellRequester *AReq) {
  std::lock_guard<std::mutex> guard(fLock);
  for (auto &q : fQueue)
    if (q.R == AReq) {
      q.R = nullptr;
      q.S.clear();
    }
  fToFree.emplace_back(AReq);
}

void TWMESpellThread::FreeWithdrawn() {
  std::vector<std::unique_ptr<TWMESpellRequester>> done;
  {
    std::lock_guard<std::mutex> guard(fLock);
    done.swap(fToFree);
  }
}

void TWMESpellThread::Execute() {
  // The lowest priority: the thread's own nice value.
  setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
  auto report = std::make_unique<TWMESpellReport>();
  try {
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(fLock);
        fInProcess.clear();
        fInProcess.swap(fQueue);
        fEvents->ResetGo();
      }
      if (fTerminated || fEvents->Stopped()) break;
      if (fInProcess.empty()) {
        // Nothing refers to a withdrawn requester between batches.
        FreeWithdrawn();
        if (fEvents->Wait() || fTerminated) break;
        continue;
      }
      std::uint64_t noted = GetTickCount64();
      for (auto &q : fInProcess) {
        if (!q.R) continue;
        const std::u16string s = std::move(q.S);
        report->Add(q.R, q.ID, s);
        if (GetTickCount64() - noted > kReportEveryMs) {
          report = SendSpellReport(std::move(report), hWnd);
          noted = GetTickCount64();
        }
        if (fTerminated) break;
      }
      fInProcess.clear();
      report = SendSpellReport(std::move(report), hWnd);
      FreeWithdrawn();
    }
  } catch (...) {
  }
  report.reset();
  fSpellCentre->FinalizeEngines();
}

// ---- The centre's side --------------------------------------------------------------------

void TSpellEvents::SetStop() {
  std::lock_guard<std::mutex> guard(fMutex);
  fStop = true;
  fCond.notify_all();
}

void TSpellEvents::SetGo() {
  std::lock_guard<std::mutex> guard(fMutex);
  fGo = true;
  fCond.notify_all();
}

void TSpellEvents::ResetGo() {
  std::lock_guard<std::mutex> guard(fMutex);
  fGo = false;
}

bool TSpellEvents::Stopped() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fStop;
}

bool TSpellEvents::Wait() {
  std::unique_lock<std::mutex> lock(fMutex);
  fCond.wait(lock, [this] { return fStop || fGo; });
  return fStop;
}

void TWMESpellCentre::CheckWnd() {
  if (hWnd) return;
  hWnd = AllocateMessageTarget([this](TWindowMessage &M) { return HandleEvents(M); });
  SetTimer(hWnd, kSpellIdleTimer, kSpellIdleMs);
}

void TWMESpellCentre::AddRequester(TWMESpellRequester *R) {
  CheckWnd();
  if (!R || IsRegistered(R)) return;
  fReq.push_back(R);
  R->Idle();
}

void TWMESpellCentre::RemoveRequester(TWMESpellRequester *R) { std::erase(fReq, R); }

bool TWMESpellCentre::IsRegistered(TWMESpellRequester *R) const {
  return std::find(fReq.begin(), fReq.end(), R) != fReq.end();
}

void TWMESpellCentre::FreeRequester(TWMESpellRequester *R) {
  if (!R) return;
  RemoveRequester(R);
  if (fThread)
    fThread->RemoveRequester(R);
  else
    delete R;
}

void TWMESpellCentre::AddString(TWMESpellRequester *R, int ID, const TWMEIntArray &LngIDs, std::u16string S) {
  const bool made = !fThread;
  if (made) {
    if (!fEvents) fEvents = std::make_unique<TSpellEvents>();
    CheckWnd();
    fThread = std::make_unique<TWMESpellThread>(this, hWnd, fEvents.get());
  }
  fThread->AddString(R, ID, LngIDs, std::move(S));
  if (made) fThread->Start();
}

LRESULT TWMESpellCentre::HandleEvents(TWindowMessage &M) {
  if (M.Msg == WM_SPELLREPORT) {
    std::unique_ptr<TObject> owned = std::move(M.Object);
    auto *report = dynamic_cast<TWMESpellReport *>(owned.get());
    if (!report) return 0;
    int first = 0;
    for (const auto &item : report->fItems) {
      const int start = first;
      first += item.Len;
      if (!IsRegistered(item.R)) continue;
      const TWMESpellWords words(report->fWords.begin() + start, report->fWords.begin() + start + item.Len);
      item.R->GotString(item.ID, words);
    }
    return 0;
  }
  if (M.Msg == WM_TIMER && M.WParam == kSpellIdleTimer) {
    // From the last registered to the first; a requester may leave meanwhile.
    for (int i = static_cast<int>(fReq.size()) - 1; i >= 0; --i)
      if (i < static_cast<int>(fReq.size())) fReq[i]->Idle();
    return 0;
  }
  return 0;
}

void TWMESpellCentre::FreeThread() {
  if (!fThread) return;
  fThread->Terminate();
  fEvents->SetStop();
  fThread->WaitFor();
  fThread.reset();
  fEvents.reset();
}
