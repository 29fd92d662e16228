#include "filters/engine/further_conditions.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "config/config_db_services.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

const std::uint32_t kField = FieldNameHash(u"field"), kText = FieldNameHash(u"text"),
                    kPresence = FieldNameHash(u"presence"), kDateType = FieldNameHash(u"datetype"),
                    kType = FieldNameHash(u"type"), kTags = FieldNameHash(u"tags"), kMatch = FieldNameHash(u"match");

constexpr TMsgFilterContexts kParamContexts{mfcFilters, mfcSearch, mfcIMAP, mfcMover, mfcSelective};
constexpr TMsgFilterContexts kListOnly{mfcList};
constexpr TMsgFilterContexts kAllButList{mfcFilters, mfcSearch, mfcIMAP, mfcMover, mfcIndex, mfcSelective};
constexpr TMsgFilterContexts kAllButIndex{mfcFilters, mfcList, mfcSearch, mfcIMAP, mfcMover, mfcSelective};

template <class T> std::unique_ptr<TBasicMsgFilter> Make() { return std::make_unique<T>(); }

std::u16string Dec(std::int64_t N) { return Utf8ToUtf16(std::to_string(N)); }

// The text's own tag names: ";" or "," separated, trimmed, without repeats.
std::vector<std::u16string> TagNamesOfText(const std::u16string &Text) {
  std::vector<std::u16string> r;
  std::size_t start = 0;
  while (start <= Text.size()) {
    std::size_t end = Text.find_first_of(u";,", start);
    if (end == std::u16string::npos) end = Text.size();
    std::u16string name = TrimW(std::u16string_view(Text).substr(start, end - start));
    if (!name.empty() && std::find(r.begin(), r.end(), name) == r.end()) r.push_back(std::move(name));
    start = end + 1;
  }
  return r;
}

// Tag texts are parsed one at a time, as the tag list is shared.
std::mutex &TagsLock() {
  static std::mutex m;
  return m;
}

// Day arithmetic on date-time values (whole days since 30 December 1899, a
// Saturday).
std::int64_t DayNumber(TDateTime D) { return static_cast<std::int64_t>(std::floor(D)); }
int IsoWeekday(std::int64_t Day) { return static_cast<int>(((Day + 5) % 7 + 7) % 7) + 1; }  // Monday 1
int WeekdayFromSunday(std::int64_t Day) { return static_cast<int>(((Day + 6) % 7 + 7) % 7); }

// The ISO 8601 week-date year and week of a day.
std::pair<int, int> IsoWeek(std::int64_t Day) {
  const std::int64_t thursday = Day - IsoWeekday(Day) + 4;
  const TSystemTime t = DateTimeToSysTime(static_cast<TDateTime>(thursday));
  TDateTime jan1 = 0;
  TryEncodeDate(t.wYear, 1, 1, jan1);
  return {t.wYear, static_cast<int>((thursday - DayNumber(jan1)) / 7 + 1)};
}

std::string ImapDate(TDateTime D) { return SystemTimeToImapDateA(DateTimeToSysTime(D)); }

TDateTime DateOf(int Y, int M, int D) {
  TDateTime r = 0;
  TryEncodeDate(Y, M, D, r);
  return r;
}

// The built-in view modes of the configuration database filter by a
// condition group of one time-interval condition.
struct TTimeIntervalTextHook {
  TTimeIntervalTextHook() {
    ConfigDBNeighbours().TimeIntervalFilterText = [](int DateType, int IntervalType) {
      auto c = std::make_unique<TMsgTimeIntervalFilter>();
      c->DateType = DateType == vfdReceived ? mlkdReceived : mlkdCreated;
      c->IntervalType = static_cast<std::uint8_t>(std::clamp(IntervalType, 0, 255));
      TMsgComplexFilter group;
      group.Add(std::move(c));
      return group.GetText();
    };
  }
};
TTimeIntervalTextHook gTimeIntervalTextHook;

}  // namespace

PL_HOOK_TABLE(TFurtherConditionHooks, FurtherConditionHooks)

