/*
 * Reads and writes an event's numbered values while keeping what is derived from them in step.
 * Each bit of fOptions marks one derived value as current: a getter computes it when the bit is
 * clear, and a setter stores the new value and clears the bits that depend on it. Actions exist
 * twice, as stored texts and as object lists. ttoActionsValid says the lists can be used and
 * ttoActionsSaved says the texts are up to date, so whichever side is current is the source for
 * the other.
 */
#include "organizer/time_template.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "foundation/locks.h"
#include "foundation/text_utils.h"
#include "organizer/file_times.h"
#include "platform/utf.h"

namespace {

// Seconds per unit of a length (duration, reminder lead): minutes, hours and
// days; every other unit counts as seconds.
std::int64_t LengthFactor(int By) {
  switch (By) {
    case tttbMin:
      return 60;
    case tttbHours:
      return 3600;
    case tttbDays:
      return 86400;
    default:
      return 1;
  }
}

// N units of Seconds each in file-time units; a length past the far-future
// mark (stored values are not trusted to be sane) is held at it.
std::int64_t SecondsFT(std::int64_t N, std::int64_t Seconds) {
  std::int64_t v = 0;
  // The builtin reports overflow instead of wrapping. The factor is positive, so the sign of N
  // alone tells which end to hold the result at.
  if (__builtin_mul_overflow(N, Seconds * kFTSecond, &v)) return N < 0 ? -kFarFutureFT : kFarFutureFT;
  return std::clamp(v, -kFarFutureFT, kFarFutureFT);
}

std::int32_t ActionsBase(bool IsEnd) { return IsEnd ? ttvEndActions : ttvStartActions; }

}  // namespace

TTTWeekDays WorkDaysToWeekDays(std::uint8_t WorkDays) {
  TTTWeekDays days = 0;
  // Bit 0 is never looked at. For example 0x82, bits 1 and 7, gives bits 0 and 6, which is 0x41.
  for (int d = 1; d <= 7; ++d)
    if ((WorkDays >> d) & 1) days = static_cast<TTTWeekDays>(days | (1u << (d - 1)));
  return days;
}

// The static is built on the first call. The lock must let its own thread enter again: Assign
// holds it while SaveActions takes it, and SaveActions may go on to GetActions, which takes it a
// third time.
TPellamCriticalSection &TemplateLock() {
  static TPellamCriticalSection lock(u"TemplateLock");
  return lock;
}

std::int64_t ParseDurationText(const std::u16string &Text) {
  std::int64_t n = 0;
  std::u16string rest;
  for (char16_t c : Text) {
    if (c >= u'0' && c <= u'9') {
      // Digits stop counting once n has ten of them, so n stays at or below 9999999999 and cannot
      // overflow however long the text is.
      if (n < 1000000000LL) n = n * 10 + (c - u'0');
    } else {
      rest.push_back(c);
    }
  }
  const std::u16string word = TrimW(rest);
  static constexpr const char *kPlural[7] = {"seconds", "minutes", "hours", "days", "weeks", "months", "years"};
  static constexpr std::int64_t kSeconds[7] = {1, 60, 3600, 86400, 7 * 86400, 30 * 86400, 365 * 86400};
  auto prefix = [&word](const char *Unit, std::size_t Len) {
    std::size_t i = 0;
    // Counts the leading characters that match, ignoring case. The ASCII test comes before
    // tolower, which is defined only for values that fit an unsigned char.
    while (i < Len && i < word.size() && word[i] < 128 &&
           std::tolower(static_cast<unsigned char>(word[i])) == static_cast<unsigned char>(Unit[i]))
      ++i;
    return i;
  };
  // Minutes stay chosen when no unit scores above zero.
  int unit = 1;
  std::size_t best = 0;
  for (int u = 0; u < 7; ++u) {
    const std::size_t len = std::char_traits<char>::length(kPlural[u]);
    // The singular is the plural without its final s.
    const std::size_t score = prefix(kPlural[u], len) + prefix(kPlural[u], len - 1);
    // Only a strictly higher score wins, so the earlier unit keeps a tie: "m" scores 2 for minutes
    // and 2 for months and means minutes.
    if (score > best) {
      best = score;
      unit = u;
    }
  }
  return SecondsFT(n, kSeconds[unit]);
}

