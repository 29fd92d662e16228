/*
 * Turns tag, memo, parameter, reminder and scheduler filter actions into text and back, and
 * carries them out on a message. GetText writes the IDName and then keyword and value pairs;
 * SetText finds the keywords again by hash, so both must use the same ones. Execute acts through
 * AMsg or, for the two scheduler actions, builds an event and hands it to EventListUpdateHook. The
 * tag classes share one implementation and differ through virtual names. A block at the end
 * registers a factory for each action under its ID.
 */
#include "filters/rules/tag_actions.h"

#include <cmath>

#include "filters/rules/action_texts.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/msg_actions.h"
#include "platform/utf.h"

namespace {

std::u16string Msg(int N) { return GetLngString(N); }

// A named interface text, or its English default.
std::u16string NamedText(const std::u16string &Name, const std::u16string &Default) {
  std::u16string t = InterfaceServices().GetNamedUIString(Name);
  return t.empty() ? Default : t;
}

// A bare percent sign is enough, so plain text such as 50% also counts as holding a macro and
// makes the action ask for the full message.
bool HasMacro(const std::u16string &S) { return S.find(u'%') != std::u16string::npos; }

constexpr double kMinute = 1.0 / 1440, kHour = 1.0 / 24;

}  // namespace

std::u16string FilterMessageLink(TMsgSource &Msg) {
  std::u16string id = TrimW(Msg.GetFieldW(u"Message-ID", 0));
  // Each bracket goes on its own: <x1> gives msgid:x1, while <> ends up empty and gives no link.
  // The second emptiness test is needed because the first erase may have taken the last character.
  if (!id.empty() && id.front() == u'<') id.erase(0, 1);
  if (!id.empty() && id.back() == u'>') id.pop_back();
  return id.empty() ? std::u16string() : u"msgid:" + id;
}

// ---- tags

std::u16string TFilterSetTagsAction::GetText() { return IDName() + u" tags " + EscapeSpecialW(Tags); }

void TFilterSetTagsAction::SetText(const std::u16string &AText, int &Pos) {
  Tags.clear();
  const auto words = ActionTextWords(*this, AText, Pos);
  for (std::size_t i = 0; i < words.size(); ++i)
    if (FilterNameHash(words[i]) == FilterNameHash(u"tags")) Tags = NextActionValue(words, i);
}

void TFilterSetTagsAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // The virtual TagActionName picks the operation, for example set.Tags.add in the adding
  // subclass, which is why the subclasses need no Execute of their own. On a null answer nothing
  // is run.
  std::unique_ptr<TMailMessageAction> a = AMsg->GetMsgAction(TagActionName());
  if (!a) return;
  a->SetWStr(525, Tags);
  AMsg->ExecuteMsgAction(a.release(), true);
}

std::u16string TFilterSetTagsAction::GetMenuTextW() { return Msg(MenuMessage()); }

std::u16string TFilterSetTagsAction::GetDisplayTextW() {
  return FormatW(NamedText(TagActionLngName(), DefaultFormat()), {Tags});
}

// ---- memo

std::u16string TFilterSetMemoAction::GetText() { return IDName() + u" Text " + EscapeSpecialW(TemplateW); }

void TFilterSetMemoAction::SetText(const std::u16string &AText, int &Pos) {
  TemplateW.clear();
  const auto words = ActionTextWords(*this, AText, Pos);
  for (std::size_t i = 0; i < words.size(); ++i)
    if (FilterNameHash(words[i]) == FilterNameHash(u"Text")) {
      std::u16string v = NextActionValue(words, i);
      // An empty value does not wipe one read from an earlier Text keyword.
      if (!v.empty()) TemplateW = v;
    }
}

void TFilterSetMemoAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) { AMsg->_SetMemoW(TemplateW); }
bool TFilterSetMemoAction::NeedFullMessageToExecAction() { return HasMacro(TemplateW); }
std::u16string TFilterSetMemoAction::GetMenuTextW() { return Msg(2513); }

// ---- user parameter

std::u16string TFilterSetUserParamAction::GetText() {
  return IDName() + u" param " + EscapeSpecialW(ParamName) + u" value " + EscapeSpecialW(ParamValue);
}

