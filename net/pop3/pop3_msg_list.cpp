/*
 * Keeps the numbered message list of a POP3 session in little memory and works out what is to be
 * done with each message. ReadNumbered parses the server's listings and puts message number N in
 * slot N - 1. A slot is a small fixed entry: UID bytes lie in the shared string fUids, while
 * values too wide for the entry, headers and filter verdicts go to fExtras under the entry's
 * number. Once the UIDs are in, SyncMessages sets the flags by comparing them with the account's
 * remembered read and deleted messages. CalcTotals then adds up what is flagged for receiving, and
 * UpdateUnreadList forgets the read entries of messages no longer marked read.
 */
#include "net/pop3/pop3_msg_list.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "foundation/ansi_strings.h"
#include "foundation/name_hashes.h"
#include "foundation/packed_hex.h"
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
  // The sign comes before the "$", so "-$1F" reads as -31; a sign or "$" with no digit after it
  // gives 0.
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
    // Tested by division before multiplying, so the product cannot wrap. For 9223372036854775808
    // the last digit 8 gives the limit 922337203685477579, N is 922337203685477580, and the result
    // is 0; with a last digit of 7 the number is still accepted.
    if (N > (static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(D)) / static_cast<std::uint64_t>(Base))
      return 0;  // out of range: not a number
    N = N * static_cast<std::uint64_t>(Base) + static_cast<std::uint64_t>(D);
  }
  // N is at most INT64_MAX here, so the negation cannot overflow.
  return Neg ? -static_cast<std::int64_t>(N) : static_cast<std::int64_t>(N);
}


constexpr std::uint16_t kActionBits = 0x0F;  // pmfRead .. pmfOpen

}  // namespace

// Returns the clock by reference so that it can be replaced. The number counts local days: 84600
// seconds (23:30 UTC) with an offset of 3600 gives 88200 / 86400 = 1, already the next day.
std::function<std::int64_t()> &PopListToday() {
  static std::function<std::int64_t()> F = [] {
    const std::time_t Now = std::time(nullptr);
    std::tm L{};
    localtime_r(&Now, &L);
    return static_cast<std::int64_t>((Now + L.tm_gmtoff) / 86400);
  };
  return F;
}

namespace {

// How a UID is kept: packed when it is hex digits of one case that fit a
// UID's longest length, as text otherwise.
THexCase UidCaseOf(std::string_view UID) {
  // The length test comes first because PutUID packs into a buffer of kMaxPopUidLength / 2 bytes.
  return UID.size() <= kMaxPopUidLength ? PackableHex(UID) : THexCase::None;
}

// Has to agree with what PutUID stores, since SetUIDs sizes fUids by it: 32 packable hex digits
// take 16 bytes, other text one byte per character.
std::size_t StoredUidSize(std::string_view UID) {
  return UidCaseOf(UID) == THexCase::None ? UID.size() : UID.size() / 2;
}

// Accepts 1 to kMaxPopUidLength printable ASCII characters without blanks.
bool IsValidUidView(std::string_view UID) {
  if (UID.empty() || UID.size() > kMaxPopUidLength) return false;
  return std::all_of(UID.begin(), UID.end(), [](char C) {
    const auto B = static_cast<unsigned char>(C);
    return B >= 0x21 && B <= 0x7E;
  });
}

}  // namespace

bool IsValidPopUid(const std::string &UID) { return IsValidUidView(UID); }

TPopMsgList::TPopMsgList(std::int32_t ACapacity) {
  SetCapacity(ACapacity);
  ParseOptions = {pmcoUpper, pmcoHeader, pmcoReceived, pmcoTo, pmcoFrom, pmcoSubj};
}

void TPopMsgList::SetCapacity(std::int32_t ANew) {
  // The list grows but does not shrink. Growing may move the entries, so a TEntry reference must
  // not be held across this call.
  if (ANew > Capacity()) fItems.resize(static_cast<std::size_t>(ANew));
}

