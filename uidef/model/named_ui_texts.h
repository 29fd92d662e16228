#pragma once
// Named user-interface texts: captions, messages, column titles and the like
// that code asks for by name. One process-wide index holds the built-in
// English texts (the blocks of the resource "uitexts.txt") and, on top of
// them, the named texts of a loaded language file.

#include <string>

class TStream;

// The text of Name after the product-text adaptation; empty when none.
std::u16string GetNamedUIString(const std::u16string &Name);
// Makes sure the index exists, built from the built-in blocks.
void EnsureNamedUITexts();
// Adds the named texts of a language file (a 32-bit count, then name and
// text pairs; 8-bit texts in CodePage, 0 for UTF-16) without clearing the
// index. A damaged stream leaves the index as it was; false then.
bool AddNamedUITexts(TStream &Stream, int CodePage);
// Builds the index again from the built-in blocks alone (tests).
void ResetNamedUITextsForTest();
