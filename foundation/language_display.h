#pragma once
// Language-dependent display without windows: the dates of lists in the
// user's chosen style, the position suffix of translated captions, the hint
// rule, the matching of form entries to forms, and the default interface
// font of a language.

#include <string>

#include "foundation/date_time.h"

// A date for a list. DateKind 0 the locale's long date, 1 its short date,
// anything else DateFormat; TimeKind 0 the locale's time without seconds
// (Force24: 24-hour without a marker), else TimeFormat. With TodayTimeOnly a
// time of Now's day gives the time alone; with SameWeekCustom a time of
// Now's ISO week (and year) gives WeekFormat, Separator and the time;
// otherwise the date and, unless DateOnly, Separator and the time.
// LocaleKind 0 takes the interface language's locale, 1 the user's.
std::u16string FormatSysDateSmart(const TSystemTime &ST, const TSystemTime &Now, int DateKind,
                                  const std::u16string &DateFormat, bool TodayTimeOnly, bool SameWeekCustom,
                                  const std::u16string &WeekFormat, const std::u16string &Separator, int TimeKind,
                                  bool Force24,
                                  const std::u16string &TimeFormat, int LocaleKind, bool DateOnly);
std::u16string FormatDateTimeSmart(TDateTime DT, TDateTime Now, int DateKind, const std::u16string &DateFormat,
                                   bool TodayTimeOnly, bool SameWeekCustom, const std::u16string &WeekFormat,
                                   const std::u16string &Separator, int TimeKind, bool Force24,
                                   const std::u16string &TimeFormat, int LocaleKind, bool DateOnly);
// The ICU locale name of a primary language identifier ("" for the user's own).
std::string LocaleNameOfLanguageId(int PrimaryId);
// ISO 8601 week of a date: its week-numbering year and week.
void IsoWeekOf(int Year, int Month, int Day, int &WeekYear, int &Week);

// A translated caption with a position suffix: "Name|0A00F6FF" is the caption
// "Name" and four signed bytes added to left, top, width and height. True
// when a valid suffix was found; otherwise Caption is Text and the deltas 0.
struct TCaptionShift {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};
bool SplitCaptionPosition(const std::u16string &Text, std::u16string &Caption, TCaptionShift &Shift);
// A control shows its hint exactly when it is not empty and not "nograb".
bool HintIsShown(const std::u16string &Hint);
// A form entry applies to every form whose name begins with the entry's name
// (compared without case).
bool FormEntryApplies(const std::u16string &EntryName, const std::u16string &FormName);

// The default interface font of language L: Family empty means the desktop's
// own; the CJK languages (18, 29, 38, 39) take the Noto CJK family of their
// script, one point larger than the desktop's PointSize.
struct TUIFontChoice {
  std::u16string Family;
  int PointSize = 0;
};
TUIFontChoice ChooseUIFont(int Language, int DesktopPointSize);