// Calls Store with the entry and the rest of the line for each usable "number value" line.
// SetSizes and SetUIDs share it, so both answers fill the same slots.
template <class F> void TPopMsgList::ReadNumbered(const std::string &AText, F Store) {
  // One record per line at most: the capacity is one more than the runs of line breaks.
  std::int64_t Runs = 0;
  // A "\r\n" pair counts as one run: "1 10\r\n2 20\r\n" has two runs and gets a capacity of 3.
  for (std::size_t I = 0; I < AText.size(); ++I)
    if (IsBreak(AText[I]) && (I == 0 || !IsBreak(AText[I - 1]))) ++Runs;
  SetCapacity(static_cast<std::int32_t>(std::min<std::int64_t>(Runs + 1, MaxCapacity)));
  std::size_t P = 0;
  const std::size_t N = AText.size();
  const std::string_view Text(AText);
  while (P < N) {
    while (P < N && (AText[P] == '\r' || AText[P] == '\n' || AText[P] == ' ')) ++P;
    if (P >= N) break;
    std::int64_t M = 0;
    bool Digits = false;
    while (P < N && AText[P] >= '0' && AText[P] <= '9') {
      // M stops growing once it is past INT32_MAX, so a long row of digits cannot overflow it; the
      // capacity test below then rejects the number.
      if (M <= INT32_MAX) M = M * 10 + (AText[P] - '0');
      Digits = true;
      ++P;
    }
    // Skips lines that start with no number, such as a status line or the closing dot, and message
    // number 0.
    if (!Digits || M < 1) {
      while (P < N && AText[P] != '\r' && AText[P] != '\n') ++P;
      continue;
    }
    while (P < N && AText[P] == ' ') ++P;
    const std::size_t B = P;
    while (P < N && AText[P] != '\r' && AText[P] != '\n') ++P;
    const std::string_view V = Text.substr(B, P - B);
    // A number beyond the capacity is dropped, so memory follows the length of the answer and not
    // the numbers it claims.
    if (V.empty() || M > Capacity()) continue;
    const auto Idx = static_cast<std::int32_t>(M - 1);
    Store(fItems[static_cast<std::size_t>(Idx)], V);
    if (fCount < Idx + 1) fCount = Idx + 1;
  }
}

// kWideSize in the entry marks a size kept in fExtras. The pointer is used without a test because
// PutSize sets the mark only after the extra exists.
std::int64_t TPopMsgList::SizeOf(const TEntry &E) const {
  return E.Size != kWideSize ? E.Size : FindExtra(E)->Size;
}

// Negative sizes and those from kWideSize upward go to the extra record. The mark is written last,
// so a failed allocation leaves no mark without a record behind it.
void TPopMsgList::PutSize(TEntry &E, std::int64_t V) {
  if (V >= 0 && V < kWideSize) {
    E.Size = static_cast<std::uint32_t>(V);
    return;
  }
  ExtraOf(E).Size = V;
  E.Size = kWideSize;
}

std::int64_t TPopMsgList::SeenOf(const TEntry &E) const {
  return E.Seen != kWideSeen ? E.Seen : FindExtra(E)->Seen;
}

void TPopMsgList::PutSeen(TEntry &E, std::int64_t V) {
  if (V >= 0 && V < kWideSeen) {
    E.Seen = static_cast<std::uint16_t>(V);
    return;
  }
  ExtraOf(E).Seen = V;
  E.Seen = kWideSeen;
}

// Counts stored bytes, not characters: a packed UID has twice as many characters as this.
std::uint32_t TPopMsgList::UidLength(const TEntry &E) const {
  return E.Uid != kWideUid ? E.Uid : FindExtra(E)->UidLength;
}

void TPopMsgList::PutFlags(TEntry &E, TPopMsgFlags V) {
  static_assert(pmfNew < 9, "the flags of an entry take 9 bits");
  static_assert(sizeof(TEntry) == 12, "an entry takes twelve bytes");
  E.FlagBits = V.Bits() & 0x1FF;
}

