#pragma once
// The fields of the remote-image rules file and of the image cache's index:
// lines cut at ";", with a ";" inside a field written as U+0002; and their
// times, written as ISO 8601 local times ("2026-12-29T17:14:05"), read in that form
// or in the numeric local forms older files hold ("29.12.2026 17:14:05",
// "12/29/2026 5:14:05 PM", "2026-12-29 17:14"). A text that reads as neither
// is 0.

#include <functional>
#include <string>
#include <vector>

#include "foundation/date_time.h"

// The source of "now" for the rules and the cache (local date-time values).
using TRemoteClock = std::function<TDateTime()>;
// NowLocal, unless Clock is set.
TDateTime RemoteNow(const TRemoteClock &Clock);

// 0 gives "0".
std::u16string RemoteTimeToText(TDateTime Value);
TDateTime RemoteTextToTime(const std::u16string &Text);

// The fields of a line cut at each ";"; the last runs to the end of the line.
std::vector<std::u16string> CutStoredFields(const std::u16string &Line);
// A field's ";" as U+0002, and back.
std::u16string EscapeStoredField(std::u16string S);
std::u16string UnescapeStoredField(std::u16string S);
