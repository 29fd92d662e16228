/*
 * Keeps the books between mail actions and the protocol command tasks that carry them out, and
 * holds the state and log of a connection. Actions and command tasks point at each other, so both
 * lists must be changed together, and a command task is freed with the last action that lets it
 * go. Completion is recorded in guard words under one lock, and an action counts as ended only
 * when all its command tasks have. Log lines are kept as UTF-8 in blocks, the full ones deflated.
 * Live objects are listed so that actions left over at shutdown can be reported.
 */
#include "model/mail_tasks.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <zlib.h>

#include "config/workplace_settings.h"
#include "foundation/date_time.h"
#include "foundation/locks.h"
#include "foundation/log_events.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "model/msg_actions.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/model_services.h"
#include "platform/utf.h"

namespace {

// Guard words: the low half is the first number, the high half the second.
constexpr std::uint64_t Word(std::uint32_t Low, std::uint32_t High) {
  // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined. Word(1, 2)
  // gives 0x0000000200000001.
  return static_cast<std::uint64_t>(Low) | (static_cast<std::uint64_t>(High) << 32);
}
// Each state has a pattern of its own, so a word that holds neither an expected pattern nor zero
// is reported as unknown instead of being taken for a state. In the completion words zero means
// not finished.
constexpr std::uint64_t kCmdAlive = Word(0x324FC839, 0x039C79E8);
constexpr std::uint64_t kCmdDestroyed = Word(0xF29AC8DF, 0x01AB9A48);
constexpr std::uint64_t kCmdFinished = Word(0xD2DDE0C4, 0x05EF634C);
constexpr std::uint64_t kActionAlive = Word(0x914FC839, 0x0534A221);
constexpr std::uint64_t kActionDestroyed = Word(0x019AC8DF, 0x036D3D08);
constexpr std::uint64_t kActionFinished = Word(0x01DDE0C4, 0x04DA5128);

std::u16string ClassW(const char *Name) { return Utf8ToUtf16(Name); }

// The process-wide lists of live objects and the lock of every completion word.
struct TLiveLists {
  // Each mutex guards one list. FinishedCS is separate, so that asking whether something ended
  // does not wait for objects being made or freed.
  std::mutex ActionsLock, CmdLock;
  std::vector<TAbstractMailAction *> Actions;
  std::vector<TProtocolCmdTask *> CmdTasks;
  TPellamCriticalSection FinishedCS{u"MailTaskFinished"};
};
TLiveLists &Live() {
  // Never freed: actions and command tasks may outlive the other statics at exit.
  static TLiveLists *L = new TLiveLists();
  return *L;
}

template <class T>
void RemoveOne(std::vector<T *> &V, T *X) {
  // Takes out the first occurrence and does nothing when X is absent. The order of the others is
  // kept, which the leak report relies on for its order of first appearance.
  auto it = std::find(V.begin(), V.end(), X);
  if (it != V.end()) V.erase(it);
}

// The unit's steps: the lists and their locks exist before any task; at
// shutdown the actions still alive are reported (the lists themselves stay,
// since late statics may still let objects go).
void InitializeMailTaskStep() { Live(); }
void FinalizeMailTaskStep() { FinalizeMailActionList(); }
TStartupRegistration gInitializeMailTask(InitializeMailTaskStep, slmStartImmediately, 130, u"InitializeMailTask");
TStartupRegistration gFinalizeMailTask(FinalizeMailTaskStep, slmShutdown, 19690, u"FinalizeMailTask");

}  // namespace

// Returned by reference so that a caller can put another clock in its place. SetState reads the
// start and finish times through it.
std::function<double()> &MailTaskClock() {
  static std::function<double()> C = [] { return NowLocal(); };
  return C;
}

// ---- TMailConnectionCentreTask

