#include "net/pop3/pop3_msg_list.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "foundation/ansi_strings.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/posted_objects.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "model/url_containers.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

bool IsBreak(char C) { return C == '\r' || C == '\n' || C == '\f'; }

// A trimmed decimal (or "$"-prefixed hexadecimal) 64-bit number; 0 when it is none.
std::int64_t ReadSize(std::string V) {
  while (!V.empty() && static_cast<unsigned char>(V.back()) <= ' ') V.pop_back();
  std::size_t B = 0;
  while (B < V.size() && static_cast<unsigned char>(V[B]) <= ' ') ++B;
  V.erase(0, B);
  if (V.empty()) return 0;
  int Base = 10;
  std::size_t I = 0;
  bool Neg = false;
  if (V[0] == '-' || V[0] == '+') Neg = V[0] == '-', I = 1;
  if (I < V.size() && V[I] == '$') Base = 16, ++I;
  if (I >= V.size()) return 0;
  std::uint64_t N = 0;
  for (; I < V.size(); ++I) {
    int D;
    const char C = V[I];
    if (C >= '0' && C <= '9') D = C - '0';
    else if (Base == 16 && C >= 'a' && C <= 'f') D = C - 'a' + 10;
    else if (Base == 16 && C >= 'A' && C <= 'F') D = C - 'A' + 10;
    else return 0;
    if (N > (static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(D)) / static_cast<std::uint64_t>(Base))
      return 0;  // out of range: not a number
    N = N * static_cast<std::uint64_t>(Base) + static_cast<std::uint64_t>(D);
  }
  return Neg ? -static_cast<std::int64_t>(N) : static_cast<std::int64_t>(N);
}

// The UID of a read identifier: the text from character 16.
std::string ReadIdUid(const std::string &S) { return S.size() > 15 ? S.substr(15) : std::string(); }

// Records by the hash of their UID; equal hashes are told apart by the text.
class TUidIndex {
public:
  explicit TUidIndex(TPopMsgList &L) {
    for (std::int32_t I = 0; I < L.Count(); ++I) {
      const std::string U = L.GetUID(I);
      fMap.emplace(Crc32OfAnsi(U), I);
    }
    fList = &L;
  }
  template <class F> bool ForEach(const std::string &UID, F Visit) {
    bool Any = false;
    auto R = fMap.equal_range(Crc32OfAnsi(UID));
    for (auto It = R.first; It != R.second; ++It) {
      TPopMsgRecord *Rec = fList->GetItem(It->second);
      if (Rec && Rec->UID == UID) {
        Any = true;
        Visit(*Rec);
      }
    }
    return Any;
  }

private:
  std::unordered_multimap<std::uint32_t, std::int32_t> fMap;
  TPopMsgList *fList = nullptr;
};

constexpr std::uint16_t kActionBits = 0x0F;  // pmfRead .. pmfOpen

}  // namespace

std::function<std::int64_t()> &PopListToday() {
  static std::function<std::int64_t()> F = [] {
    const std::time_t Now = std::time(nullptr);
    std::tm L{};
    localtime_r(&Now, &L);
    return static_cast<std::int64_t>((Now + L.tm_gmtoff) / 86400);
  };
  return F;
}

bool IsValidPopUid(const std::string &UID) {
  if (UID.empty() || UID.size() > kMaxPopUidLength) return false;
  return std::all_of(UID.begin(), UID.end(), [](char C) {
    const auto B = static_cast<unsigned char>(C);
    return B >= 0x21 && B <= 0x7E;
  });
}

TPopMsgList::TPopMsgList(std::int32_t ACapacity) {
  SetCapacity(ACapacity);
  ParseOptions = {pmcoUpper, pmcoHeader, pmcoReceived, pmcoTo, pmcoFrom, pmcoSubj};
}

void TPopMsgList::SetCapacity(std::int32_t ANew) {
  if (ANew > Capacity()) fItems.resize(static_cast<std::size_t>(ANew));
}

