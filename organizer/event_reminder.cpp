#include "organizer/event_reminder.h"

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "organizer/file_times.h"
#include "organizer/time_template.h"
#include "platform/utf.h"

// The second line of the information of a coming or running occurrence, and
// of the question when the later reminder would come after the start.
static constexpr int kFinishLine = 6610;
static constexpr int kChangeTimeLine = 6611;

// Whole milliseconds from Now until T (file time, 100 ns), rounded up: the
// window's timer may come back a fraction of a millisecond before T, and a
// wait truncated to 0 would never be started, leaving the caption behind.
static std::int64_t WholeMsUntil(std::int64_t T, std::int64_t Now) { return (T - Now + 9999) / 10000; }

std::u16string FormatReminderTime(std::int64_t T, std::int64_t Now, const std::string &Locale) {
  const std::int64_t today = DateOfFT(Now);
  const std::int64_t day = DateOfFT(T);
  const std::u16string time = FormatDateTimeFT(u"tt", T, Locale);
  if (day == today) return time;
  if (day == today + kFTDay) return FormatW(GetLngString(1847), {time});
  return FormatDateTimeFT(u"tt\", \"dddddd", T, Locale);
}

TReminderInfo ReminderInfo(const std::u16string &ECap, std::int64_t Start, std::int64_t End, std::int64_t Now,
                           const std::string &Locale) {
  const std::u16string from = FormatReminderTime(Start, Now, Locale);
  const std::u16string to = FormatReminderTime(End, Now, Locale);
  TReminderInfo r;
  if (Now < Start) {
    r.State = rsComing;
    r.Caption = FormatW(GetLngString(1848), {ECap});
    r.Info = FormatW(GetLngString(1849) + u"\r" + GetLngString(kFinishLine), {from, to});
    r.RefreshMs = WholeMsUntil(Start, Now);
  } else if (Now < End) {
    r.State = rsStarted;
    r.Caption = FormatW(GetLngString(1850), {ECap});
    std::u16string finish = GetLngString(kFinishLine);
    // The running occurrence's second line ends without the full stop.
    if (!finish.empty() && finish.back() == u'.') finish.pop_back();
    r.Info = FormatW(GetLngString(1851) + u"\r" + finish, {from, to});
    r.RefreshMs = WholeMsUntil(End, Now);
  } else {
    r.State = rsPassed;
    r.Caption = FormatW(GetLngString(1852), {ECap});
    r.Info = FormatW(GetLngString(1853), {from, to});
  }
  return r;
}

std::u16string ReminderCaptionLine(const std::u16string &Description) {
  std::size_t at = 0;
  while (at <= Description.size()) {
    std::size_t end = Description.find_first_of(u"\r\n", at);
    if (end == std::u16string::npos) end = Description.size();
    const std::u16string line = TrimW(Description.substr(at, end - at));
    if (!line.empty()) return line;
    at = end + 1;
  }
  return u"";
}

void KeepConfirmedActions(std::vector<std::unique_ptr<TTimeAction>> &Actions) {
  std::size_t first = 0;
  while (first < Actions.size() && !(Actions[first] && Actions[first]->GetBool(taConfirmNotify))) ++first;
  Actions.erase(Actions.begin(), Actions.begin() + static_cast<std::ptrdiff_t>(first));
}

std::int64_t SignalRepeatMs(std::int32_t Count, std::int32_t Unit) {
  const std::int64_t unit = Unit == 1 ? 60 : Unit == 2 ? 3600 : 1;
  return static_cast<std::int64_t>(Count) * unit * 1000;
}

TRemindLater RemindLaterRule(const std::u16string &DelayText, std::int64_t Now, std::int64_t Start) {
  TRemindLater r;
  const std::int64_t delay = ParseDurationText(DelayText);
  if (delay <= 0) return r;
  if (Now + delay > Start && Now < Start) {
    r.Kind = TRemindLater::rlAfterStart;
    return r;
  }
  r.Kind = TRemindLater::rlNotify;
  r.NotifyAt = TruncToSecondsFT(Now + delay);
  return r;
}

std::u16string RemainingDelayText(std::int64_t Remaining) {
  static constexpr std::pair<std::int64_t, const char16_t *> kUnits[] = {
      {kFTDay, u"Days"}, {kFTHour, u"Hours"}, {kFTMinute, u"Minutes"}, {kFTSecond, u"Seconds"}};
  for (const auto &[unit, word] : kUnits)
    if (Remaining >= unit) return Utf8ToUtf16(std::to_string(Remaining / unit)) + u" " + word;
  return u"";
}
