#pragma once
// The spell-checking centre: the one object through which the program checks
// words and asks for suggestions. It owns the spelling engines, merges their
// languages into one list of short upper-case codes ("AM", "GE"), checks a
// word in one or several of them, merges suggestions, keeps the engines'
// options and hands out their user dictionaries. The background checking of
// editor text (spell_thread.h) sits on it.
//
// Word checks answer a code: 0 accepted, a positive value rejected, a
// negative value no engine could tell. Suggestion calls write their words as
// NUL-terminated texts one after another, ended by an empty word, with one
// 16-bit score per word (65535 best), and answer 0, or -1 on failure.

#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "platform/message_loop.h"

class TDataContainer;

using TWMEIntArray = std::vector<int>;

// Entry actions of user dictionaries (values and mask bits).
enum : int {
  udaIgnore = 1,
  udaChange = 2,
  udaChangeCase = 4,
  udaConditional = 8,
  udaConditionalCase = 16,
  udaExclude = 32,
};

// One language of an engine.
class IWMESpellLanguage {
public:
  virtual ~IWMESpellLanguage() = default;
  // Opens what the language needs; called once, on its first use.
  virtual void Initialize() = 0;
  virtual void Finalize() = 0;
  virtual std::u16string GetID() = 0;
  virtual int SetOptions(std::uint32_t AOptions) = 0;
  // ALen characters at AWord: 0 accepted, > 0 rejected, < 0 undecided.
  virtual int IsWordValid(const char16_t *AWord, int ALen) = 0;
  // AWord is NUL-terminated; Depth -1 is the engine's default.
  virtual int Suggest(const char16_t *AWord, int Depth, char16_t *Results, int ResultSize, std::uint16_t *Scores,
                      int ScoreSize) = 0;
};

// A user dictionary of an engine.
class IWMEUserDictionary {
public:
  virtual ~IWMEUserDictionary() = default;
  virtual std::u16string GetID() = 0;
  // The display name with its NUL into AName; -1 when empty or longer than CharCount.
  virtual int GetDisplayName(char16_t *AName, int CharCount) = 0;
  virtual int GetLanguages(char16_t *ALngList, int CharCount) = 0;
  virtual int SupportedActions() = 0;
  virtual int AddWord(const char16_t *AWord, int AAction, const char16_t *AReplace) = 0;
  virtual int GetWordCount() = 0;
  // AWordSize and AReplaceSize: room on entry, lengths written on return (no NUL).
  virtual int GetWord(int Index, char16_t *AWord, int &AWordSize, int &AAction, char16_t *AReplace,
                      int &AReplaceSize) = 0;
  virtual int DeleteWord(const char16_t *AWord) = 0;
  virtual int NeedFile() = 0;
  virtual int SetFile(const char16_t *AFile) = 0;
  virtual int GetFile(char16_t *AFile) = 0;
  // Brackets a run of changes (an import): a dictionary kept in a file may
  // write it once at EndUpdate instead of after every change.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
};

using IWMESpellLanguagePtr = std::shared_ptr<IWMESpellLanguage>;
using IWMEUserDictionaryPtr = std::shared_ptr<IWMEUserDictionary>;

// A spelling engine.
class IWMESpellEngine {
public:
  virtual ~IWMESpellEngine() = default;
  // Finds the dictionaries. IniPath is the plain settings file global.ini;
  // OrfoLngs the codes the ORFO speller provides (dropped here). False: nothing to offer.
  virtual bool Initialize(const std::u16string &IniPath, const std::vector<std::u16string> &OrfoLngs) = 0;
  virtual void Finalize() = 0;
  virtual std::u16string GetID() = 0;
  virtual std::u16string GetName() = 0;
  virtual int GetLanguageCount() = 0;
  // The code of language Index with a NUL into Buf (room for BufSize); its length, 0 out of range.
  virtual int GetLanguageID(int Index, char16_t *Buf, int BufSize) = 0;
  virtual IWMESpellLanguagePtr GetLanguage(const std::u16string &ID) = 0;
  virtual bool HasLanguage(const std::u16string &ID) = 0;
  virtual int GetDictionaryCount() = 0;
  virtual IWMEUserDictionaryPtr GetDictionary(int Index) = 0;
  virtual IWMEUserDictionaryPtr NewDictionary() { return nullptr; }
  virtual std::uint32_t SupportedOptions() = 0;
  virtual std::uint32_t GetOptions() = 0;
  virtual int SetOptions(std::uint32_t AOptions) = 0;
  virtual int GetDepth() = 0;
  virtual int SetDepth(int ADepth) = 0;
};
using IWMESpellEnginePtr = std::shared_ptr<IWMESpellEngine>;