template <class F> void TPopMsgList::ReadNumbered(const std::string &AText, F Store) {
  // One record per line at most: the capacity is one more than the runs of line breaks.
  std::int64_t Runs = 0;
  for (std::size_t I = 0; I < AText.size(); ++I)
    if (IsBreak(AText[I]) && (I == 0 || !IsBreak(AText[I - 1]))) ++Runs;
  SetCapacity(static_cast<std::int32_t>(std::min<std::int64_t>(Runs + 1, MaxCapacity)));
  std::size_t P = 0;
  const std::size_t N = AText.size();
  while (P < N) {
    while (P < N && (AText[P] == '\r' || AText[P] == '\n' || AText[P] == ' ')) ++P;
    if (P >= N) break;
    std::int64_t M = 0;
    bool Digits = false;
    while (P < N && AText[P] >= '0' && AText[P] <= '9') {
      if (M <= INT32_MAX) M = M * 10 + (AText[P] - '0');
      Digits = true;
      ++P;
    }
    if (!Digits || M < 1) {
      while (P < N && AText[P] != '\r' && AText[P] != '\n') ++P;
      continue;
    }
    while (P < N && AText[P] == ' ') ++P;
    const std::size_t B = P;
    while (P < N && AText[P] != '\r' && AText[P] != '\n') ++P;
    const std::string V = AText.substr(B, P - B);
    if (V.empty() || M > Capacity()) continue;
    const auto Idx = static_cast<std::int32_t>(M - 1);
    Store(fItems[static_cast<std::size_t>(Idx)], V);
    if (fCount < Idx + 1) fCount = Idx + 1;
  }
}

void TPopMsgList::SetSizes(const std::string &AText) {
  ReadNumbered(AText, [](TPopMsgRecord &R, const std::string &V) { R.Size = ReadSize(V); });
}

void TPopMsgList::SetUIDs(const std::string &AText) {
  ReadNumbered(AText, [](TPopMsgRecord &R, const std::string &V) { R.UID = IsValidPopUid(V) ? V : std::string(); });
}

TPopMsgRecord *TPopMsgList::GetItem(std::int32_t Idx) {
  return Idx >= 0 && Idx < fCount ? &fItems[static_cast<std::size_t>(Idx)] : nullptr;
}

std::int64_t TPopMsgList::GetSize(std::int32_t Idx) const {
  return Idx >= 0 && Idx < fCount ? fItems[static_cast<std::size_t>(Idx)].Size : 0;
}

std::string TPopMsgList::GetUID(std::int32_t Idx) const {
  return Idx >= 0 && Idx < fCount ? fItems[static_cast<std::size_t>(Idx)].UID : std::string();
}

std::string TPopMsgList::GetHeader(std::int32_t Idx) const {
  return Idx >= 0 && Idx < fCount ? fItems[static_cast<std::size_t>(Idx)].Header : std::string();
}

TPopMsgFlags TPopMsgList::GetFlags(std::int32_t Idx) const {
  return Idx >= 0 && Idx < fCount ? fItems[static_cast<std::size_t>(Idx)].Flags : TPopMsgFlags();
}

bool TPopMsgList::GetFlag(std::int32_t Idx, TPopMsgFlag AFlag) const { return GetFlags(Idx).Has(AFlag); }

void TPopMsgList::SetFlags(std::int32_t Idx, TPopMsgFlags V) {
  if (Idx >= 0 && Idx < fCount) fItems[static_cast<std::size_t>(Idx)].Flags = V;
}

void TPopMsgList::SetUID(std::int32_t Idx, const std::string &V) {
  if (Idx < 0 || Idx >= Capacity()) return;
  fItems[static_cast<std::size_t>(Idx)].UID = V;
  if (fCount < Idx + 1) fCount = Idx + 1;
}

void TPopMsgList::SetHeader(std::int32_t Idx, const std::string &V) {
  TPopMsgRecord *R = GetItem(Idx);
  if (!R) return;
  R->Header = V;
  R->Parsed.reset();
  R->MsgSource.reset();
  R->Flags.Include(pmfHeader);
}