// ---- Parameter of the run

const TMsgFilterClass &TUserParamFilter::StaticClass() {
  static const TMsgFilterClass C{27, "TUserParamFilter", 2492, nullptr,
                                 u"field:e,presence:d:\"FltMsgIsETIsNotET\",text:e", u"field:presence:text",
                                 kParamContexts, &Make<TUserParamFilter>};
  return C;
}

std::u16string TUserParamFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kField) return ParamName;
  if (AFieldID == kText) return ParamValue;
  if (AFieldID == kPresence) return Presence ? u"1" : u"0";
  return {};
}

bool TUserParamFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kField) ParamName = V;
  else if (AFieldID == kText) ParamValue = V;
  else if (AFieldID == kPresence) Presence = FieldNumber(V, 0) == 1;
  return true;
}

std::u16string TUserParamFilter::GetText() {
  return EscapeFieldBackslash(ParamName) + u'`' + Dec(Presence ? 1 : 0) + u'`' + EscapeFieldHex(ParamValue);
}

void TUserParamFilter::SetText(const std::u16string &AText) {
  std::size_t pos = 0;
  ParamName = ReadTextField(pos, AText);
  Presence = FieldNumber(ReadTextField(pos, AText), 0) == 1;
  ParamValue = UnescapeFieldHex(ReadTextField(pos, AText));
}

bool TUserParamFilter::Test(TMsgSource &AMsg) {
  const bool equal = AMsg.TestParam(ParamName, ParamValue);
  const bool r = Presence ? !equal : equal;
  if (r) AMsg.SetResult(0, AMsg.GetParam(ParamName));
  return r;
}

// ---- Day interval

const TMsgFilterClass &TMsgTimeIntervalFilter::StaticClass() {
  static const TMsgFilterClass C{29, "TMsgTimeIntervalFilter", 2647, nullptr,
                                 u"datetype:d:\"FltMsgORDOCD\",type:ti", u"type:datetype", kListOnly,
                                 &Make<TMsgTimeIntervalFilter>};
  return C;
}

std::u16string TMsgTimeIntervalFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kDateType) return Dec(DateType);
  if (AFieldID == kType) return Dec(IntervalType);
  return {};
}

bool TMsgTimeIntervalFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kDateType) {
    DateType = FieldNumber(V, 0) == 1 ? mlkdCreated : mlkdReceived;
  } else if (AFieldID == kType) {
    const std::int64_t n = FieldNumber(V, 0);
    IntervalType = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n, 0, 255));
  }
  return true;
}

bool TMsgTimeIntervalFilter::Test(TMsgSource &AMsg) {
  const std::int64_t day = DayNumber(DateType == mlkdCreated ? AMsg.CreationTime() : AMsg.ReceivedTime());
  const std::int64_t today = DayNumber(NowLocal());
  const TSystemTime m = DateTimeToSysTime(static_cast<TDateTime>(day));
  const TSystemTime t = DateTimeToSysTime(static_cast<TDateTime>(today));
  switch (IntervalType) {
    case mtiToday: return day == today;
    case mtiYesterday: return day == today - 1;
    case mtiThisWeek: return IsoWeek(day) == IsoWeek(today);
    case mtiThisMonth: return m.wYear == t.wYear && m.wMonth == t.wMonth;
    case mtiThisYear: return m.wYear == t.wYear;
    default: return true;
  }
}