void TPopMsgList::PutUID(TEntry &E, std::string_view V) {
  const THexCase C = UidCaseOf(V);
  char Packed[kMaxPopUidLength / 2];
  if (C != THexCase::None) {
    PackHex(V, Packed);
    V = std::string_view(Packed, V.size() / 2);
  }
  // Compares stored sizes. A 10 character text fits over 32 packed digits (16 bytes), while one of
  // 20 is appended and the old bytes stay unused in fUids.
  const bool Fits = V.size() <= UidLength(E);
  if (!Fits) {
    // Keeps offsets within the range the mask below allows; V is not empty in this branch, so the
    // offset stays below kMaxUidBytes.
    if (fUids.size() + V.size() > kMaxUidBytes) throw std::length_error("POP3 listing too large");
    E.UidAt = static_cast<std::uint32_t>(fUids.size()) & (kMaxUidBytes - 1);
    fUids.append(V);
  } else if (!V.empty()) {
    // Fits where the old one stood.
    fUids.replace(E.UidAt, V.size(), V);
  } else {
    E.UidAt = 0;
  }
  // The letter case is kept with the entry so that UidOf can give back the same text that was
  // packed.
  E.UidCase = static_cast<std::uint32_t>(C) & 0x3;
  if (V.size() < kWideUid) {
    E.Uid = static_cast<std::uint16_t>(V.size()) & 0x7F;
  } else {
    ExtraOf(E).UidLength = static_cast<std::uint32_t>(V.size());
    E.Uid = kWideUid;
  }
}

// A text UID is returned as a pointer into fUids, valid until that string changes; a packed one is
// unpacked into the result's own buffer.
TPopUidText TPopMsgList::UidOf(const TEntry &E) const {
  TPopUidText T;
  const std::uint32_t N = UidLength(E);
  if (N == 0) return T;
  const char *Bytes = fUids.data() + E.UidAt;
  const auto C = static_cast<THexCase>(E.UidCase);
  if (C == THexCase::None) {
    T.fText = Bytes;
    T.fSize = N;
  } else {
    UnpackHex(std::string_view(Bytes, N), C, T.fDigits);
    T.fSize = 2 * N;
  }
  return T;
}

// Creates the record if there is none. The key is the entry's number and not its address, so it
// still holds after fItems has been resized.
TPopMsgList::TExtra &TPopMsgList::ExtraOf(const TEntry &E) { return fExtras[NumberOf(E)]; }

const TPopMsgList::TExtra *TPopMsgList::FindExtra(const TEntry &E) const {
  if (fExtras.empty()) return nullptr;
  const auto It = fExtras.find(NumberOf(E));
  return It != fExtras.end() ? &It->second : nullptr;
}

void TPopMsgList::SetSizes(const std::string &AText) {
  ReadNumbered(AText, [this](TEntry &R, std::string_view V) { PutSize(R, ReadSize(std::string(V))); });
}

void TPopMsgList::SetUIDs(const std::string &AText) {
  // The arena takes the answer's UIDs as they are kept: a first pass over
  // the answer sizes it, the second stores them.
  std::size_t Need = 0;
  // Store changes no entry in this pass, though ReadNumbered already sets the capacity and fCount.
  ReadNumbered(AText, [&Need](TEntry &, std::string_view V) {
    if (IsValidUidView(V)) Need += StoredUidSize(V);
  });
  fUids.reserve(fUids.size() + Need);
  // An invalid UID is stored as empty; the message stays on the list but can't be matched with
  // remembered ones.
  ReadNumbered(AText, [this](TEntry &R, std::string_view V) { PutUID(R, IsValidUidView(V) ? V : std::string_view()); });
  fUids.shrink_to_fit();
}

