/*
 * Sorts single UTF-16 units into the letter, digit or other class by their ICU general category,
 * and tests them against a fixed list of sentence-ending marks.
 */
#include "templates/editor_word_classes.h"

#include "foundation/hook_tables.h"

#include <unicode/uchar.h>

int TEditorWordServices::DefaultWordCharClass(char16_t Ch) {
  // Half of a surrogate pair has a category that is neither letter nor digit, so letters outside
  // the BMP come out as kWordClassOther.
  const UChar32 c = Ch;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
      return kWordClassLetter;
    case U_DECIMAL_DIGIT_NUMBER:
      return kWordClassDigit;
    default:
      return kWordClassOther;
  }
}

bool TEditorWordServices::DefaultIsSentenceEnd(char16_t Ch) {
  switch (Ch) {
    case u'!':
    case u'.':
    case u'?':
    case u'\u0387':
    case u'\u2026':
    case u'\u203C':
    case u'\uFE15':
    case u'\uFE16':
    case u'\uFE52':
    case u'\uFE56':
    case u'\uFE57':
    case u'\uFF01':
    case u'\uFF0E':
      return true;
    default:
      return false;
  }
}

PL_HOOK_TABLE(TEditorWordServices, EditorWordServices)