// Every engine call and the first use of a centre language take this lock:
// the main thread and the spell thread both reach the engines.
std::recursive_mutex &SpellEngineLock();

// 0 when v <= lo, 65535 when v >= hi, else Round((v - lo) * 65535 / (hi - lo)).
std::uint16_t ScaleToScore(std::uint16_t v, std::uint16_t lo, std::uint16_t hi);

// The display name of a language code: the interface text "SpLng_" + code,
// else the built-in English name, else the code.
std::u16string GetSpellLanguageName(const std::u16string &Code);

// Combines the suggestions of several sources asked one after another into
// the same caller buffers (see TWMESpellCentre::Suggest).
class TSuggestionMerge {
public:
  TSuggestionMerge(char16_t *Results, int ResultSize, std::uint16_t *Scores, int ScoreSize);
  // Call before asking a source.
  void BeforeSource();
  // Call with the source's answer.
  void AfterSource(int Answer);
  // Writes the merged list back; 0 when some source answered, else -1.
  int Finish();

private:
  struct TItem {
    std::u16string W;
    int Score;
  };
  void Collect();
  char16_t *fResults;
  int fResultSize;
  std::uint16_t *fScores;
  int fScoreSize;
  int fAnswered = 0;
  bool fListMade = false;
  std::vector<TItem> fList;  // sorted by word, ignoring letter case
};

class TWMESpellCentre;
class TWMESpellRequester;
class TWMESpellThread;

// One language of the centre and the engine languages that serve it.
class TWMECentreLngItem {
public:
  TWMECentreLngItem(std::u16string ALngID, TWMESpellCentre *ACentre);
  ~TWMECentreLngItem();
  int CheckWord(const char16_t *AWord, int ALen);
  int Suggest(const char16_t *AWord, int Depth, char16_t *Results, int ResultSize, std::uint16_t *Scores,
              int ScoreSize);
  // Raises EListError "Index error - %d (max - %d) " out of range.
  IWMESpellLanguagePtr GetItem(int Idx);
  int Count();

  std::u16string LngID;
  bool Initialized = false;

private:
  void InitItems();
  std::vector<IWMESpellLanguagePtr> fItems;
  TWMESpellCentre *fCentre;
};

// Makes the engines of one kind and adds them to the centre.
class TWMESpellEngineFactory {
public:
  virtual ~TWMESpellEngineFactory() = default;
  virtual void RegisterEngines(TWMESpellCentre &ACentre) = 0;
};
using CWMESpellEngineFactory = std::unique_ptr<TWMESpellEngineFactory> (*)();
// Engine units register their factories from their start-up steps; the
// centre makes its engines in the order of registration.
void RegisterSpellEngineFactory(CWMESpellEngineFactory AFactory);
void ClearSpellEngineFactories();

// The spell thread's two manual-reset events: stop and go.
class TSpellEvents {
public:
  void SetStop();
  void SetGo();
  void ResetGo();
  bool Stopped();
  // Waits until stop or go is set; true for stop.
  bool Wait();

private:
  std::mutex fMutex;
  std::condition_variable fCond;
  bool fStop = false;
  bool fGo = false;
};

class TWMESpellCentre {
public:
  // Builds the engines of every registered factory.
  TWMESpellCentre();
  // Ends the spell thread first when it still runs.
  ~TWMESpellCentre();