TMailConnectionCentreTask::TMailConnectionCentreTask(TUser *aUser) : FUser(aUser) {
  // An account with its own connection supplies all the dial-up values; otherwise, and also
  // without an account, they come from the workplace settings. The two sources are not mixed
  // within one task.
  const TWorkplaceSettings &G = WorkplaceSettings();
  if (aUser) {
    TAccountSettings A(*aUser);
    const bool own = A.Get_OwnConnection();
    UseAnyRAS = own ? A.Get_DUNUseExisting() : G.UseExistingRASConnection;
    if (own) {
      if (A.Get_Dialup()) RasEntryNameW = A.GetRAS_Entry();
      RedialTime = A.GetRASRedialDelay();
      // The setting counts the tries after the first one, so 3 redials give 4 attempts in all.
      RetryMax = RetryLeft = A.GetRASRedialTries() + 1;
      RL.RasOverride = A.Get_RasLoginOverride();
      RL.Name = A.GetRASLoginName();
      RL.Password = A.GetRASLoginPassword();
      RL.Domain = A.GetRASLoginDomain();
      // Leaves here so that the workplace values below do not overwrite those of the account.
      return;
    }
  }
  if (G.InetConnectMode == 1) RasEntryNameW = G.RASDialEntry;
  RedialTime = G.RedialDelay;
  RetryMax = RetryLeft = G.DialRetries + 1;
  RL.RasOverride = G.RASLoginOverride;
  RL.Name = G.RASLoginName;
  RL.Password = G.RASLoginPwd;
  RL.Domain = G.RASLoginDomain;
}

// The service and the user are told first, so neither keeps a pointer to a task that is gone. The
// watcher is unregistered in the body, while the member that holds it still exists.
TMailConnectionCentreTask::~TMailConnectionCentreTask() {
  NetworkTaskServices().TaskFreed(this);
  if (FUser) FUser->ForgetOnlineTask(this);
  if (EventWatcher) UnregisterEventWatcher(EventWatcher.get());
}

// ---- TTaskLogLines