std::string TPopMsgList::GetReadID(std::int32_t Idx) {
  TPopMsgRecord *R = GetItem(Idx);
  if (!R || R->UID.empty()) return {};
  if (R->Seen == 0) R->Seen = PopListToday()();
  char Day[32];
  std::snprintf(Day, sizeof Day, "%14lld ", static_cast<long long>(R->Seen));
  return Day + R->UID;
}

TPopMsgFlags TPopMsgList::AllActions() const {
  std::uint16_t B = 0;
  for (std::int32_t I = 0; I < fCount; ++I) B = static_cast<std::uint16_t>(B | fItems[static_cast<std::size_t>(I)].Flags.Bits());
  return TPopMsgFlags::FromBits(B);
}

void TPopMsgList::CalcTotals() {
  ToReceive = 0;
  TotalSize = 0;
  for (std::int32_t I = 0; I < fCount; ++I) {
    const TPopMsgRecord &R = fItems[static_cast<std::size_t>(I)];
    if (!R.Flags.Has(pmfReceive)) continue;
    ++ToReceive;
    TotalSize += std::max<std::int64_t>(R.Size, 0) + 5;
  }
}

namespace {

// Removes the entries marked in Drop (one mark per entry) in one pass, so
// that forgetting many of a long list costs no more than reading it.
void DropMarked(TAnsiStringList &L, const std::vector<char> &Drop) {
  if (std::find(Drop.begin(), Drop.end(), 1) == Drop.end()) return;
  std::vector<std::string> kept;
  kept.reserve(Drop.size());
  for (int I = 0; I < L.Count(); ++I)
    if (!Drop[static_cast<std::size_t>(I)]) kept.push_back(L.Strings(I));
  L.Clear();
  for (const std::string &E : kept) L.Add(E);
}

}  // namespace

