#pragma once
// The hunspell engine: checks and suggests with hunspell dictionaries (an
// affix file .aff and a word file .dic each), offers one centre language per
// dictionary language and keeps one user dictionary per dictionary as a
// hunspell word file ".udc", which it can edit. Dictionaries are found in
// the system's folder of hunspell dictionaries, then in the program's
// "dictionaries/" and "Speller/", then in the working directory's "Speller/"
// and "UserDics/"; a dictionary found later takes the place of one of the
// same name.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "texteditor/spell/spell_centre.h"

// The folders the engine looks in, each with a trailing "/".
struct THunspellFolders {
  std::u16string SystemDir;   // the system's dictionaries ("/usr/share/hunspell/")
  std::u16string ProgramDir;  // the program's folder
  std::u16string WorkDir;     // the working directory
};
// The folders of this run: the system's, the program's and GetDefaultMailDir.
THunspellFolders DefaultHunspellFolders();

// The language code of a dictionary base name: the table's row of the name
// ("en-US" read as "en_US"), else the first row of the same two first
// letters, else empty.
std::u16string FindHunspellLanguage(std::u16string Name);

class TWMESpellCentre;
// The centre's language for a locale name as the system gives it
// ("de_DE.UTF-8", "en_US", "pt_BR@euro"): the language of the dictionary of
// that name, when the centre has it; empty for "C", "POSIX" and a language
// the centre has no dictionary for.
std::u16string SpellLanguageOfLocale(const TWMESpellCentre &Centre, const std::string &Locale);

class TWMEHunspellDictionary;
class TWMEHunspellSpellLanguage;
class TWMEHunspellUserDictionary;

class TWmeHunspellEngine : public IWMESpellEngine {
public:
  explicit TWmeHunspellEngine(THunspellFolders Folders = DefaultHunspellFolders());
  ~TWmeHunspellEngine() override;

  bool Initialize(const std::u16string &IniPath, const std::vector<std::u16string> &OrfoLngs) override;
  void Finalize() override;
  std::u16string GetID() override { return u"Hunspell"; }
  std::u16string GetName() override { return u"Hunspell"; }
  int GetLanguageCount() override;
  int GetLanguageID(int Index, char16_t *Buf, int BufSize) override;
  IWMESpellLanguagePtr GetLanguage(const std::u16string &ID) override;
  bool HasLanguage(const std::u16string &ID) override;
  int GetDictionaryCount() override;
  IWMEUserDictionaryPtr GetDictionary(int Index) override;
  // Hunspell has no options of its own: the engine honours the word classes
  // to skip (capitalised, mixed case, with digits, all capitals, roman
  // numerals) itself, before a dictionary is asked.
  std::uint32_t SupportedOptions() override { return kWordClassOptions; }
  std::uint32_t GetOptions() override;
  int SetOptions(std::uint32_t AOptions) override;
  int GetDepth() override { return -1; }
  int SetDepth(int) override { return 0; }

  static constexpr std::uint32_t kWordClassOptions = 0x1 | 0x2 | 0x4 | 0x8 | 0x40000;

  // The main and user dictionaries of a code (the user ones of "_ANY_" too).
  std::vector<TWMEHunspellDictionary *> MainDictionaries(const std::u16string &Code);
  std::vector<TWMEHunspellDictionary *> UserDictionaries(const std::u16string &Code);

private:
  struct TReg {
    std::u16string Base;
    std::unique_ptr<TWMEHunspellDictionary> Dic;
  };
  struct TLng {
    std::u16string Code;
    std::shared_ptr<TWMEHunspellSpellLanguage> Obj;
  };
  void ScanHunspellFolder(const std::u16string &Folder);
  void MigrateUserDictionaries(const std::u16string &Sub);
  void AddLanguage(const std::u16string &Code);
  int FindLng(const std::u16string &Code) const;
  std::shared_ptr<TWMEHunspellSpellLanguage> FindLanguage(const std::u16string &Code);
  void DeleteLanguage(int Index);

  THunspellFolders fFolders;
  std::vector<TReg> fDicRegistry;      // sorted by base name
  std::vector<TReg> fUserDicRegistry;  // sorted by base name
  std::vector<TLng> fLngs;             // "_ANY_" first, then sorted, letter case ignored
  std::vector<std::shared_ptr<TWMEHunspellUserDictionary>> fUserDics;  // parallel to fUserDicRegistry
  std::uint32_t fOptions = 0;                                         // within kWordClassOptions
};

// Whether Word belongs to a word class that Options (bits of
// TWmeHunspellEngine::kWordClassOptions) say to accept unchecked:
// capitalised (0x1, "Europe"), mixed case (0x2, "SuperBase"), with a digit
// (0x4, "Win32"), all capitals (0x8, "FYI"), roman numerals only (0x40000,
// "XXIV").
bool HunspellSkipsWord(std::u16string_view Word, std::uint32_t Options);

// How many times the library's word check was called (tests).
std::uint64_t HunspellSpellCalls();
// How many times a user dictionary's file was written (tests).
std::uint64_t HunspellUserDicWrites();

// Registers the hunspell engine's factory (the start-up step does this).
void InitializeHunspell();