std::optional<TPopMsgRecord> TPopMsgList::GetItem(std::int32_t Idx) const {
  if (Idx < 0 || Idx >= fCount) return std::nullopt;
  const TEntry &E = fItems[static_cast<std::size_t>(Idx)];
  TPopMsgRecord R;
  R.Index = Idx;
  R.Size = SizeOf(E);
  R.Seen = SeenOf(E);
  R.Flags = FlagsOf(E);
  R.UID = std::string(UidOf(E).View());
  if (const TExtra *X = FindExtra(E)) {
    R.OldFlags = X->OldFlags;
    R.FltFlags = X->FltFlags;
    R.FilterAction = X->FilterAction;
    R.Header = X->Header;
    R.Filter = X->Filter;
  }
  return R;
}

std::int64_t TPopMsgList::GetSize(std::int32_t Idx) const {
  return Idx >= 0 && Idx < fCount ? SizeOf(fItems[static_cast<std::size_t>(Idx)]) : 0;
}

TPopUidText TPopMsgList::UIDView(std::int32_t Idx) const {
  return Idx >= 0 && Idx < fCount ? UidOf(fItems[static_cast<std::size_t>(Idx)]) : TPopUidText();
}

std::string TPopMsgList::GetUID(std::int32_t Idx) const { return std::string(UIDView(Idx).View()); }

std::string TPopMsgList::GetHeader(std::int32_t Idx) const {
  if (Idx < 0 || Idx >= fCount) return {};
  const TEntry &E = fItems[static_cast<std::size_t>(Idx)];
  const TExtra *X = FindExtra(E);
  return X ? X->Header : std::string();
}

TPopMsgFilterAction TPopMsgList::GetFilterAction(std::int32_t Idx) const {
  if (Idx < 0 || Idx >= fCount) return pmfaAccept;
  const TEntry &E = fItems[static_cast<std::size_t>(Idx)];
  const TExtra *X = FindExtra(E);
  // A message without a verdict counts as accepted.
  return X ? X->FilterAction : pmfaAccept;
}

TPopMsgFlags TPopMsgList::GetFlags(std::int32_t Idx) const {
  return Idx >= 0 && Idx < fCount ? FlagsOf(fItems[static_cast<std::size_t>(Idx)]) : TPopMsgFlags();
}

bool TPopMsgList::GetFlag(std::int32_t Idx, TPopMsgFlag AFlag) const { return GetFlags(Idx).Has(AFlag); }

void TPopMsgList::SetFlags(std::int32_t Idx, TPopMsgFlags V) {
  if (Idx >= 0 && Idx < fCount) PutFlags(fItems[static_cast<std::size_t>(Idx)], V);
}

void TPopMsgList::SetUID(std::int32_t Idx, const std::string &V) {
  // Checked against the capacity and not fCount, so this call can lengthen the list.
  if (Idx < 0 || Idx >= Capacity()) return;
  PutUID(fItems[static_cast<std::size_t>(Idx)], V);
  if (fCount < Idx + 1) fCount = Idx + 1;
}

void TPopMsgList::SetHeader(std::int32_t Idx, const std::string &V) {
  if (Idx < 0 || Idx >= fCount) return;
  TEntry &E = fItems[static_cast<std::size_t>(Idx)];
  ExtraOf(E).Header = V;
  TPopMsgFlags F = FlagsOf(E);
  // The flag is set together with the text, so pmfHeader tells that a header has been stored.
  F.Include(pmfHeader);
  PutFlags(E, F);
}

void TPopMsgList::SetVerdict(std::int32_t Idx, TPopMsgFlags AOld, TPopMsgFlags ANew, TPopMsgFilterAction AAction,
                             const std::u16string &AFilter) {
  if (Idx < 0 || Idx >= fCount) return;
  TEntry &E = fItems[static_cast<std::size_t>(Idx)];
  PutFlags(E, ANew);
  TExtra &X = ExtraOf(E);
  X.OldFlags = AOld;
  // A copy of the verdict's flags; later changes to the entry's own flags leave it as it is.
  X.FltFlags = ANew;
  X.FilterAction = AAction;
  X.Filter = AFilter;
}