TTimeTemplate::~TTimeTemplate() { TTimeTemplate::Clear(); }

void TTimeTemplate::Clear() {
  TStoredDC::Clear();
  // Clearing the bits is enough to retire the parsed moments: their old numbers stay in the
  // fields, but GetTime replaces them before returning.
  fOptions = 0;
  fActions[0].clear();
  fActions[1].clear();
}

bool TTimeTemplate::LoadFromStream(TStream &S) {
  Clear();
  const bool ok = TStoredDC::LoadFromStream(S);
  // The lists are built from the loaded texts when first asked for.
  fOptions |= ttoActionsSaved;
  // Runs after the load because the colours come from the categories named in the loaded values.
  UpdateColors();
  return ok;
}

void TTimeTemplate::Assign(const TObject *O) {
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  // Must come before Clear, which would wipe the very values about to be copied.
  if (O == this) {
    SaveActions();
    return;
  }
  Clear();
  auto *src = dynamic_cast<TTimeTemplate *>(const_cast<TObject *>(O));
  // The source may hold actions that are not yet in its texts. They are written first, since the
  // copy rebuilds its lists from texts; this is why the const is cast away.
  if (src) src->SaveActions();
  TStoredDC::Assign(O);
  fOptions |= ttoActionsSaved;
  if (src) StoredID = src->StoredID;
}

std::u16string TTimeTemplate::Handle() {
  char buf[24];
  // The unsigned cast prints a negative stamp as its bit pattern. The buffer has room for the 16
  // digits and the closing zero.
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(GetInt64(ttvHandle)));
  return Utf8ToUtf16(buf);
}

// A value that cannot be read as a boolean counts as not recurring, so callers need no handler of
// their own.
bool TTimeTemplate::Recur() {
  try {
    return GetBool(ttvRecur);
  } catch (...) {
    return false;
  }
}

void TTimeTemplate::SetRuleInt(TTimeTemplateValue V, int X) {
  SetInt(V, X);
  InvalidateRuleCache();
  if (V == ttvDurationType) fOptions &= ~ttoFullStopCalculated;
}

void TTimeTemplate::SetRuleText(TTimeTemplateValue V, const std::u16string &X, TTimeTemplateOptions Own) {
  SetWStr(V, X);
  InvalidateRuleCache();
  fOptions &= ~Own;
}

// Only the computed end is dropped; the parsed rule and the last search result are kept.
void TTimeTemplate::SetDuration(int V) {
  SetInt(ttvDuration, V);
  fOptions &= ~ttoFullStopCalculated;
}

void TTimeTemplate::SetDurationType(TTTTimeBy V) { SetRuleInt(ttvDurationType, V); }

void TTimeTemplate::SetStopType(TTStopType V) {
  SetInt(ttvStopType, V);
  fOptions &= ~ttoFullStopCalculated;
}

void TTimeTemplate::SetStopCount(int V) {
  SetInt(ttvStopCount, V);
  fOptions &= ~ttoFullStopCalculated;
}

void TTimeTemplate::SetNotifyBefore(std::int64_t V) {
  SetInt64(ttvNotifyBefore, V);
  fOptions &= ~ttoNotifyTimeConverted;
}

void TTimeTemplate::SetNotifyTimeType(TTTTimeBy V) {
  SetInt(ttvNotifyTimeType, V);
  InvalidateRuleCache();
  fOptions &= ~ttoNotifyTimeConverted;
}

std::int64_t TTimeTemplate::DurationTime() {
  return SecondsFT(GetInt(ttvDuration), LengthFactor(GetInt(ttvDurationType)));
}

std::int64_t TTimeTemplate::NotificationTime() {
  if (!(fOptions & ttoNotifyTimeConverted)) {
    fOptions |= ttoNotifyTimeConverted;
    fNotifyBefore = SecondsFT(GetInt64(ttvNotifyBefore), LengthFactor(GetInt(ttvNotifyTimeType)));
  }
  return fNotifyBefore;
}