void TPopMsgList::SyncMessages(TUser *AUser, const std::u16string &AURL) {
  if (!AUser) return;
  std::lock_guard<TPellamCriticalSection> Lock(AUser->DeleteMessageCS);
  std::unique_ptr<TURLContainer> Url;
  if (!AURL.empty()) Url = CreateURLContainer(AURL);
  TAccountSettings A(*AUser);
  TAccountFiles &Files = AccountFiles(*AUser);
  const bool D = A.Get_DelMessages();
  const std::int64_t Today = PopListToday()();

  TUidIndex Index(*this);
  for (std::int32_t I = 0; I < fCount; ++I) {
    TPopMsgRecord &R = fItems[static_cast<std::size_t>(I)];
    TPopMsgFlags New{pmfRead, pmfReceive};
    if (D) New.Include(pmfDelete);
    R.Flags = TPopMsgFlags::FromBits(static_cast<std::uint16_t>((R.Flags.Bits() & ~kActionBits) | New.Bits()));
    R.Flags.Include(pmfNew);
    R.Seen = Today;
  }

  std::vector<char> dropRead(static_cast<std::size_t>(Files.ReadMsgs.Count()), 0);
  for (int I = Files.ReadMsgs.Count() - 1; I >= 0; --I) {
    const std::string Entry = Files.ReadMsgs.Strings(I);
    const std::string UID = ReadIdUid(Entry);
    std::int64_t Day = Today;
    {
      std::string Head = Entry.substr(0, std::min<std::size_t>(15, Entry.size()));
      std::size_t B = Head.find_first_not_of(' ');
      if (B != std::string::npos) {
        Head = Head.substr(B);
        while (!Head.empty() && Head.back() == ' ') Head.pop_back();
        char *End = nullptr;
        const long long V = std::strtoll(Head.c_str(), &End, 10);
        if (End && *End == 0 && !Head.empty()) Day = V;
      }
    }
    const bool Found = !UID.empty() && Index.ForEach(UID, [&](TPopMsgRecord &R) {
      R.Flags.Exclude(pmfReceive);
      R.Flags.Exclude(pmfDelete);
      R.Flags.Exclude(pmfNew);
      R.Flags.Include(pmfSeen);
      R.Seen = Day;
    });
    if (!Found) dropRead[static_cast<std::size_t>(I)] = 1;
  }
  DropMarked(Files.ReadMsgs, dropRead);

  std::vector<char> dropDel(static_cast<std::size_t>(Files.DelMsgs.Count()), 0);
  for (int I = Files.DelMsgs.Count() - 1; I >= 0; --I) {
    const std::string UID = Files.DelMsgs.Strings(I);
    const bool Found = !UID.empty() && Index.ForEach(UID, [](TPopMsgRecord &R) {
      R.Flags.Include(pmfDelete);
      R.Flags.Exclude(pmfReceive);
    });
    if (!Found) dropDel[static_cast<std::size_t>(I)] = 1;
  }
  DropMarked(Files.DelMsgs, dropDel);

  if (!D && A.Get_DelOldMsgs()) {
    const std::int64_t MaxDays = A.GetMaxDays();
    for (std::int32_t I = 0; I < fCount; ++I) {
      TPopMsgRecord &R = fItems[static_cast<std::size_t>(I)];
      if (Today - R.Seen > MaxDays) R.Flags.Include(pmfDelete);
    }
  }

  auto *Pop = dynamic_cast<TURLPOPProtocol *>(Url.get());
  if (Pop && !dynamic_cast<TURLImap *>(Url.get())) {
    if (fCount > 0) fItems[0].Flags.Include(pmfDispatcher);
    const std::string UID = Utf16ToUtf8(Pop->GetWStr(urlv::Path));
    TUidIndex Fresh(*this);
    TPopMsgFlags Exact{pmfRead, pmfReceive, pmfDispatcher, pmfNew};
    if (D) Exact.Include(pmfDelete);
    const bool Found = !UID.empty() && Fresh.ForEach(UID, [](TPopMsgRecord &) {});
    if (Found) {
      for (std::int32_t I = 0; I < fCount; ++I) {
        TPopMsgRecord &R = fItems[static_cast<std::size_t>(I)];
        if (R.UID == UID)
          R.Flags = Exact;
        else if (R.Flags.Has(pmfNew))
          R.Flags = TPopMsgFlags::FromBits(static_cast<std::uint16_t>(R.Flags.Bits() & ~kActionBits));
      }
    } else {
      PostMessage(MainWindowHooks().MessageTarget(), WM_MAIN_SHOW_TEXT, kMainShowTextCode, 0,
                  std::make_unique<TSentStringW>(
                      FormatW(u"Could not find a message with UID %s", {Utf8ToUtf16(UID)})));
      // Nothing new is received for a URL whose message is gone.
      for (std::int32_t I = 0; I < fCount; ++I) {
        TPopMsgRecord &R = fItems[static_cast<std::size_t>(I)];
        if (R.Flags.Has(pmfNew))
          R.Flags = TPopMsgFlags::FromBits(static_cast<std::uint16_t>(R.Flags.Bits() & ~kActionBits));
      }
    }
  }
}

void TPopMsgList::UpdateUnreadList(TUser *AUser) {
  if (!AUser) return;
  std::lock_guard<TPellamCriticalSection> Lock(AUser->DeleteMessageCS);
  std::vector<std::string> Unread;
  for (std::int32_t I = 0; I < fCount; ++I)
    if (!fItems[static_cast<std::size_t>(I)].Flags.Has(pmfRead)) Unread.push_back(fItems[static_cast<std::size_t>(I)].UID);
  std::sort(Unread.begin(), Unread.end());
  TAccountFiles &Files = AccountFiles(*AUser);
  std::vector<char> drop(static_cast<std::size_t>(Files.ReadMsgs.Count()), 0);
  for (int I = Files.ReadMsgs.Count() - 1; I >= 0; --I)
    if (std::binary_search(Unread.begin(), Unread.end(), ReadIdUid(Files.ReadMsgs.Strings(I))))
      drop[static_cast<std::size_t>(I)] = 1;
  DropMarked(Files.ReadMsgs, drop);
}
