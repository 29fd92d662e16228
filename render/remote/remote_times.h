#pragma once
// The times of the remote-image rules file and of the image cache's index:
// written as ISO 8601 local times ("2026-12-29T17:14:05"), read in that form
// or in the numeric local forms older files hold ("29.12.2026 17:14:05",
// "12/29/2026 5:14:05 PM", "2026-12-29 17:14"). A text that reads as neither
// is 0.

#include <functional>
#include <string>

#include "foundation/date_time.h"

// The source of "now" for the rules and the cache (local date-time values).
using TRemoteClock = std::function<TDateTime()>;
// NowLocal, unless Clock is set.
TDateTime RemoteNow(const TRemoteClock &Clock);

// 0 gives "0".
std::u16string RemoteTimeToText(TDateTime Value);
TDateTime RemoteTextToTime(const std::u16string &Text);