// Relies on the order of TTTTimeBy, from seconds up to years. Up to hours the repeat step itself
// is the answer. From days up, only a from-to window repeats within the day, and its own step is
// used if that is in days or less: every day with a window step of 20 minutes gives 20 minutes.
std::int64_t TTimeTemplate::RepeatInterval() {
  if (!Recur()) return kFarFutureFT;
  const int by = GetInt(ttvRepeatBy);
  if (by <= tttbHours) return SecondsFT(GetInt(ttvRepeatInc), LengthFactor(by));
  if (GetInt(ttvTimeType) == tttoFromTo) {
    const int timeBy = GetInt(ttvTimeBy);
    if (timeBy > tttbDays) return kFarFutureFT;
    return SecondsFT(GetInt(ttvTimeInc), LengthFactor(timeBy));
  }
  return kFarFutureFT;
}

// Flag must be the bit that belongs to Kept, since it alone decides whether the stored text is
// parsed again.
std::int64_t TTimeTemplate::GetTime(TTimeTemplateValue V, TTimeTemplateOptions Flag, std::int64_t &Kept) {
  if (!(fOptions & Flag)) {
    fOptions |= Flag;
    Kept = ICalToFT(Utf16ToUtf8(GetWStr(V)));
    if ((V == ttvStart || V == ttvStartAt) && TimeOfDayFT(Kept) == 0) Kept += kFTMilliSecond;
  }
  return Kept;
}

void TTimeTemplate::SetTime(TTimeTemplateValue V, TTimeTemplateOptions Flag, std::int64_t &Kept, std::int64_t X) {
  // The stored text has whole seconds, so the kept value is cut to them too; otherwise it would
  // differ from the one parsed after a reload.
  Kept = TruncToSecondsFT(X);
  fOptions |= Flag;
  SetWStr(V, Utf8ToUtf16(FTToICalLocal(Kept)));
  InvalidateRuleCache();
  // Held past midnight, so that the search from just before the start still sees it.
  if ((V == ttvStart || V == ttvStartAt) && TimeOfDayFT(Kept) == 0) Kept += kFTMilliSecond;
}

void TTimeTemplate::SetStart(std::int64_t V) {
  SetTime(ttvStart, ttoStartTimeConverted, fStart, V);
  fOptions &= ~ttoFullStopCalculated;
}

void TTimeTemplate::SetStartAt(std::int64_t V) { SetTime(ttvStartAt, ttoStartAtTimeConverted, fStartAt, V); }

void TTimeTemplate::SetStopDate(std::int64_t V) {
  SetTime(ttvStopDate, ttoEndTimeConverted, fStopDate, V);
  fOptions &= ~ttoFullStopCalculated;
}

std::vector<std::unique_ptr<TTimeAction>> TTimeTemplate::ReadActions(bool IsEnd) {
  std::vector<std::unique_ptr<TTimeAction>> list;
  // The base number holds the count and the texts follow it: with base 99999 and a count of 2 they
  // are at 100000 and 100001. A zero or negative count reads nothing.
  const std::int32_t base = ActionsBase(IsEnd);
  const std::int32_t n = GetInt(base);
  // A count beyond the reach of its value numbers is damage: the texts end at the next list's base.
  const std::int32_t last = std::min<std::int32_t>(n, ttvEndActions - ttvStartActions - 1);
  for (std::int32_t i = 1; i <= last; ++i) {
    const std::u16string text = GetWStr(base + i);
    // Empty and unreadable texts leave no gap, so an action's index in the list can be lower than
    // its text number suggests.
    if (text.empty()) continue;
    std::unique_ptr<TTimeAction> action = ReadTimeActionLine(text);
    if (!action) continue;
    try {
      // Each action receives the event's links, description and number as they stand at this
      // reading.
      action->SetLinks(LinkDocs());
      action->SetAddrLinks(LinkAddrs());
      action->SetWStr(taDescription, Description());
      action->SetInt(taEventID, static_cast<std::int32_t>(StoredID));
    } catch (...) {
      // The action keeps what it took; a stored event never fails to load over one action.
    }
    list.push_back(std::move(action));
  }
  return list;
}