// Pairs of UID hash and slot, sorted so that a lookup is a binary search and not a walk over the
// list. The index goes stale when a UID changes, but changes of flags don't matter to it.
std::vector<std::pair<std::uint32_t, std::int32_t>> TPopMsgList::UidIndex() const {
  std::vector<std::pair<std::uint32_t, std::int32_t>> Index;
  Index.reserve(static_cast<std::size_t>(fCount));
  for (std::int32_t I = 0; I < fCount; ++I)
    Index.emplace_back(Crc32OfAnsi(UidOf(fItems[static_cast<std::size_t>(I)]).View()), I);
  std::sort(Index.begin(), Index.end());
  return Index;
}

// Visits every record whose UID is UID; equal hashes are told apart by the text.
template <class F>
bool TPopMsgList::ForEachWithUID(const std::vector<std::pair<std::uint32_t, std::int32_t>> &Index, std::string_view UID,
                                 F Visit) {
  bool Any = false;
  const std::uint32_t H = Crc32OfAnsi(UID);
  // INT32_MIN sorts before any slot number, so the search lands on the first entry with this hash.
  for (auto It = std::lower_bound(Index.begin(), Index.end(), std::make_pair(H, INT32_MIN));
       It != Index.end() && It->first == H; ++It) {
    if (It->second >= fCount) continue;
    TEntry &E = fItems[static_cast<std::size_t>(It->second)];
    if (UidOf(E) == UID) {
      Any = true;
      Visit(E);
    }
  }
  return Any;
}

// Makes the line that remembers a message as read: the day right-aligned in 14 places, a blank,
// then the UID from offset 15, where SyncMessages and UpdateUnreadList look for it. Day 20000 and
// UID "abc" give nine blanks, "20000", a blank and "abc". A message without a day is stamped with
// today's.
std::string TPopMsgList::GetReadID(std::int32_t Idx) {
  if (Idx < 0 || Idx >= fCount) return {};
  TEntry &R = fItems[static_cast<std::size_t>(Idx)];
  if (UidLength(R) == 0) return {};
  if (SeenOf(R) == 0) PutSeen(R, PopListToday()());
  char Day[32];
  std::snprintf(Day, sizeof Day, "%14lld ", static_cast<long long>(SeenOf(R)));
  std::string Id(Day);
  Id.append(UidOf(R).View());
  return Id;
}

TPopMsgFlags TPopMsgList::AllActions() const {
  std::uint16_t B = 0;
  for (std::int32_t I = 0; I < fCount; ++I) B = static_cast<std::uint16_t>(B | fItems[static_cast<std::size_t>(I)].FlagBits);
  return TPopMsgFlags::FromBits(B);
}

void TPopMsgList::CalcTotals() {
  ToReceive = 0;
  TotalSize = 0;
  for (std::int32_t I = 0; I < fCount; ++I) {
    const TEntry &R = fItems[static_cast<std::size_t>(I)];
    if (!FlagsOf(R).Has(pmfReceive)) continue;
    ++ToReceive;
    // A negative size counts as 0 before the 5 is added: two messages of 10 and 20 give a
    // TotalSize of 40.
    TotalSize += std::max<std::int64_t>(SizeOf(R), 0) + 5;
  }
}

