#pragma once
// Turns a rule of an older account (TMsgFilter) into a filter of today's
// kind: the condition lines and option flags into a condition group, the
// action flags into the filter's actions (in their text forms, so that
// action families of other units take them when the filter loads), and the
// rule's settings into the filter's flags.

#include <memory>
#include <string>

class TMessageFilter;
class TMsgFilter;

// The filter of a rule of rule list ListIndex (0 incoming, 1 outgoing,
// 2 read, 3 replied, 4 selective download); it has no account and a new UID.
std::unique_ptr<TMessageFilter> ConvertOldRule(const TMsgFilter &R, int ListIndex);

// An older pattern (double quotes: a case-sensitive part, apostrophes: a
// literal part, square brackets: a whole word, "|": or) as an expression.
std::u16string OldPatternToRegExp(const std::u16string &Pattern);

// Fills the hooks through which the account model converts the rule lists
// of its older rules file into the filter store (also done when the program
// starts).
void InstallOlderRuleHooks();
