#include "net/tasks/postpone_text.h"

#include <cmath>

#include "platform/utf.h"

namespace {

// The digits of S as a number; anything that is not a plain number counts as 0.
int TokenNumber(const std::u16string &S) {
  if (S.empty() || S.size() > 6) return 0;
  int n = 0;
  for (char16_t c : S) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n;
}

double WholeDays(TDateTime V) { return std::floor(V); }
double TimeFraction(TDateTime V) { return V - std::floor(V); }

std::u16string UpperAscii(std::u16string S) {
  for (auto &c : S)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return S;
}

}  // namespace

bool TPostponeInfo::HasTime() const { return TimeFraction(DateTime) != 0 || Minutes == kPostponeTimeMarker; }

bool TPostponeInfo::HasDate() const { return WholeDays(DateTime) != 0; }

bool TPostponeInfo::GivesSomething() const {
  return Days > 0 || Hours > 0 || Minutes > 0 || HasDate() || HasTime();
}

TPostponeInfo ParsePostponeText(const std::u16string &S) {
  TPostponeInfo r;
  std::u16string text = UpperAscii(S);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(u' ', pos);
    if (end == std::u16string::npos) end = text.size();
    std::u16string token = text.substr(pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;
    char16_t last = token.back();
    std::u16string head = token.substr(0, token.size() - 1);
    if (last == u'D') {
      r.Days = TokenNumber(head);
    } else if (last == u'H') {
      r.Hours = TokenNumber(head);
    } else if (last == u'M') {
      r.Minutes = TokenNumber(head);
    } else if (token.find(u':') != std::u16string::npos) {
      TDateTime t = 0;
      if (!TryParseTimeW(token, t) || t == 0) {
        r.Minutes = kPostponeTimeMarker;
        t = 0;
      }
      r.DateTime = WholeDays(r.DateTime) + t;
    } else if (token.find(u'-') != std::u16string::npos) {
      TDateTime d = 0;
      if (ParseDashDateW(token, d)) r.DateTime = WholeDays(d) + TimeFraction(r.DateTime);
    }
  }
  return r;
}

std::u16string PostponeInfoToText(const TPostponeInfo &Info) {
  std::u16string r;
  auto add = [&r](const std::u16string &part) {
    if (!r.empty()) r += u' ';
    r += part;
  };
  bool dateWritten = Info.HasDate();
  if (dateWritten) add(DateToImapDateW(WholeDays(Info.DateTime)));
  bool timeWritten = Info.HasTime();
  if (timeWritten) add(TimeToHhmmW(false, TimeFraction(Info.DateTime)));
  if (!dateWritten && Info.Days > 0) add(Utf8ToUtf16(std::to_string(Info.Days)) + u"d");
  if (!timeWritten && Info.Hours > 0) add(Utf8ToUtf16(std::to_string(Info.Hours)) + u"h");
  if (!timeWritten && Info.Minutes > 0) add(Utf8ToUtf16(std::to_string(Info.Minutes)) + u"m");
  return r;
}

TDateTime CalcPostponeTime(const std::u16string &S, TDateTime ABase) {
  TPostponeInfo info = ParsePostponeText(S);
  if (!info.GivesSomething()) return ABase;
  TDateTime r = info.HasDate() ? WholeDays(info.DateTime) : WholeDays(ABase);
  r += info.HasTime() ? TimeFraction(info.DateTime) : TimeFraction(ABase);
  if (info.Days > 0) r += info.Days;
  if (info.Hours > 0) r += info.Hours / 24.0;
  if (info.Minutes > 0) r += info.Minutes / 1440.0;
  return r;
}

std::u16string PostponeMacroLine(const std::u16string &S) { return u"%POSTPONE=\"" + S + u"\""; }
