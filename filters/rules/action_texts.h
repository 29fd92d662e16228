#pragma once
// Pieces shared by the text forms of the filter actions: the words of a
// parameter text without the key word, escaped keyword-value pairs and
// option words of bit sets.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "filters/rules/filter_actions.h"
#include "foundation/date_time.h"

// The words of the text from Pos on, the action's own key word dropped when
// the text starts with it; Pos ends after the text.
std::vector<std::u16string> ActionTextWords(TFilterAction &A, const std::u16string &AText, int &Pos);
// Appends " Key value" with the value escaped, when the value is not empty
// after trimming.
void AppendActionValue(std::u16string &Text, const char16_t *Key, const std::u16string &Value);
// The unescaped word after index I (I moves onto it); empty at the end.
std::u16string NextActionValue(const std::vector<std::u16string> &Words, std::size_t &I);
// Appends " word" for every set bit (bit N names Words[N]).
void AppendOptionWords(std::u16string &Text, std::uint32_t Set, std::initializer_list<const char16_t *> Words);
// The bit of the word among the option words; -1 when none.
int OptionWordBit(const std::u16string &Word, std::initializer_list<const char16_t *> Words);
// A whole number of the word, Default when it is not one.
std::int64_t ActionNumber(const std::u16string &Word, std::int64_t Default);

// The current local time the actions go by (a test may set it).
std::function<TDateTime()> &FilterActionClockHook();
TDateTime FilterActionNow();
