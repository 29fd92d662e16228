#pragma once
// The Common Speller API engine: checks and suggests through speller
// libraries of that interface (installed proofing tools, or the ORFO speller,
// which registers itself the same way). The main lexicons and their
// libraries are found in the registry store; the custom dictionaries listed
// there are the engine's user dictionaries. A library is bound, its session
// started and its lexicon opened only when a language of it is first used.
//
// The library is reached through TCSAPILibrary, the engine's view of its
// function table; the loader hook binds a library path to one. No such
// library exists on this system: the loader binds none, and every call
// answers the binding's failure 0xFFFF.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "texteditor/spell/spell_centre.h"

// The records of the interface, field by field.
struct TWizSpecChars {
  std::uint8_t bIgnore = 0, bHyphenHard = 0, bHyphenSoft = 0, bHyphenNonBreaking = 0, bEmDash = 0, bEnDash = 0,
               bEllipsis = 0;
  std::uint8_t rgLineBreak[2] = {0, 0};
  std::uint8_t rgParaBreak[2] = {0, 0};
};
struct Tmdrs {
  std::uint32_t mdr = 0;
  std::uint16_t lid = 0;
  std::uint32_t udrExc = 0;
};
struct TSpellInputBuffer {
  std::uint16_t cch = 0, cMdr = 0, cUdr = 0, wSpellState = 0;
  const char *lrgch = nullptr;
  const std::uint32_t *lrgMdr = nullptr;
  const std::uint32_t *lrgUdr = nullptr;
};
struct TSpellReturnBuffer {
  std::uint16_t ichError = 0, cchError = 0, scrs = 0, csz = 0, cchMac = 0, cch = 0;
  char *lrgsz = nullptr;
  std::uint8_t *lrgbRating = nullptr;
  std::uint16_t cbRate = 0;
};

// Every call answers a 16-bit status, 0 for success.
class TCSAPILibrary {
public:
  virtual ~TCSAPILibrary() = default;
  virtual std::uint16_t SpellInit(std::uint32_t &splid, const TWizSpecChars &Chars) = 0;
  virtual std::uint16_t SpellOptions(std::uint32_t splid, std::uint32_t Options) = 0;
  // Command 1 verify, 3 suggest, 4 more suggestions.
  virtual std::uint16_t SpellCheck(std::uint32_t splid, std::uint16_t Command, const TSpellInputBuffer &In,
                                   TSpellReturnBuffer &Out) = 0;
  virtual std::uint16_t SpellTerminate(std::uint32_t splid, bool Force) = 0;
  virtual std::uint16_t SpellOpenMdr(std::uint32_t splid, const std::string &Lexicon, const char *Exclusion,
                                     bool CreateExclusion, bool Cache, std::uint16_t Lid, Tmdrs &Mdrs) = 0;
  virtual std::uint16_t SpellCloseMdr(std::uint32_t splid, Tmdrs &Mdrs) = 0;
  virtual std::uint16_t SpellOpenUdr(std::uint32_t splid, const std::string &File, bool Create,
                                     std::uint16_t PropType, std::uint32_t &Udr, bool &ReadOnly) = 0;
  virtual std::uint16_t SpellAddUdr(std::uint32_t splid, std::uint32_t Udr, const char *Word) = 0;
  virtual std::uint16_t SpellDelUdr(std::uint32_t splid, std::uint32_t Udr, const char *Word) = 0;
  virtual std::uint16_t SpellGetSizeUdr(std::uint32_t splid, std::uint32_t Udr, std::uint16_t &Count) = 0;
  virtual std::uint16_t SpellGetListUdr(std::uint32_t splid, std::uint32_t Udr, std::uint16_t Index,
                                        TSpellReturnBuffer &Out) = 0;
  virtual std::uint16_t SpellCloseUdr(std::uint32_t splid, std::uint32_t Udr, bool Force) = 0;
};
// Binds the library at a path ("Engine" value); nullptr when it cannot.
std::function<std::shared_ptr<TCSAPILibrary>(const std::u16string &EnginePath)> &CSAPILibraryLoader();

// The table: the code of a Windows language identifier (first row wins),
// the identifier of a code and the ANSI code page of a code (0 when unknown).
std::u16string CSAPILanguageCode(int Lcid);
int CSAPICodePage(const std::u16string &Code);

// The codes the ORFO speller provides, from its registry keys.
std::vector<std::u16string> GetOrfoLanguages(const std::u16string &RegistryFile = {});

// Where the engine looks: the registry store and the proofing folder of the
// custom dictionaries (with a trailing "/").
struct TCSAPIPlaces {
  std::u16string RegistryFile;  // empty: registry.ini of the working directory
  std::u16string ProofDir;      // the application-data folder's "Microsoft/Proof/"
};
TCSAPIPlaces DefaultCSAPIPlaces();

class TWMECSAPIDictionary;
class TWMECSAPISpellLanguage;
class TWMECSAPIUserDictionary;

class TWmeCSAPIEngine : public IWMESpellEngine {
public:
  explicit TWmeCSAPIEngine(TCSAPIPlaces Places = DefaultCSAPIPlaces());
  ~TWmeCSAPIEngine() override;

  bool Initialize(const std::u16string &IniPath, const std::vector<std::u16string> &OrfoLngs) override;
  void Finalize() override;
  std::u16string GetID() override;
  std::u16string GetName() override { return GetID(); }
  int GetLanguageCount() override { return static_cast<int>(fLngs.size()); }
  int GetLanguageID(int Index, char16_t *Buf, int BufSize) override;
  IWMESpellLanguagePtr GetLanguage(const std::u16string &ID) override;
  bool HasLanguage(const std::u16string &ID) override { return FindLng(ID) >= 0; }
  int GetDictionaryCount() override { return static_cast<int>(fUserDics.size()); }
  IWMEUserDictionaryPtr GetDictionary(int Index) override;
  std::uint32_t SupportedOptions() override { return 0xCC00C; }
  std::uint32_t GetOptions() override { return fOptions; }
  int SetOptions(std::uint32_t AOptions) override;
  int GetDepth() override { return -1; }
  int SetDepth(int) override { return 0; }

  // The custom dictionary files, and the language a file serves ("_ANY_",
  // a code, or empty for none).
  std::vector<std::u16string> GetCustomDictionaryFiles();
  static std::u16string GetCustomDictionaryLanguage(const std::u16string &File);

private:
  friend class TWMECSAPISpellLanguage;
  struct TLng {
    std::u16string Code;
    std::shared_ptr<TWMECSAPISpellLanguage> Obj;
  };
  int FindLng(const std::u16string &Code) const;
  std::shared_ptr<TWMECSAPISpellLanguage> FindLanguage(const std::u16string &Code);

  TCSAPIPlaces fPlaces;
  std::vector<std::pair<std::u16string, std::unique_ptr<TWMECSAPIDictionary>>> fDicRegistry;  // by key name
  std::vector<TLng> fLngs;  // sorted, letter case ignored
  std::vector<std::shared_ptr<TWMECSAPIUserDictionary>> fUserDics;
  std::uint32_t fOptions = 0;
  bool fOrfo = false;
};

// Registers the engine's factory (the start-up step "InitializeCSAPI" does this).
void InitializeCSAPI();
