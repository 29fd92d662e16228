#pragma once
// The lists of an event's repeat rule: cron fields ("*/15", "9-17", "22-2")
// and day, week and hour lists ("1,15,-1", "MO,-1FR,2TU"). The occurrence
// operations themselves are members of TTimeTemplate (time_template.h).

#include <cstdint>
#include <string>
#include <vector>

// One item of a day list: a number (negative: counted from the end), or a
// weekday code (1 Monday .. 7 Sunday) with its occurrence number in Number (0 none).
struct TScheduleItem {
  int Number = 0;
  int WeekDay = 0;
};

struct TScheduleList {
  std::uint64_t Values = 0;  // cron mode: bit v for each value v of 0..Count-1
  bool AnyValid = false;     // whether one item was valid
  std::vector<TScheduleItem> Items;  // list mode
};

// Items are separated by commas, spaces do not count, and an item with an
// unexpected character is dropped. CronCount > 0 reads cron fields of that
// many values ("*", "a", "a-b" wrapping past the last value, "a+b" alike, a
// "/s" step after a range or "*"), taken modulo the count; CronCount 0 reads a
// list of signed numbers and weekday codes.
TScheduleList ParseScheduleList(const std::u16string &S, int CronCount);

// The pieces of a text between the Delim characters, empty ones included
// ("a,,b" gives three); an empty text gives one empty piece.
std::vector<std::u16string> SplitListText(const std::u16string &Text, char16_t Delim);
