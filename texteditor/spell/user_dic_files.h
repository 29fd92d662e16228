#pragma once
// User dictionaries as text files, one entry a line: the word, a tab, the
// action letter (i, a, A, c, C, e) immediately followed by the other word,
// and CR LF, in the 8-bit code page of the dictionary's language. Also the
// look-up of that code page and of a word in a language-list text.

#include <string>

#include "texteditor/spell/spell_centre.h"

// The letter of an entry action ('i' for an unknown one) and the action of a
// letter (1 for every letter but a, A, c, C, e).
char16_t UserDicActionLetter(int AAction);
int UserDicActionOfLetter(char16_t ALetter);

// The code page of the dictionary's first language code; 0 (the ANSI code
// page) for a code the table does not hold.
int GetUserDicCodePage(IWMEUserDictionary &ADic);

// True when one of the codes of AList (between blanks, "," or ";") equals
// AWord exactly, letter case included.
bool IsWordInList(const std::u16string &AWord, const std::u16string &AList);

// Adds every line of the file with AddWord (its answers are not looked at);
// the dictionary saves once at the end. False when the file cannot be opened.
bool ImportUserDictionary(IWMEUserDictionary &ADic, const std::u16string &AFileName, int ACodePage);
// Writes every entry; stops at the first failed write. False when the file
// cannot be made.
bool ExportUserDictionary(IWMEUserDictionary &ADic, const std::u16string &AFileName, int ACodePage);