void TFilterSetUserParamAction::SetText(const std::u16string &AText, int &Pos) {
  ParamName.clear();
  ParamValue.clear();
  const auto words = ActionTextWords(*this, AText, Pos);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == FilterNameHash(u"param"))
      ParamName = NextActionValue(words, i);
    else if (h == FilterNameHash(u"value"))
      ParamValue = NextActionValue(words, i);
  }
}

void TFilterSetUserParamAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // Without a name nothing is set; an empty value is still passed on.
  if (!ParamName.empty()) AMsg->SetParam(ParamName, ParamValue);
}

bool TFilterSetUserParamAction::NeedFullMessageToExecAction() { return HasMacro(ParamName) || HasMacro(ParamValue); }
std::u16string TFilterSetUserParamAction::GetMenuTextW() { return Msg(2488); }
std::u16string TFilterSetUserParamAction::GetDisplayTextW() { return FormatW(Msg(2487), {ParamName, ParamValue}); }

// ---- reminder

TFilterRemindLaterAction::TFilterRemindLaterAction() = default;

std::u16string TFilterRemindLaterAction::GetText() {
  return IDName() + u" Reminder " + Utf8ToUtf16(std::to_string(ReminderID)) + u" Action " +
         EscapeSpecialW(Act.GetText());
}

void TFilterRemindLaterAction::SetText(const std::u16string &AText, int &Pos) {
  ReminderID = 0;
  const auto words = ActionTextWords(*this, AText, Pos);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == FilterNameHash(u"Reminder"))
      ReminderID = static_cast<std::int32_t>(ActionNumber(NextActionValue(words, i), 0));
    else if (h == FilterNameHash(u"Action"))
      Act.SetText(NextActionValue(words, i));
  }
}

void TFilterRemindLaterAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  try {
    const std::u16string link = FilterMessageLink(*AMsg);
    const std::u16string sender = AMsg->GetTextW(sfiSender), rcpt = AMsg->GetTextW(sfiRecipient),
                         subject = AMsg->GetTextW(sfiSubject);
    std::vector<TReminderPreset> presets;
    // The hook is tested first because calling an empty std::function throws. Without it the list
    // stays empty, preset is null and the reminder falls back to one day from now.
    if (ReminderPresetsHook()) presets = ReminderPresetsHook()();
    const TReminderPreset *preset =
        ReminderID >= 0 && static_cast<std::size_t>(ReminderID) < presets.size() ? &presets[ReminderID] : nullptr;

    filters::TTimeTemplate ev;
    ev.SetHandle();
    ev.AddAction(Act);
    ev.Description = FormatW(Msg(1835), {sender, rcpt}) + u" \"" + subject + u"\"";
    if (Act.Values[506]) {
      ev.Notification = true;
      ev.NotifyBefore = 1;
      ev.NotifyTimeType = 0;
    }
    ev.Values[80] = u"1";
    ev.Values[81] = u"1";
    ev.Values[82] = u"1";

    // Times count in days. Units run 0 minutes, 1 hours, 2 days, 3 weeks, 4 calendar months, and
    // other values years of 365 days: 30 of unit 0 adds 30/1440 of a day, 2 of unit 3 adds 14
    // days.
    const TDateTime now = FilterActionNow();
    auto later = [now](int Amount, int Unit) {
      switch (Unit) {
        case 0: return now + Amount * kMinute;
        case 1: return now + Amount * kHour;
        case 2: return now + Amount;
        case 3: return now + Amount * 7.0;
        case 4: return AddCalendarMonths(now, Amount);
        default: return now + Amount * 365.0;
      }
    };
    TDateTime start = now + 1;
    if (preset) {
      start = later(preset->Amount, preset->AmountUnit);
      if (preset->Repeats) {
        // For a repeating preset the amount sets the end, not the start: start is saved as
        // StopDate before one repeat unit from now replaces it. With amount 10 and both units
        // days, the first event falls tomorrow and the stop date is ten days away.
        ev.StopDate = start;
        ev.StopType = 2;
        ev.Recur = true;
        ev.RepeatInc = preset->RepeatIncrement;
        ev.RepeatBy = preset->RepeatUnit + 1;
        start = later(1, preset->RepeatUnit);
        // wDayOfWeek counts from Sunday as 0, so a Wednesday sets bit 3, the value 8.
        if (preset->RepeatUnit == 3) ev.WeeklyDays = 1u << (DateTimeToSysTime(now).wDayOfWeek % 7);
      }
    }
    ev.Start = start;
    ev.TimeAt = ev.Recur ? now - std::floor(now) : start - std::floor(start);
    ev.Duration = 1;
    ev.DurationType = 0;
    ev.Values[66] = link;
    if (EventListUpdateHook()) EventListUpdateHook()(ev);
  } catch (const std::exception &e) {
    WriteExLog(u"MsgCtl", u"3", &e);
  }
}

