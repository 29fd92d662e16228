#pragma once
// What quoting and the paragraph re-wrap engine need of the plain-text
// editor: its word-break classes, its sentence ends, its tab width and its
// "Double space between sentences" option. The editor fills these hooks with
// its own table and settings when it starts; until then the defaults answer
// from ICU's character categories and the editor's factory settings.

#include <functional>

// Word-break classes that callers test for.
constexpr int kWordClassLetter = 2;
constexpr int kWordClassDigit = 5;
constexpr int kWordClassOther = 7;

struct TEditorWordServices {
  // The word-break class of a UTF-16 character: 2 letters, 5 digits, 7 none.
  std::function<int(char16_t)> GetWordCharClass = [](char16_t Ch) { return DefaultWordCharClass(Ch); };
  // True for the characters that end a sentence ("!", ".", "?" and their
  // Greek, ellipsis, double-exclamation, presentation and full-width forms).
  std::function<bool(char16_t)> IsSentenceEnd = [](char16_t Ch) { return DefaultIsSentenceEnd(Ch); };
  // The editor's tab width.
  std::function<int()> TabWidth = [] { return 8; };
  // Sentences are joined with two blanks when paragraphs are re-wrapped.
  std::function<bool()> DoubleSpaceBetweenSentences = [] { return false; };

  // The defaults: ICU letters (and the marks that belong to them) are 2,
  // decimal digits 5, everything else 7; the sentence ends are the fixed list.
  static int DefaultWordCharClass(char16_t Ch);
  static bool DefaultIsSentenceEnd(char16_t Ch);
};
TEditorWordServices &EditorWordServices();

// Shorthands for the hooks.
inline int GetWordCharClass(char16_t Ch) { return EditorWordServices().GetWordCharClass(Ch); }
inline bool IsSentenceEnd(char16_t Ch) { return EditorWordServices().IsSentenceEnd(Ch); }