namespace {

// Removes the entries marked in Drop (one mark per entry) in one pass, so
// that forgetting many of a long list costs no more than reading it.
void DropMarked(TArenaAnsiStrings &L, const std::vector<char> &Drop) {
  if (std::find(Drop.begin(), Drop.end(), 1) == Drop.end()) return;
  L.DeleteMarked(Drop);
}

// Copies the entries to keep and refills the list, which avoids shifting the rest for each
// deletion. Drop needs a mark for each entry of L.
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

// The steps build on each other: every message starts as new, the read list takes that back, the
// delete list and the age limit add deletions, and a POP URL then narrows the work to one message.
// The UIDs must be loaded first, because remembered entries that match no message are dropped;
// with an empty list they would all go.
void TPopMsgList::SyncMessages(TUser *AUser, const std::u16string &AURL) {
  if (!AUser) return;
  // Held to the end, since both remembered lists are read and rewritten below.
  std::lock_guard<TPellamCriticalSection> Lock(AUser->DeleteMessageCS);
  std::unique_ptr<TURLContainer> Url;
  if (!AURL.empty()) Url = CreateURLContainer(AURL);
  TAccountSettings A(*AUser);
  TAccountFiles &Files = AccountFiles(*AUser);
  const bool D = A.Get_DelMessages();
  const std::int64_t Today = PopListToday()();

  const auto Index = UidIndex();
  for (std::int32_t I = 0; I < fCount; ++I) {
    TEntry &R = fItems[static_cast<std::size_t>(I)];
    TPopMsgFlags New{pmfRead, pmfReceive};
    if (D) New.Include(pmfDelete);
    // Replaces the action bits and keeps the higher ones, such as a header flag set earlier.
    TPopMsgFlags F = TPopMsgFlags::FromBits(static_cast<std::uint16_t>((R.FlagBits & ~kActionBits) | New.Bits()));
    F.Include(pmfNew);
    PutFlags(R, F);
    PutSeen(R, Today);
  }

  std::vector<char> dropRead(static_cast<std::size_t>(Files.ReadMsgs.Count()), 0);
  for (int I = Files.ReadMsgs.Count() - 1; I >= 0; --I) {
    const TArenaAnsiStrings::TParts Entry = Files.ReadMsgs.Parts(I);
    const std::string_view UID = Entry.size() > 15 ? Entry.From(15) : std::string_view();
    std::int64_t Day = Today;
    {
      std::string Head = Entry.Prefix(15);
      std::size_t B = Head.find_first_not_of(' ');
      if (B != std::string::npos) {
        Head = Head.substr(B);
        while (!Head.empty() && Head.back() == ' ') Head.pop_back();
        char *End = nullptr;
        const long long V = std::strtoll(Head.c_str(), &End, 10);
        // The first 15 characters count as a day only if they are a number as a whole; otherwise
        // the message is taken as seen today, which starts its age anew.
        if (End && *End == 0 && !Head.empty()) Day = V;
      }
    }
    // Applies to every message with this UID, so duplicates on the server are treated alike.
    const bool Found = !UID.empty() && ForEachWithUID(Index, UID, [&](TEntry &R) {
      TPopMsgFlags F = FlagsOf(R);
      F.Exclude(pmfReceive);
      F.Exclude(pmfDelete);
      F.Exclude(pmfNew);
      F.Include(pmfSeen);
      PutFlags(R, F);
      PutSeen(R, Day);
    });
    // The message has left the server, so its entry is forgotten and the remembered list doesn't
    // grow without end.
    if (!Found) dropRead[static_cast<std::size_t>(I)] = 1;
  }
  DropMarked(Files.ReadMsgs, dropRead);

  // Runs after the read list, which clears pmfDelete; the other way round, a message on both lists
  // would not be deleted.
  std::vector<char> dropDel(static_cast<std::size_t>(Files.DelMsgs.Count()), 0);
  for (int I = Files.DelMsgs.Count() - 1; I >= 0; --I) {
    const std::string UID = Files.DelMsgs.Strings(I);
    const bool Found = !UID.empty() && ForEachWithUID(Index, UID, [](TEntry &R) {
      TPopMsgFlags F = FlagsOf(R);
      F.Include(pmfDelete);
      F.Exclude(pmfReceive);
      PutFlags(R, F);
    });
    if (!Found) dropDel[static_cast<std::size_t>(I)] = 1;
  }
  DropMarked(Files.DelMsgs, dropDel);

  if (!D && A.Get_DelOldMsgs()) {
    const std::int64_t MaxDays = A.GetMaxDays();
    for (std::int32_t I = 0; I < fCount; ++I) {
      TEntry &R = fItems[static_cast<std::size_t>(I)];
      // Strictly more than MaxDays: with a limit of 10, a message seen on day 19990 stays on day
      // 20000 and is marked on day 20001.
      if (Today - SeenOf(R) > MaxDays) R.FlagBits |= PopFlag(pmfDelete);
    }
  }

  auto *Pop = dynamic_cast<TURLPOPProtocol *>(Url.get());
  if (Pop && !dynamic_cast<TURLImap *>(Url.get())) {
    if (fCount > 0) fItems[0].FlagBits |= PopFlag(pmfDispatcher);
    const std::string UID = Utf16ToUtf8(Pop->GetWStr(urlv::Path));
    const auto Fresh = UidIndex();
    TPopMsgFlags Exact{pmfRead, pmfReceive, pmfDispatcher, pmfNew};
    if (D) Exact.Include(pmfDelete);
    // The visitor does nothing; this call just tells whether the UID is on the list before any
    // flag is changed.
    const bool Found = !UID.empty() && ForEachWithUID(Fresh, UID, [](TEntry &) {});
    if (Found) {
      for (std::int32_t I = 0; I < fCount; ++I) {
        TEntry &R = fItems[static_cast<std::size_t>(I)];
        // The named message is received even if the read list had ruled it out. Other new messages
        // lose their actions, while known ones keep theirs, including a pending deletion.
        if (UidOf(R) == UID)
          PutFlags(R, Exact);
        else if (FlagsOf(R).Has(pmfNew))
          R.FlagBits &= static_cast<std::uint16_t>(~kActionBits);
      }
    } else {
      PostMessage(MainWindowHooks().MessageTarget(), WM_MAIN_SHOW_TEXT, kMainShowTextCode, 0,
                  std::make_unique<TSentStringW>(
                      FormatW(u"Could not find a message with UID %s", {Utf8ToUtf16(UID)})));
      // Nothing new is received for a URL whose message is gone.
      for (std::int32_t I = 0; I < fCount; ++I) {
        TEntry &R = fItems[static_cast<std::size_t>(I)];
        if (FlagsOf(R).Has(pmfNew)) R.FlagBits &= static_cast<std::uint16_t>(~kActionBits);
      }
    }
  }
}

// Forgets the remembered entries of messages without pmfRead, so that the next SyncMessages finds
// no entry for them and treats them as new.
void TPopMsgList::UpdateUnreadList(TUser *AUser) {
  if (!AUser) return;
  std::lock_guard<TPellamCriticalSection> Lock(AUser->DeleteMessageCS);
  std::vector<std::string> Unread;
  for (std::int32_t I = 0; I < fCount; ++I) {
    const TEntry &E = fItems[static_cast<std::size_t>(I)];
    if (!FlagsOf(E).Has(pmfRead)) Unread.emplace_back(UidOf(E).View());
  }
  if (Unread.empty()) return;
  // The binary search below needs sorted UIDs.
  std::sort(Unread.begin(), Unread.end());
  TAccountFiles &Files = AccountFiles(*AUser);
  std::vector<char> drop(static_cast<std::size_t>(Files.ReadMsgs.Count()), 0);
  for (int I = Files.ReadMsgs.Count() - 1; I >= 0; --I)
    if (const TArenaAnsiStrings::TParts E = Files.ReadMsgs.Parts(I);
        std::binary_search(Unread.begin(), Unread.end(), E.size() > 15 ? E.From(15) : std::string_view()))
      drop[static_cast<std::size_t>(I)] = 1;
  DropMarked(Files.ReadMsgs, drop);
}