// Replaces both lists, destroying the old actions: pointers from GetAction end here, and additions
// not yet saved are lost.
void TTimeTemplate::GetActions() {
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  fActions[0] = ReadActions(false);
  fActions[1] = ReadActions(true);
  fOptions |= ttoActionsValid;
}

void TTimeTemplate::BuildActionsWhenNeeded() {
  if (!(fOptions & ttoActionsValid)) GetActions();
}

void TTimeTemplate::SaveActions() {
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  if (fOptions & ttoActionsSaved) return;
  // On an event whose lists were never built, this reads the existing texts first; without it the
  // empty lists would overwrite them.
  BuildActionsWhenNeeded();
  for (int l = 0; l < 2; ++l) {
    const std::int32_t base = ActionsBase(l == 1);
    const std::int32_t old = std::min<std::int32_t>(GetInt(base), ttvEndActions - ttvStartActions - 1);
    // Old texts are emptied before the new count is stored, because a shorter list would otherwise
    // leave its former tail behind.
    for (std::int32_t i = 1; i <= old; ++i) SetWStr(base + i, u"");
    SetInt(base, static_cast<std::int32_t>(fActions[l].size()));
    for (std::size_t i = 0; i < fActions[l].size(); ++i)
      SetWStr(base + 1 + static_cast<std::int32_t>(i), TimeActionLine(*fActions[l][i]));
  }
  fOptions |= ttoActionsSaved;
}

void TTimeTemplate::ClearActions() {
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  for (int l = 0; l < 2; ++l) {
    const std::int32_t base = ActionsBase(l == 1);
    const std::int32_t old = std::min<std::int32_t>(GetInt(base), ttvEndActions - ttvStartActions - 1);
    for (std::int32_t i = 1; i <= old; ++i) SetWStr(base + i, u"");
    SetInt(base, 0);
    fActions[l].clear();
  }
  // Both forms are now empty and agree, so nothing is rebuilt or saved until the next change.
  fOptions |= ttoActionsSaved | ttoActionsValid;
}

int TTimeTemplate::AddAction(std::unique_ptr<TTimeAction> A, bool IsEnd) {
  std::lock_guard<TPellamCriticalSection> hold(TemplateLock());
  // The list must be built before the addition, or a later build would replace it and drop the new
  // action.
  BuildActionsWhenNeeded();
  fActions[IsEnd ? 1 : 0].push_back(std::move(A));
  fOptions &= ~ttoActionsSaved;
  return static_cast<int>(fActions[IsEnd ? 1 : 0].size()) - 1;
}

int TTimeTemplate::ActionsCount(bool IsEnd) {
  BuildActionsWhenNeeded();
  return static_cast<int>(fActions[IsEnd ? 1 : 0].size());
}

// An index out of range gives null. The event keeps ownership, and the pointer lasts until the
// lists are rebuilt or cleared.
TTimeAction *TTimeTemplate::GetAction(int Idx, bool IsEnd) {
  BuildActionsWhenNeeded();
  const auto &list = fActions[IsEnd ? 1 : 0];
  return Idx >= 0 && Idx < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(Idx)].get() : nullptr;
}

std::vector<std::unique_ptr<TTimeAction>> TTimeTemplate::GetActionList(bool FromEnd) {
  // Unbuilt lists are read straight from the texts and handed over without being kept. Built ones
  // are copied, since they may hold additions the texts lack.
  if (!(fOptions & ttoActionsValid)) return ReadActions(FromEnd);
  std::vector<std::unique_ptr<TTimeAction>> copies;
  for (const auto &a : fActions[FromEnd ? 1 : 0])
    if (std::unique_ptr<TTimeAction> c = a->CopySelf()) copies.push_back(std::move(c));
  return copies;
}