std::u16string TFilterRemindLaterAction::GetMenuTextW() { return NamedText(u"ActRemindMenu", u"Remind later"); }

std::u16string TFilterRemindLaterAction::GetDisplayTextW() {
  std::u16string title;
  if (ReminderPresetsHook()) {
    const auto presets = ReminderPresetsHook()();
    if (ReminderID >= 0 && static_cast<std::size_t>(ReminderID) < presets.size()) title = presets[ReminderID].TitleW();
  }
  return FormatW(NamedText(u"ActRemindDisplay", u"Remind %s"), {title});
}

// ---- scheduler event

std::u16string TFilterCreateEventAction::GetText() { return IDName() + u" Event " + EscapeSpecialW(Event.SaveToText()); }

void TFilterCreateEventAction::SetText(const std::u16string &AText, int &Pos) {
  const auto words = ActionTextWords(*this, AText, Pos);
  for (std::size_t i = 0; i < words.size(); ++i)
    if (FilterNameHash(words[i]) == FilterNameHash(u"Event")) Event.LoadFromText(NextActionValue(words, i));
}

void TFilterCreateEventAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // Works on a copy, so the template keeps its macros and its relative start for the next message.
  filters::TTimeTemplate ev = Event;
  ev.SetHandle();
  ev.Stored = false;
  ev.DynamicStart = false;
  ev.Name = AMsg->PreprocessStringW(ev.Name);
  ev.Description = AMsg->PreprocessStringW(ev.Description);
  ev.LinkDocs = FilterMessageLink(*AMsg);
  // Seconds, minutes, hours, days, weeks, months of 31 days and years of 365; a type outside 0 to
  // 6 counts as seconds.
  static const double kUnit[] = {1.0 / 86400, kMinute, kHour, 1, 7, 31, 365};
  const int type = ev.StartInType >= 0 && ev.StartInType <= 6 ? ev.StartInType : 0;
  TDateTime start = FilterActionNow() + ev.StartIn * kUnit[type];
  // From days upward a fixed time of day may replace the current one. At 100.75 with StartIn of 2
  // days, start is 102.75; a StartAt fraction of 0.375 makes it 102.375, which is 09:00.
  if (type >= 3 && ev.StartAtEnabled) start = std::floor(start) + (ev.StartAt - std::floor(ev.StartAt));
  ev.Start = start;
  if (EventListUpdateHook()) EventListUpdateHook()(ev);
}

std::u16string TFilterCreateEventAction::GetMenuTextW() {
  return NamedText(u"ActScheduleMenu", u"Create Scheduler Event");
}
std::u16string TFilterCreateEventAction::GetDisplayTextW() {
  return NamedText(u"ActScheduleDisplay", u"Create Scheduler Event");
}

namespace {

// ID() is virtual, so a throwaway object is built to read it; the registered lambda makes a fresh
// action on each call.
template <class T>
void Register() {
  RegisterFilterActionClass(T().ID(), [] { return std::make_unique<T>(); });
}

// The initialiser runs for its side effect during static initialisation. A new action class in
// this file needs its own line here to be registered.
const bool kTagActionsRegistered = [] {
  Register<TFilterSetTagsAction>();
  Register<TFilterAddTagsAction>();
  Register<TFilterClearTagsAction>();
  Register<TFilterClearAllTagsAction>();
  Register<TFilterSetMemoAction>();
  Register<TFilterSetUserParamAction>();
  Register<TFilterRemindLaterAction>();
  Register<TFilterCreateEventAction>();
  return true;
}();

}  // namespace
