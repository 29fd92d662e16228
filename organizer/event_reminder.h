#pragma once
// What a reminder window says and decides, without the window: whether the
// occurrence is still to come, running or over, with the caption and the
// information line of each state; the times as the reminder writes them; the
// event's caption line; which of the start actions wait for the user's
// confirmation; and what "Remind later" does with the delay the user chose.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "organizer/time_actions.h"

enum TReminderState { rsComing, rsStarted, rsPassed };

struct TReminderInfo {
  TReminderState State = rsComing;
  std::u16string Caption;
  std::u16string Info;
  // Milliseconds until the state changes next (the start or the end), rounded
  // up so that a wait of less than a millisecond is still one; 0 once it is over.
  std::int64_t RefreshMs = 0;
};

// The reminder's time text: the long time alone on Now's day, "<time>,
// tomorrow" on the next day, else the long time and the long date. Locale
// empty: the user's.
std::u16string FormatReminderTime(std::int64_t T, std::int64_t Now, const std::string &Locale = "");
// Caption and information line of the occurrence [Start, End) at Now, for the event's caption line ECap.
TReminderInfo ReminderInfo(const std::u16string &ECap, std::int64_t Start, std::int64_t End, std::int64_t Now,
                           const std::string &Locale = "");
// The first line of the description that is not empty after trimming.
std::u16string ReminderCaptionLine(const std::u16string &Description);
// Drops the actions in front of the first one that waits for confirmation
// (value 506); none of them waits: the list ends empty.
void KeepConfirmedActions(std::vector<std::unique_ptr<TTimeAction>> &Actions);
// The period of the repeated signal in milliseconds: Count units of Unit (0
// seconds, 1 minutes, 2 hours, anything else seconds).
std::int64_t SignalRepeatMs(std::int32_t Count, std::int32_t Unit);

// What "Remind later" with a delay text does at Now for an occurrence starting at Start.
struct TRemindLater {
  enum TKind {
    rlBadDelay,     // the delay reads as nothing: say so (message 1854)
    rlAfterStart,   // the new reminder would come after the start: ask whether to change the delay
    rlNotify,       // remind again at NotifyAt (whole seconds) and close
  } Kind = rlBadDelay;
  std::int64_t NotifyAt = 0;
};
TRemindLater RemindLaterRule(const std::u16string &DelayText, std::int64_t Now, std::int64_t Start);
// The delay box's text for the time left until the start ("2 Minutes"): whole
// days, hours, minutes or seconds by the largest unit it reaches; empty under a second.
std::u16string RemainingDelayText(std::int64_t Remaining);