std::string TMsgTimeIntervalFilter::GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) {
  LongLiterals.clear();
  MultiArg = false;
  const TDateTime now = FileTimeToDateTime(NowUtcFileTime());
  const TSystemTime t = DateTimeToSysTime(now);
  TDateTime from = 0, to = 0;
  switch (IntervalType) {
    case mtiToday: return "ON " + ImapDate(now);
    case mtiYesterday: return "ON " + ImapDate(now - 1);
    case mtiThisWeek: {
      const int wd = WeekdayFromSunday(DayNumber(now));
      from = now - (wd + 1);
      to = now + (8 - wd);
      break;
    }
    case mtiThisMonth:
      from = DateOf(t.wYear, t.wMonth, 1);
      to = t.wMonth == 12 ? DateOf(t.wYear + 1, 1, 1) : DateOf(t.wYear, t.wMonth + 1, 1);
      break;
    case mtiThisYear:
      from = DateOf(t.wYear, 1, 1);
      to = DateOf(t.wYear + 1, 1, 1);
      break;
    default: return {};
  }
  const char *after = DateType == mlkdCreated ? "(SENTAFTER " : "(AFTER ";
  const char *before = DateType == mlkdCreated ? " SENTBEFORE " : " BEFORE ";
  return after + ImapDate(from) + before + ImapDate(to) + ")";
}

// ---- Signature

const TMsgFilterClass &TMsgVerifySignFilter::StaticClass() {
  static const TMsgFilterClass C{30, "TMsgVerifySignFilter", 0, u"dlAdvFltVerifySign", u"type:vs", u"type",
                                 kAllButList, &Make<TMsgVerifySignFilter>};
  return C;
}

std::u16string TMsgVerifySignFilter::GetFieldText(std::uint32_t AFieldID) {
  return AFieldID == kType ? Dec(Option) : std::u16string();
}

bool TMsgVerifySignFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kType) {
    const std::int64_t n = FieldNumber(V, 0);
    Option = n >= vsaCorrect && n <= vsaNotPresent ? static_cast<TMsgVerifySignOption>(n) : vsaCorrect;
  }
  return true;
}

bool TMsgVerifySignFilter::Test(TMsgSource &AMsg) {
  auto *content = dynamic_cast<TContentMsgSource *>(&AMsg);
  return content && content->VerifySign(Option);
}

// ---- Tags

const TMsgFilterClass &TMsgTagFilter::StaticClass() {
  static const TMsgFilterClass C{31, "TMsgTagFilter", 3459, nullptr, u"match:d:\"FltMsgTagsMatch\",tags:te",
                                 u"match:tags", kAllButIndex, &Make<TMsgTagFilter>};
  return C;
}

void TMsgTagFilter::SetTagList(const std::u16string &V) {
  fTagText = V;
  fTagIDs.clear();
  fConverted = false;
}

std::u16string TMsgTagFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kTags) return fTagText;
  if (AFieldID == kMatch) return Match == mtmTaggedWithAll ? u"1" : u"0";
  return {};
}

bool TMsgTagFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kTags) fTagText = V;
  else if (AFieldID == kMatch) Match = V == u"1" ? mtmTaggedWithAll : mtmTaggedWithAny;
  fTagIDs.clear();
  fConverted = false;
  return true;
}

std::u16string TMsgTagFilter::GetText() { return Dec(Match) + u'`' + EscapeFieldHex(fTagText); }

void TMsgTagFilter::SetText(const std::u16string &AText) {
  std::size_t pos = 0;
  Match = FieldNumber(TrimW(ReadTextField(pos, AText)), 0) == 1 ? mtmTaggedWithAll : mtmTaggedWithAny;
  SetTagList(TrimW(UnescapeFieldHex(ReadTextField(pos, AText))));
}

bool TMsgTagFilter::Test(TMsgSource &AMsg) {
  if (!fConverted) {
    std::lock_guard<std::mutex> lock(TagsLock());
    const auto &hook = FurtherConditionHooks().TagIDsOfText;
    fTagIDs = hook ? hook(fTagText) : TagNamesOfText(fTagText);
    fConverted = true;
  }
  return AMsg.HasTags(fTagIDs, Match == mtmTaggedWithAll);
}

const TMsgFilterClass *FurtherFilterClass(std::uint32_t ID) {
  static const TMsgFilterClass *const classes[] = {&TUserParamFilter::StaticClass(),
                                                    &TMsgTimeIntervalFilter::StaticClass(),
                                                    &TMsgVerifySignFilter::StaticClass(), &TMsgTagFilter::StaticClass()};
  for (const TMsgFilterClass *c : classes)
    if (c->ID == ID) return c;
  return nullptr;
}
