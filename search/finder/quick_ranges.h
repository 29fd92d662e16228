#pragma once
// The quick date ranges of the search window's options page: each sets the
// days of the received-after and received-before tests from the current
// date. The received-before test takes messages before midnight of its day,
// so a range that ends now ends at tomorrow's midnight and keeps the
// messages received today.

#include <cstdint>

#include "foundation/date_time.h"

// The items of the range box, in its order; qrNone changes nothing.
enum TFinderQuickRange : std::int32_t {
  qrNone,
  qrThisYear,
  qrLastYear,
  qrThisMonth,
  qrLastMonth,
  qrPast30Days,
  qrPast60Days,
  qrPast90Days,
  qrPast6Months,
  qrPast12Months,
};

// The days of a range (time 00:00) for the current local date-time Now.
// False for qrNone, an index out of range or a Now that is no date.
bool FinderQuickRange(std::int32_t Range, TDateTime Now, TSystemTime &After, TSystemTime &Before);
