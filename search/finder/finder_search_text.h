#pragma once
// What the search window's conditions say as the search text the searchers
// read, and back: the condition rows of the simple mode ("&" or "|" and one
// block text per row), the condition group of the advanced mode ("?") and
// the scope and query of the web-like mode ("@"). Also the input-history keys
// of the rows' fields. Without widgets, so that the window and the search
// history share one reading.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/finder/search_history.h"

// The fields and conditions of a condition row, in the order of their boxes.
inline constexpr int kFinderFieldCount = 9;      // Text ... Any part
inline constexpr int kFinderConditionCount = 4;  // contains ... doesn't match
inline constexpr int kFinderFieldSender = 1, kFinderFieldRecipient = 2;
inline constexpr int kFinderFieldAnyPart = 8;

// The web-like scope set: one bit per part searched; bit 8 is "Everywhere",
// set together with the eight others.
inline constexpr std::uint32_t kFinderWebEverywhere = 1u << 8;
inline constexpr std::uint32_t kFinderWebAll = 0x1ff;

// One condition row: the field, the condition and the typed text.
struct TFinderCondition {
  int Field = 0, Condition = 0;
  std::u16string Text;
  bool operator==(const TFinderCondition &) const = default;
};

// "12:" of a row on field 1 with condition 2; a choice out of range counts as 0.
std::u16string FinderScopeText(const TFinderCondition &C);
// The scope text followed by the typed text.
std::u16string FinderBlockText(const TFinderCondition &C);
// A block text read back: a text without ":" is the text of "00:"; the
// first character before the colon chooses the field, the second the
// condition (a digit out of range counts as 0).
TFinderCondition ParseFinderBlockText(std::u16string_view AText);

enum TFinderMode { fmdSimple, fmdAdvanced, fmdWebLike };

// The conditions of the window in one of its modes.
struct TFinderSearch {
  TFinderMode Mode = fmdSimple;
  bool AllMatch = true;  // simple: AND (every row) or OR (any row)
  std::vector<TFinderCondition> Rows;
  std::u16string Advanced;  // the condition group's text form
  std::uint32_t WebScope = 0;
  std::u16string WebQuery;
};

// The search text of the current mode.
std::u16string FinderSearchText(const TFinderSearch &S);
// A search text read back; a simple text of one line or none gets that line
// and the four rows the window starts with, in AND mode.
TFinderSearch ParseFinderSearchText(std::u16string_view Text);
// The rows a new window starts with: Text, Sender, Subject and Any part.
std::vector<TFinderCondition> FinderDefaultRows();

// The non-empty texts of the rows on Text or Any part as "(a|b)" (the words
// the viewer highlights); empty when there are none.
std::u16string FinderHighlightWords(const std::vector<TFinderCondition> &Rows);

// The condition group a filter folder made from the search tests, as its
// text form: the rows with a text as conditions of their fields (Tags and
// Any part as the entire message) joined by AND or OR, then the colour group
// and the sizes the options ask for; a group without conditions takes every
// message. An advanced search gives its own condition group.
std::u16string FinderVirtualFolderFilter(const TFinderSearch &S, const TFinderHistoryOptions &Options = {});

// The lines of a search text (CR LF or LF between them); none for an empty text.
std::vector<std::u16string> FinderTextLines(std::u16string_view Text);

// The key of a field's input history; empty for Any part, which keeps none.
std::u16string FinderFieldHistoryKey(int Field);
inline constexpr char16_t kFinderWebHistoryKey[] = u"WebLikeSearch";