namespace {

// UTF-16 to UTF-8 code unit by code unit: a pair of surrogates makes one
// four-byte sequence, a lone surrogate the three bytes of its own value, so
// that decoding gives back the very units that went in.
void AppendUtf8(std::string &Out, std::u16string_view S) {
  // For example, D83D DE00 is joined to 0x10000 + 0xF400 + 0x200 = 0x1F600 and written as F0 9F 98
  // 80, while a lone D800 becomes ED A0 80.
  for (std::size_t i = 0; i < S.size(); ++i) {
    std::uint32_t c = S[i];
    // The length check comes before the look at the next unit, so a high surrogate at the very end
    // is written as a lone one.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (S[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      Out += static_cast<char>(c);
    } else if (c < 0x800) {
      Out += static_cast<char>(0xC0 | (c >> 6));
      Out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      Out += static_cast<char>(0xE0 | (c >> 12));
      Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (c >> 18));
      Out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

// The inverse of AppendUtf8 over bytes it wrote.
std::u16string FromUtf8(std::string_view B) {
  std::u16string out;
  out.reserve(B.size());
  for (std::size_t i = 0; i < B.size();) {
    const auto b = static_cast<unsigned char>(B[i]);
    std::uint32_t c = b;
    std::size_t n = 1;
    // The tests go from the highest lead byte down, because a lead of 0xF0 or more would also pass
    // the two lower ones.
    if (b >= 0xF0) c = b & 0x07, n = 4;
    else if (b >= 0xE0) c = b & 0x0F, n = 3;
    else if (b >= 0xC0) c = b & 0x1F, n = 2;
    // The bound on i + k stops at the end of the bytes if a sequence is cut short; i then moves
    // past the end and the loop finishes.
    for (std::size_t k = 1; k < n && i + k < B.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(B[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace

TTaskLogLines &TTaskLogLines::operator=(std::initializer_list<std::u16string> Lines) {
  clear();
  for (const std::u16string &L : Lines) push_back(L);
  return *this;
}

std::size_t TTaskLogLines::BlockOf(std::size_t I) const {
  const auto It = std::upper_bound(fBlocks.begin(), fBlocks.end(), I,
                                   [](std::size_t Line, const TBlock &K) { return Line < K.FirstLine; });
  return static_cast<std::size_t>(It - fBlocks.begin()) - 1;
}

// Offsets count from the start of the whole log, so a block ends where the next begins, and the
// last one ends at fBytes.
std::size_t TTaskLogLines::EndOf(std::size_t B) const { return B + 1 < fBlocks.size() ? fBlocks[B + 1].At : fBytes; }

std::string TTaskLogLines::TextOf(std::size_t B) const {
  const TBlock &K = fBlocks[B];
  if (!K.Packed) return K.Data;
  // The inflated size is not stored but follows from the offsets of this block and the next. Those
  // offsets must therefore still describe the packed text when this is called, which is why Erase
  // reads its blocks before it shifts anything.
  std::string Text(EndOf(B) - K.At, '\0');
  uLongf Len = static_cast<uLongf>(Text.size());
  if (uncompress(reinterpret_cast<Bytef *>(Text.data()), &Len, reinterpret_cast<const Bytef *>(K.Data.data()),
                 static_cast<uLong>(K.Data.size())) != Z_OK ||
      Len != Text.size())
    throw std::runtime_error("task log block cannot be inflated");
  return Text;
}

// Text that deflate cannot make smaller, or fails on, is stored as it is. A full block may
// therefore be unpacked, and readers have to go by Packed and not by the block's position.
void TTaskLogLines::Pack(std::size_t B, std::string Text) {
  TBlock &K = fBlocks[B];
  std::string Out(compressBound(static_cast<uLong>(Text.size())), '\0');
  uLongf Len = static_cast<uLongf>(Out.size());
  if (compress2(reinterpret_cast<Bytef *>(Out.data()), &Len, reinterpret_cast<const Bytef *>(Text.data()),
                static_cast<uLong>(Text.size()), Z_BEST_SPEED) == Z_OK &&
      Len < Text.size()) {
    Out.resize(Len);
    // The buffer was made for the worst case, which is larger than the input, so the unused room
    // is given back.
    Out.shrink_to_fit();
    K.Data = std::move(Out);
    K.Packed = true;
  } else {
    Text.shrink_to_fit();
    K.Data = std::move(Text);
    K.Packed = false;
  }
}

// A line in a packed block costs inflating the whole block on each call. Lines() inflates each
// block once and suits a walk over the entire log.
std::u16string TTaskLogLines::operator[](std::size_t I) const {
  const std::size_t B = BlockOf(I);
  const TBlock &K = fBlocks[B];
  const std::size_t From = Begin(I) - K.At, N = fEnds[I] - Begin(I);
  if (!K.Packed) return FromUtf8(std::string_view(K.Data).substr(From, N));
  const std::string Text = TextOf(B);
  return FromUtf8(std::string_view(Text).substr(From, N));
}

void TTaskLogLines::push_back(const std::u16string &S) {
  std::string Bytes;
  AppendUtf8(Bytes, S);
  // The line ends are stored as 32-bit offsets, so the total has to stay within that range; the
  // check runs before anything is changed.
  if (fBytes + Bytes.size() > UINT32_MAX) throw std::length_error("task log too large");
  // A line that would take the last block past its size starts the next
  // one, and the full block is deflated; a longer line has a block of its own.
  if (fBlocks.empty() || fBlocks.back().Packed ||
      (!fBlocks.back().Data.empty() && fBlocks.back().Data.size() + Bytes.size() > kBlockBytes)) {
    // The last block can already be packed: when Erase removes the whole last block, an earlier
    // full one moves into its place. Such a block is not packed again, and the new line starts a
    // fresh one.
    if (!fBlocks.empty() && !fBlocks.back().Packed) Pack(fBlocks.size() - 1, std::move(fBlocks.back().Data));
    TBlock K;
    // The index the new line is about to get, as its end is appended only below.
    K.FirstLine = fEnds.size();
    K.At = fBytes;
    K.Data.reserve(std::max(kBlockBytes, Bytes.size()));
    fBlocks.push_back(std::move(K));
  }
  fBlocks.back().Data += Bytes;
  fBytes += Bytes.size();
  // An empty line adds no bytes but still gets an entry, equal to the end before it.
  fEnds.push_back(static_cast<std::uint32_t>(fBytes));
}

void TTaskLogLines::clear() {
  fBlocks.clear();
  fBytes = 0;
  fEnds.clear();
}

// Removes lines and closes the gap in three places: the text, the block table and the line ends.
// With lines of 5, 3 and 4 bytes the ends are 5, 8, 12; erasing the middle one cuts bytes 5 to 8
// and leaves the ends 5 and 9.
void TTaskLogLines::Erase(std::size_t From, std::size_t Count) {
  if (From >= fEnds.size() || Count == 0) return;
  // A count that reaches past the end is cut down to the lines that exist.
  Count = std::min(Count, fEnds.size() - From);
  const std::size_t Last = From + Count - 1;
  const std::size_t BF = BlockOf(From), BL = BlockOf(Last);
  const std::size_t from = Begin(From), to = fEnds[Last];
  // What is left of the first and the last block touched becomes one block.
  std::string Kept = TextOf(BF);
  Kept.resize(from - fBlocks[BF].At);
  // When the range lies in one block, BF equals BL and this appends the tail of the same text,
  // since TextOf gives a fresh copy.
  Kept.append(TextOf(BL), to - fBlocks[BL].At);
  const std::size_t LinesEnd = BL + 1 < fBlocks.size() ? fBlocks[BL + 1].FirstLine : fEnds.size();
  // Decided by line numbers and not by whether Kept is empty, because the lines left over may all
  // be empty ones.
  const bool HasLines = From > fBlocks[BF].FirstLine || Last + 1 < LinesEnd;
  // Taken before blocks are erased, since the count changes below.
  const bool WasLast = BL + 1 == fBlocks.size();
  fBlocks.erase(fBlocks.begin() + static_cast<std::ptrdiff_t>(BF + 1),
                fBlocks.begin() + static_cast<std::ptrdiff_t>(BL + 1));
  std::size_t Next = BF + 1;
  if (!HasLines) {
    fBlocks.erase(fBlocks.begin() + static_cast<std::ptrdiff_t>(BF));
    Next = BF;
  } else if (WasLast) {
    // The last block stays unpacked so that push_back can go on filling it.
    fBlocks[BF].Data = std::move(Kept);
    fBlocks[BF].Packed = false;
  } else {
    Pack(BF, std::move(Kept));
  }
  // Only the blocks behind the gap move. The merged block keeps its first line and offset, as
  // nothing before it changed.
  for (std::size_t B = Next; B < fBlocks.size(); ++B) {
    fBlocks[B].FirstLine -= Count;
    fBlocks[B].At -= to - from;
  }
  fBytes -= to - from;
  fEnds.erase(fEnds.begin() + static_cast<std::ptrdiff_t>(From),
              fEnds.begin() + static_cast<std::ptrdiff_t>(From + Count));
  // The entries that followed the erased lines now start at From, and each still holds its old
  // offset until the removed bytes are taken off.
  for (std::size_t i = From; i < fEnds.size(); ++i) fEnds[i] -= static_cast<std::uint32_t>(to - from);
}

std::vector<std::u16string> TTaskLogLines::Lines() const {
  std::vector<std::u16string> lines;
  lines.reserve(fEnds.size());
  for (std::size_t B = 0; B < fBlocks.size(); ++B) {
    const std::string Text = TextOf(B);
    const std::size_t End = B + 1 < fBlocks.size() ? fBlocks[B + 1].FirstLine : fEnds.size();
    for (std::size_t i = fBlocks[B].FirstLine; i < End; ++i)
      lines.push_back(FromUtf8(std::string_view(Text).substr(Begin(i) - fBlocks[B].At, fEnds[i] - Begin(i))));
  }
  return lines;
}

// Compares encoded bytes, so the lines need not be decoded. Each line is searched alone: "ab"
// followed by "cd" does not hold "bc". An empty Part is found in any line, so the answer is then
// false only for an empty log.
bool TTaskLogLines::AnyLineHolds(std::u16string_view Part) const {
  std::string part;
  AppendUtf8(part, Part);
  for (std::size_t B = 0; B < fBlocks.size(); ++B) {
    const std::string Text = TextOf(B);
    const std::size_t End = B + 1 < fBlocks.size() ? fBlocks[B + 1].FirstLine : fEnds.size();
    for (std::size_t i = fBlocks[B].FirstLine; i < End; ++i)
      if (std::string_view(Text).substr(Begin(i) - fBlocks[B].At, fEnds[i] - Begin(i)).find(part) !=
          std::string_view::npos)
        return true;
  }
  return false;
}

// ---- TMailConnectionCentreTask

void TMailConnectionCentreTask::AddLogLine(const std::u16string &S) {
  fLogW.push_back(S);
  // A session of many messages writes lines for each: the lines between the
  // head and the tail go a batch at a time, not one by one.
  if (fLogW.size() < kTaskLogHeadLines + kTaskLogTailLines + kTaskLogTailLines / 4) return;
  fLogW.Erase(kTaskLogHeadLines, fLogW.size() - kTaskLogHeadLines - kTaskLogTailLines);
}

// Setting the same state again still marks the task as changed and renews the time, but the
// callback is called only on a real change. It comes last, so it sees the new state and times.
void TMailConnectionCentreTask::SetState(TMailConnectionCentreTaskState Value) {
  const TMailConnectionCentreTaskState old = fState;
  fState = Value;
  fChanged = true;
  if (Value == mtsError || Value == mtsFinished) Finish = MailTaskClock()();
  else if (Value == mtsConnect) Start = MailTaskClock()();
  if (Value != old && fOnStateChange) fOnStateChange(this);
}

bool TMailConnectionCentreTask::AddRequest(TProtocolCmdTask *&ARequest) {
  TProtocolCmdTask *R = ARequest;
  // The request is taken over in any case: the caller's pointer is cleared before Destroy, which
  // can throw. False tells that it was not accepted.
  ARequest = nullptr;
  if (R) R->Destroy();
  return false;
}

TMailConnectionCentreTaskCheckupResult TMailConnectionCentreTask::CheckupList(
    const std::vector<TMailConnectionCentreTask *> &, TMailConnectionCentreTask *&CT) {
  CT = nullptr;
  return mtcrOK;
}

// ---- TProtocolCmdTask

TProtocolCmdTask::TProtocolCmdTask() : fAlreadyDestroyed(kCmdAlive) {
  std::lock_guard<std::mutex> g(Live().CmdLock);
  Live().CmdTasks.push_back(this);
}

TProtocolCmdTask::~TProtocolCmdTask() {
  // Only logged here, because an exception must not leave a destructor; Destroy makes the same
  // check beforehand and throws.
  if (!fActions.empty())
    WriteExLog(u"MailTask", u"TProtocolCmdTask.Destroy -- cannot destroy a CmdTask with actions");
  fAlreadyDestroyed = kCmdDestroyed;
  // The merged duplicates go with this task; each link is cleared before its task is freed.
  while (TProtocolCmdTask *J = fJoinedTasks) {
    // The rest of the chain is lifted off before J is deleted, as J's own destructor walks its
    // links and would free the same tasks a second time.
    fJoinedTasks = J->fJoinedTasks;
    J->fJoinedTasks = nullptr;
    delete J;
  }
  while (TProtocolCmdTask *N = fNextJoinedTask) {
    fNextJoinedTask = N->fNextJoinedTask;
    N->fNextJoinedTask = nullptr;
    delete N;
  }
  std::lock_guard<std::mutex> g(Live().CmdLock);
  RemoveOne(Live().CmdTasks, this);
}

// The checked way to free a task: it throws when the task is not alive or still has actions, and
// in those cases nothing is deleted.
void TProtocolCmdTask::Destroy() {
  const std::u16string cls = ClassW(ClassName());
  if (fAlreadyDestroyed != kCmdAlive) {
    if (fAlreadyDestroyed == kCmdDestroyed) throw Exception(cls + u".Destroy - already destroyed");
    throw Exception(FormatW(u"%s.Destroy - unknown value for fAlreadyDestroyed (%x)",
                            {cls, static_cast<std::int64_t>(fAlreadyDestroyed)}));
  }
  if (!fActions.empty()) throw Exception(u"TProtocolCmdTask.Destroy -- cannot destroy a CmdTask with actions");
  delete this;
}

void TProtocolCmdTask::AddMailAction(TAbstractMailAction *A) { fActions.push_back(A); }

// Links both sides, so that T knows the action and the action waits for T as well. This task keeps
// its actions too. T must be another task, since the loop walks the list that T's would be
// growing.
void TProtocolCmdTask::PassActionsTo(TProtocolCmdTask *T) {
  if (!T) return;
  for (TAbstractMailAction *A : fActions) {
    T->AddMailAction(A);
    A->AddProtocolCmdTask(T);
  }
}

// Merges the duplicate D into this task, which owns it from now on and frees it in its destructor.
// Each action of D is moved over to wait for this task: one that listed D and this task afterwards
// lists this task once.
void TProtocolCmdTask::ProtocolCmdTasksJoined(TProtocolCmdTask *D) {
  if (!D) return;
  D->fNextJoinedTask = fJoinedTasks;
  fJoinedTasks = D;
  for (TAbstractMailAction *A : D->fActions) {
    std::vector<TProtocolCmdTask *> &ct = A->fCmdTasks;
    // Runs from the back, so erasing an entry does not shift those still to be looked at.
    for (std::size_t i = ct.size(); i-- > 0;)
      if (ct[i] == D) ct.erase(ct.begin() + static_cast<std::ptrdiff_t>(i));
    if (std::find(ct.begin(), ct.end(), this) == ct.end()) {
      ct.push_back(this);
      if (std::find(fActions.begin(), fActions.end(), A) == fActions.end()) fActions.push_back(A);
    }
  }
  // Without actions, D is no longer reached through ReleaseCmdTasks, which would otherwise free it
  // while it is still linked here.
  D->fActions.clear();
}

void TProtocolCmdTask::ProtocolCmdTaskFinished() {
  std::uint64_t cur;
  {
    std::lock_guard<TPellamCriticalSection> g(Live().FinishedCS);
    cur = fProtocolCmdTaskFinished;
    // Test and set happen under one lock, so of two threads reporting the same task only one gets
    // through; the other throws below, after the lock is released.
    if (cur == 0) fProtocolCmdTaskFinished = kCmdFinished;
  }
  if (cur != 0) {
    const std::u16string cls = ClassW(ClassName());
    if (cur == kCmdFinished) throw Exception(cls + u".ProtocolCmdTaskFinished --- Alerady finished!");
    throw Exception(FormatW(u"%s.ProtocolCmdTaskFinished unknown state, fProtocolCmdTaskFinished=%x",
                            {cls, static_cast<std::int64_t>(cur)}));
  }
  // An action whose last command task ended tells whoever runs it (the task
  // executor, which then frees it). The action lock keeps the runner from
  // freeing the action, and with it this task, before the report is done.
  TTaskDoneLock lock;
  // A copy, because the notified side may change fActions during the loops.
  const std::vector<TAbstractMailAction *> actions = fActions;
  // All actions are marked before the first is notified. An action with two command tasks is not
  // yet terminated when the first ends and is notified when the second does.
  for (TAbstractMailAction *A : actions) A->CmdTaskFinished(this);
  for (TAbstractMailAction *A : actions)
    if (A->Terminated()) A->NotifyFinish();
}

bool TProtocolCmdTask::IsCmdFinished() const {
  std::lock_guard<TPellamCriticalSection> g(Live().FinishedCS);
  return fProtocolCmdTaskFinished == kCmdFinished;
}

// Reaches this task, the duplicates merged into it and their neighbours in the chain. Each updater
// is called with its own task, so a caller whose request was merged still gets news about the task
// it knows.
void TProtocolCmdTask::Notify(const std::function<void(TTaskUpdater *, TProtocolCmdTask *)> &F) {
  if (TTaskUpdater *U = GetUpdater()) F(U, this);
  if (fJoinedTasks) fJoinedTasks->Notify(F);
  if (fNextJoinedTask) fNextJoinedTask->Notify(F);
}

void TProtocolCmdTask::NotifyError(std::int32_t ACode, const std::u16string &AText) {
  Notify([&](TTaskUpdater *U, TProtocolCmdTask *T) { U->PostError(T, ACode, AText); });
}
void TProtocolCmdTask::NotifyTaskFinished() {
  Notify([](TTaskUpdater *U, TProtocolCmdTask *T) { U->TaskFinished(T); });
}
void TProtocolCmdTask::NotifyTaskStarted() {
  Notify([](TTaskUpdater *U, TProtocolCmdTask *T) { U->TaskStarted(T); });
}
void TProtocolCmdTask::NotifyUpdateInt(std::int32_t AIndex, std::int64_t AValue) {
  Notify([&](TTaskUpdater *U, TProtocolCmdTask *T) { U->UpdateInt(T, AIndex, AValue); });
}
void TProtocolCmdTask::NotifyUpdatePtr(std::int32_t AIndex, void *AValue) {
  Notify([&](TTaskUpdater *U, TProtocolCmdTask *T) { U->UpdatePtr(T, AIndex, AValue); });
}
void TProtocolCmdTask::NotifyUpdateStr(std::int32_t AIndex, const std::u16string &AValue) {
  Notify([&](TTaskUpdater *U, TProtocolCmdTask *T) { U->UpdateStr(T, AIndex, AValue); });
}

// ---- TAbstractMailAction

TAbstractMailAction::TAbstractMailAction() : fAlreadyDestroyed(kActionAlive) {
  std::lock_guard<std::mutex> g(Live().ActionsLock);
  Live().Actions.push_back(this);
}

TAbstractMailAction::~TAbstractMailAction() {
  // Terminated can throw on an unknown state, so the check sits in a try block and problems are
  // only logged.
  if (fAlreadyDestroyed == kActionAlive) {
    try {
      if (!Terminated())
        WriteExLog(u"MailTask", ClassW(ClassName()) + u".Destroy - Cannot destroy a mail action that is not terminated");
    } catch (const std::exception &e) {
      WriteExLog(u"MailTask", u"TAbstractMailAction.Destroy", &e);
    }
  }
  fAlreadyDestroyed = kActionDestroyed;
  // Comes after the check above, because Terminated throws for a finished action that has no
  // command tasks left.
  ReleaseCmdTasks();
  std::lock_guard<std::mutex> g(Live().ActionsLock);
  RemoveOne(Live().Actions, this);
}

// Refuses an action that has not ended, since its command tasks may still be running and report to
// it.
void TAbstractMailAction::Destroy() {
  const std::u16string cls = ClassW(ClassName());
  if (fAlreadyDestroyed != kActionAlive) {
    if (fAlreadyDestroyed == kActionDestroyed) throw Exception(cls + u".Destroy - already destroyed");
    throw Exception(FormatW(u"%s.Destroy - unknown state, fAlreadyDestroyed=%x",
                            {cls, static_cast<std::int64_t>(fAlreadyDestroyed)}));
  }
  if (!Terminated()) throw Exception(cls + u".Destroy - Cannot destroy a mail action that is not terminated");
  delete this;
}

void TAbstractMailAction::AddProtocolCmdTask(TProtocolCmdTask *ATask) { fCmdTasks.push_back(ATask); }

void TAbstractMailAction::CmdTaskFinished(TProtocolCmdTask *) {
  std::uint64_t cur;
  {
    std::lock_guard<TPellamCriticalSection> g(Live().FinishedCS);
    cur = fCmdTaskFinished;
    // Records only that some command task has ended. Later reports find the word already set and
    // are accepted, because an action may have several tasks.
    if (cur == 0) fCmdTaskFinished = kActionFinished;
  }
  if (cur != 0 && cur != kActionFinished)
    throw Exception(FormatW(u"%s.CmdTaskFinished - unknown state, fCmdTaskFinished=%x",
                            {ClassW(ClassName()), static_cast<std::int64_t>(cur)}));
}

bool TAbstractMailAction::Terminated() {
  const std::u16string cls = ClassW(ClassName());
  std::lock_guard<TPellamCriticalSection> g(Live().FinishedCS);
  const std::uint64_t cur = fCmdTaskFinished;
  if (cur != kActionFinished) {
    if (cur != 0)
      throw Exception(FormatW(u"%s.Terminated - unknown state, fCmdTaskFinished=%x",
                              {cls, static_cast<std::int64_t>(cur)}));
    // No report has come in yet: with command tasks listed the action is still running, and
    // without any the base class decides.
    if (!fCmdTasks.empty()) return false;
    return TSmallTask::Terminated();
  }
  // A report implies at least one command task, so an empty list contradicts the word and is not
  // taken for an end.
  if (fCmdTasks.empty()) throw Exception(u"TAbstractMailAction.Terminated empty fCmdTasks");
  for (TProtocolCmdTask *T : fCmdTasks) {
    // The words are read directly, as the lock that guards them is already held here.
    const std::uint64_t f = T->fProtocolCmdTaskFinished;
    if (f == 0) return false;
    if (f != kCmdFinished)
      throw Exception(FormatW(u"%s.Terminated - unknown state for %s.fProtocolCmdTaskFinished (%x)",
                              {cls, ClassW(T->ClassName()), static_cast<std::int64_t>(f)}));
  }
  return true;
}

// Withdraws this action from each of its command tasks. A task shared with another action lives
// on; one left without actions is deleted here.
void TAbstractMailAction::ReleaseCmdTasks() {
  for (std::size_t i = fCmdTasks.size(); i-- > 0;) {
    TProtocolCmdTask *T = fCmdTasks[i];
    RemoveOne(T->fActions, static_cast<TAbstractMailAction *>(this));
    if (T->fActions.empty()) {
      // Taken off the list before the delete, so fCmdTasks does not hold a pointer to a freed
      // task.
      fCmdTasks.erase(fCmdTasks.begin() + static_cast<std::ptrdiff_t>(i));
      delete T;
    }
  }
  fCmdTasks.clear();
}

// ---- Live lists and the leak report

std::size_t LiveMailActionCount() {
  std::lock_guard<std::mutex> g(Live().ActionsLock);
  return Live().Actions.size();
}

std::size_t LiveProtocolCmdTaskCount() {
  std::lock_guard<std::mutex> g(Live().CmdLock);
  return Live().CmdTasks.size();
}

// An empty text means that no action is left. Two actions of one class and one of another give a
// heading with the total 3 and the lines "A: 2" and "B: 1". The lock is held throughout, so no
// listed action can finish leaving the list while its name is read.
std::u16string MailActionLeakText() {
  std::lock_guard<std::mutex> g(Live().ActionsLock);
  const std::vector<TAbstractMailAction *> &L = Live().Actions;
  if (L.empty()) return {};
  std::vector<std::pair<std::string, int>> counts;  // in order of first appearance
  for (TAbstractMailAction *A : L) {
    const std::string name = A->ClassName();
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &p) { return p.first == name; });
    if (it == counts.end()) counts.emplace_back(name, 1);
    else ++it->second;
  }
  std::u16string lines;
  for (const auto &[name, n] : counts) {
    if (!lines.empty()) lines += u"\r\n";
    lines += Utf8ToUtf16(name) + u": " + FormatW(u"%d", {n});
  }
  return FormatW(u"Resource leak: %d instance(s) of TAbstractMailAction left:\r\n%s",
                 {static_cast<std::int64_t>(L.size()), lines});
}

// Leftover actions are reported but not freed. The exception object is not thrown; it only carries
// the text to the log.
void FinalizeMailActionList() {
  const std::u16string text = MailActionLeakText();
  if (text.empty()) return;
  EMailActionListLeak e(text);
  WriteExLog(u"MailTask", u"FinalizeMailActionList", &e);
}

// ---- TGetMsgListTask

void TGetMsgListTask::NotifyListUsed() { fListUse.fetch_add(1); }
// The count only goes up in the code here, and with other threads calling NotifyListUsed it may be
// out of date as soon as it is returned.
std::int32_t TGetMsgListTask::GetListUseCount() const { return fListUse.load(); }
