#pragma once
// Dates of header values. TRFCTokenList::GetDate (declared with the token
// list) reads the many forms found in mail: RFC 822 dates with numeric,
// named or military zones, the form with the time before the year, dotted
// dates and 13-Dec-2026. The written forms are in foundation/date_time.h.

#include <string_view>

#include "foundation/date_time.h"

// S trimmed and read with GetDate. False (ADT and ADTEx unchanged) only for an
// empty text; a text that is not a valid date gives the current time and true.
bool ParseRFCDate(std::string_view S, TDateTime &ADT, TDateTimeEx &ADTEx);