  // Initialises E and, when that succeeds, adds it and its languages.
  void AddEngine(IWMESpellEnginePtr E);
  int EngineCount() const { return static_cast<int>(fEngines.size()); }
  IWMESpellEnginePtr Engines(int Index) const { return fEngines.at(Index); }
  // The language list: a language index is a position in it.
  int LanguageCount() const { return static_cast<int>(fLng.size()); }
  std::u16string LanguageCode(int Index) const;
  TWMECentreLngItem *LanguageItem(int Index) const;
  // The index of a code (letter case ignored), -1 when unknown.
  int FindLanguage(std::u16string_view Code) const;

  void LoadOptions(TDataContainer *Storage);
  void SaveOptions(TDataContainer *Storage);

  // A language-list text (codes between blanks, "," or ";") to indexes, in
  // reverse order of the text; unknown codes are skipped.
  TWMEIntArray GetLngIndexes(const std::u16string &ALngs) const;
  std::u16string GetLngList(const TWMEIntArray &LngIDs) const;

  int IsWordOK(int ALng, const char16_t *AWord, int ALen);
  int IsWordOKs(const TWMEIntArray &LngIDs, const char16_t *AWord, int ALen);
  int Suggest(int ALng, const char16_t *AWord, int Depth, char16_t *Results, int ResultSize, std::uint16_t *Scores,
              int ScoreSize);
  int Suggest(const TWMEIntArray &ALngIDs, const char16_t *AWord, int Depth, char16_t *Results, int ResultSize,
              std::uint16_t *Scores, int ScoreSize);

  IWMEUserDictionaryPtr HasUserDic(const IWMEUserDictionaryPtr &Idx);
  IWMEUserDictionaryPtr FindUserDic(const std::u16string &W);
  void FinalizeEngines();

  // Background checking (spell_thread.cpp).
  void AddRequester(TWMESpellRequester *R);
  void RemoveRequester(TWMESpellRequester *R);
  void FreeRequester(TWMESpellRequester *R);
  bool IsRegistered(TWMESpellRequester *R) const;
  void AddString(TWMESpellRequester *R, int ID, const TWMEIntArray &LngIDs, std::u16string S);
  void CheckWnd();
  LRESULT HandleEvents(TWindowMessage &M);
  void FreeThread();
  HWND Handle() const { return hWnd; }
  TWMESpellThread *Thread() const { return fThread.get(); }

private:
  HWND hWnd = 0;
  std::vector<TWMESpellRequester *> fReq;
  std::unique_ptr<TSpellEvents> fEvents;
  std::unique_ptr<TWMESpellThread> fThread;
  std::vector<IWMESpellEnginePtr> fEngines;
  std::vector<std::unique_ptr<TWMECentreLngItem>> fLng;
};

// The centre of the process, or nullptr.
TWMESpellCentre *SpellCentre();
// Creates the centre when there is none; the one that creates it loads the
// options from Storage (the configuration's speller block) when given.
void InitSpellCentre(TDataContainer *Storage);
// Frees the spell thread, then the centre.
void DoneSpellCentre();

// Appends up to 16 suggestions for AWord in the languages of the text ALngs
// to AList, best first.
void GetSpellSuggestions(const std::u16string &AWord, const std::u16string &ALngs, TStrings &AList);

// A user dictionary with its display name.
struct TNamedUserDictionary {
  std::u16string Name;
  IWMEUserDictionaryPtr Dictionary;
};
// The user dictionaries of every engine of the centre that speaks one of the
// languages (codes), engine by engine; none without a centre.
std::vector<TNamedUserDictionary> UserDictionariesFor(const std::vector<std::u16string> &Languages);

// Window message of a finished report of the spell thread.
constexpr std::uint32_t WM_SPELLREPORT = WM_USER + 202;
// The centre's idle timer: identifier and period.
constexpr WPARAM kSpellIdleTimer = 11;
constexpr std::uint32_t kSpellIdleMs = 300;
