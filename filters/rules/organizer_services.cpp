#include "filters/rules/organizer_services.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "foundation/text_utils.h"
#include "model/event_sounds.h"
#include "platform/utf.h"

namespace {

std::u16string Num(std::int64_t V) { return Utf8ToUtf16(std::to_string(V)); }

std::int64_t ToNum(const std::u16string &S) {
  try {
    return std::stoll(Utf16ToUtf8(S));
  } catch (...) {
    return 0;
  }
}

double ToReal(const std::u16string &S) {
  try {
    return std::stod(Utf16ToUtf8(S));
  } catch (...) {
    return 0;
  }
}

std::u16string Real(double V) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", V);
  return Utf8ToUtf16(b);
}

// The "key=value" words of a text; values are escaped.
template <class F>
void ForEachPair(const std::u16string &Text, F &&Each) {
  std::size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && Text[i] == u' ') ++i;
    const std::size_t start = i;
    while (i < Text.size() && Text[i] != u' ') ++i;
    const std::u16string word = Text.substr(start, i - start);
    const std::size_t eq = word.find(u'=');
    if (eq != std::u16string::npos && eq > 0) Each(word.substr(0, eq), UnescapeSpecialW(word.substr(eq + 1)));
  }
}

void Put(std::u16string &T, const char16_t *Key, const std::u16string &V) {
  if (!T.empty()) T += u' ';
  T += Key;
  T += u'=';
  T += EscapeSpecialW(V);
}

}  // namespace

filters::TOpenLinkAction::TOpenLinkAction() { Values = {{506, 1}, {14, 2}, {13, 1}}; }

std::u16string filters::TOpenLinkAction::GetText() const {
  std::u16string t;
  for (const auto &[k, v] : Values) {
    if (!t.empty()) t += u' ';
    t += Num(k) + u"=" + Num(v);
  }
  return t;
}

void filters::TOpenLinkAction::SetText(const std::u16string &AText) {
  Values.clear();
  ForEachPair(AText, [this](const std::u16string &K, const std::u16string &V) {
    Values[static_cast<int>(ToNum(K))] = ToNum(V);
  });
}

void filters::TTimeTemplate::SetHandle() {
  static std::atomic<std::uint64_t> next{1};
  Handle = next++;
}

std::u16string filters::TTimeTemplate::SaveToText() const {
  std::u16string t;
  Put(t, u"Name", Name);
  Put(t, u"Description", Description);
  Put(t, u"LinkDocs", LinkDocs);
  Put(t, u"DynamicStart", Num(DynamicStart));
  Put(t, u"StartIn", Num(StartIn));
  Put(t, u"StartInType", Num(StartInType));
  Put(t, u"StartAtEnabled", Num(StartAtEnabled));
  Put(t, u"StartAt", Real(StartAt));
  Put(t, u"Start", Real(Start));
  Put(t, u"TimeAt", Real(TimeAt));
  Put(t, u"Duration", Num(Duration));
  Put(t, u"DurationType", Num(DurationType));
  Put(t, u"Notification", Num(Notification));
  Put(t, u"NotifyBefore", Num(NotifyBefore));
  Put(t, u"NotifyTimeType", Num(NotifyTimeType));
  Put(t, u"StopDate", Real(StopDate));
  Put(t, u"StopType", Num(StopType));
  Put(t, u"Recur", Num(Recur));
  Put(t, u"RepeatInc", Num(RepeatInc));
  Put(t, u"RepeatBy", Num(RepeatBy));
  Put(t, u"WeeklyType", Num(WeeklyType));
  Put(t, u"WeeklyDays", Num(WeeklyDays));
  for (const auto &a : Actions) Put(t, u"Action", a.GetText());
  for (const auto &[k, v] : Values) Put(t, (u"V" + Num(k)).c_str(), v);
  return t;
}

void filters::TTimeTemplate::LoadFromText(const std::u16string &Text) {
  *this = filters::TTimeTemplate();
  ForEachPair(Text, [this](const std::u16string &K, const std::u16string &V) {
    if (K == u"Name") Name = V;
    else if (K == u"Description") Description = V;
    else if (K == u"LinkDocs") LinkDocs = V;
    else if (K == u"DynamicStart") DynamicStart = ToNum(V) != 0;
    else if (K == u"StartIn") StartIn = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"StartInType") StartInType = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"StartAtEnabled") StartAtEnabled = ToNum(V) != 0;
    else if (K == u"StartAt") StartAt = ToReal(V);
    else if (K == u"Start") Start = ToReal(V);
    else if (K == u"TimeAt") TimeAt = ToReal(V);
    else if (K == u"Duration") Duration = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"DurationType") DurationType = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"Notification") Notification = ToNum(V) != 0;
    else if (K == u"NotifyBefore") NotifyBefore = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"NotifyTimeType") NotifyTimeType = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"StopDate") StopDate = ToReal(V);
    else if (K == u"StopType") StopType = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"Recur") Recur = ToNum(V) != 0;
    else if (K == u"RepeatInc") RepeatInc = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"RepeatBy") RepeatBy = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"WeeklyType") WeeklyType = static_cast<std::int32_t>(ToNum(V));
    else if (K == u"WeeklyDays") WeeklyDays = static_cast<std::uint32_t>(ToNum(V));
    else if (K == u"Action") {
      filters::TOpenLinkAction a;
      a.SetText(V);
      Actions.push_back(a);
    } else if (K.size() > 1 && K[0] == u'V') {
      Values[static_cast<int>(ToNum(K.substr(1)))] = V;
    }
  });
}

std::u16string TReminderPreset::TitleW() const {
  if (!Title.empty()) return Title;
  static const char16_t *const kUnits[] = {u"minute(s)", u"hour(s)", u"day(s)", u"week(s)", u"month(s)", u"year(s)"};
  const char16_t *unit = AmountUnit >= 0 && AmountUnit <= 5 ? kUnits[AmountUnit] : kUnits[2];
  return u"in " + Num(Amount) + u" " + unit;
}

std::function<std::vector<TReminderPreset>()> &ReminderPresetsHook() {
  // By default the account model's reminder presets (values 1 title, 2
  // recurring, 3 repeat count, 4 repeat unit, 5 delay count, 6 delay unit).
  static std::function<std::vector<TReminderPreset>()> H = [] {
    std::vector<TReminderPreset> out;
    for (const auto &M : MsgReminderPresets()) {
      if (!M) continue;
      TReminderPreset P;
      P.Title = M->GetWStr(1);
      P.Repeats = M->GetBool(2);
      P.RepeatIncrement = M->GetInt(3);
      P.RepeatUnit = M->GetInt(4);
      P.Amount = M->GetInt(5);
      P.AmountUnit = M->GetInt(6);
      out.push_back(P);
    }
    return out;
  };
  return H;
}

std::function<void(const filters::TTimeTemplate &)> &EventListUpdateHook() {
  static std::function<void(const filters::TTimeTemplate &)> H;
  return H;
}

TDateTime AddCalendarMonths(TDateTime When, int Months) {
  TSystemTime st = DateTimeToSysTime(When);
  int month = st.wMonth - 1 + Months;
  int year = st.wYear + month / 12;
  month %= 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = kDays[month];
  if (month == 1 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) days = 29;
  st.wYear = static_cast<std::uint16_t>(year);
  st.wMonth = static_cast<std::uint16_t>(month + 1);
  if (st.wDay > days) st.wDay = static_cast<std::uint16_t>(days);
  return SystemTimeToDateTime(st);
}
