#pragma once
// The numbered message table and the language file.
//
// Every text shown to the user is message N of one table (N from 1 to 3,671).
// The table starts as the built-in English one; LoadLanguage overwrites it,
// text by text, from a section of the language file, which also carries the
// captions of forms and controls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TStream;

constexpr int kLngStringCount = 3671;
// The program's own messages, numbered above those of the language files;
// they answer their built-in English text.
constexpr int kOwnMessageFirst = 4001;
constexpr int kOwnMessageLast = 6999;

// The text of message N. A number outside 1 ... 3,671 and the program's own
// range, or one the table holds no text for, answers the visible
// placeholder "[message N]".
std::u16string GetLngString(int N);
// Message N, or Default while the message table has no text for it.
std::u16string GetLngStringDef(int N, const char16_t *Default);
// Message 985 trimmed, followed by two blanks.
std::u16string InvalidPasswordRetryText();

// Start-up and shutdown steps: copies the built-in table into the current one;
// empties every entry; frees the form entries and releases the table.
void FillEnglishLng();
void FinalizeLngStrs();
void FinalizeLanguage();
// For tests: the built-in English table with no language loaded and the
// American forms off, as before the first load.
void ResetLanguageForTest();

// One control of a form entry of the language file: its name, its kind and its texts.
struct TFControlEntry {
  std::u16string Name;
  std::uint8_t Kind = 0;
  std::vector<std::u16string> Strings;
};

// The captions of one form of the loaded language.
struct TFFormEntry {
  std::u16string Name;
  std::u16string Title;
  std::vector<TFControlEntry> Controls;
};

// What the forms subsystem plugs in: the default font of the interface after a
// language change, and the re-localisation of every open form (called on the
// main thread after a load).
struct TLanguageHooks {
  std::function<void()> SetDefaultUIFont;
  std::function<void()> LocalizeForms;
};
void SetLanguageHooks(TLanguageHooks Hooks);
// The named interface texts' hooks: Ensure makes sure their index exists,
// Load adds the named texts of a language file (a stream at their start,
// 8-bit texts in CodePage, 0 for UTF-16) without clearing the index.
void SetNamedTextHooks(std::function<void()> Ensure, std::function<void(TStream &Stream, int CodePage)> Load);

// The language file: the program's path with the extension "LNG"
// ("/opt/pellam/pellam" gives "/opt/pellam/pellam.LNG").
std::u16string GetLanguageFileName();

// Loads language L from the language file; true when its section was found
// and read. A damaged file leaves the texts as they were.
bool LoadLanguage(int L);
// The same from the named file.
bool LoadLanguageFromFile(const std::u16string &FileName, int L);
// LoadLanguage, then the default font of the interface, whatever happened.
void LoadLanguageAndFont(int L);

// The language numbers the language file holds, ascending, added to List.
bool ListAvailableLanguages(std::vector<int> &List);
bool ListAvailableLanguagesInFile(const std::u16string &FileName, std::vector<int> &List);

// The current language (-1 until one is loaded), its code page and font charset.
int CurrentLanguage();
int CurrentLanguageCodePage();
int CurrentLanguageCharset();
// The form entries of the loaded language.
const std::vector<TFFormEntry> &LanguageFormEntries();

// The code of a language ("RUS", "GER"; "ENG" for -1 and unlisted numbers).
std::u16string GetLanguageCode(int L);
// The locale identifier of the current language, for date and time display.
int GetUILangPrimaryId();
// The font charset of language L (1 for unlisted numbers) and its code page (0 for charset 1).
void GetLanguageCharset(int L, int &CodePage, int &Charset);

// Puts the program's product name for "Pellam" and, while American forms are
// on, the American spellings; true when S changed.
bool AdaptProductText(std::u16string &S);
// Replaces British word stems by American ones ("olour" by "olor" and so on).
bool UkToUsSpelling(std::u16string &S);

// The text of a key combination ("Ctrl+A", "Shift+Ctrl+Alt+F1"); English
// gives the English key names instead of the current language's.
std::u16string ShortCutToLngText(std::uint16_t ShortCut, bool English);

// Chooses the help file of the current language from the program's folder.
void SetupHelpFile();
std::u16string GetApplicationHelpFile();
