#pragma once
// Shared HTML text routines: the table of named character references of
// HTML 4.01 and their decoding, the picture references an HTML text names,
// case-insensitive replacement of a list of texts, and the test whether a
// text is an HTML document. They hold no state.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"

// A named character reference: its name (case counts) and its code point.
struct THtmlEntity {
  const char *Name;
  char16_t Code;
};

// The 252 named references of HTML 4.01, ordered by name without regard to
// case (a name that begins a longer one stands before it, and of two names
// that differ only in case the one with the capital comes first).
constexpr std::size_t kHtmlEntityCount = 252;
extern const THtmlEntity kHtmlEntities[kHtmlEntityCount];

// Decodes every character reference of Text in place ("&name", "&#decimal",
// "&#xhex", each with an optional ";" that goes with it), one pass only.
// Names are tried in table order as prefixes of what follows "&"; with
// RequireSemicolon a name counts only when ";" or the end of the text follows
// it. A numeric value is stored as one UTF-16 unit (its low 16 bits); hex
// digits whose value does not fit in 32 bits give a space.
void DecodeHtmlEntitiesInPlace(std::u16string &Text, bool RequireSemicolon);
// A decoded copy (a ";" after a name is not required).
std::u16string DecodeHtmlEntities(const std::u16string &Text);

// The values of every SRC and BACKGROUND attribute of an HTML text, sorted
// and each once (the list compares without regard to case); nullptr when
// there is none.
std::unique_ptr<TStringList> ExtractHtmlImageRefs(const std::u16string &Text);

// Text with every occurrence of Search[i], found without regard to the case
// of the ASCII letters, replaced by Replacements[i], for i below the smaller
// count. All occurrences of all items are first upper-cased in a working copy,
// then each item's upper-case form is replaced in turn.
std::u16string ReplaceListNoCase(const std::u16string &Text, const std::vector<std::u16string> &Search,
                                 const std::vector<std::u16string> &Replacements);

// True when the text begins with "<!DOCTYPE HTML PUBLIC" or "<HTML>", compared
// upper-cased. Leading blanks are not skipped.
bool IsHtmlText(const std::u16string &Text);

// The text with Fn applied to every piece outside the spans enclosed in "%!"
// marks; the spans are copied with their marks when KeepMarks, else without.
// An opening mark without a closing one is ordinary text.
std::u16string TransformOutsideMarks(const std::u16string &Text,
                                     const std::function<std::u16string(const std::u16string &)> &Fn,
                                     bool KeepMarks);
// Every span from a "<" to the next ">" removed (an unclosed "<" runs to the end).
std::u16string StripTags(const std::u16string &Text);
// The inner part of the BODY element (after its start tag, before "</BODY>",
// both found without regard to case); the whole text when it has no BODY tag.
std::u16string ExtractHtmlBodyContent(const std::u16string &Html);
