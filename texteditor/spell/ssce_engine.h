#pragma once
// The SSCE engine: checks and suggests through an SSCE spelling library with
// its compressed main lexicons ("*.clx" in the program's "Speller/") and text
// user lexicons ("*.tlx" in the working directory's "Speller/"). Opening a
// lexicon to learn its language is slow, so every lexicon (path, size, time
// stamp, language) is cached in global.ini and examined again only when it
// is new or changed. The only engine with a suggestion depth and with user
// dictionaries that store change and exclude entries.
//
// The library is reached through TSSCELibrary, the engine's view of its
// function table; the loader hook supplies it. No SSCE library exists on
// this system: the loader answers none and the engine offers nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "texteditor/spell/spell_centre.h"

// The function table of the library. 8-bit strings are NUL-terminated, in
// the language's code page; paths in the ANSI code page. Answers below 0 are
// failures.
class TSSCELibrary {
public:
  virtual ~TSSCELibrary() = default;
  virtual int OpenSession() = 0;
  virtual int CloseSession(int Session) = 0;
  virtual int SetCharSetEx(int Session, int CharSet) = 0;
  virtual int SetOption(int Session, std::uint32_t Option, std::uint32_t Value) = 0;
  virtual int OpenLex(int Session, const std::string &Path, int MemBudget) = 0;
  virtual int CloseLex(int Session, int Lex) = 0;
  virtual int GetLexInfo(int Session, int Lex, int &Size, int &Format, int &Language) = 0;
  virtual int GetLex(int Session, int Lex, char *Buffer, int BufferSize) = 0;
  virtual int AddToLex(int Session, int Lex, const char *Word, char Action, const char *Other) = 0;
  virtual int DelFromLex(int Session, int Lex, const char *Word) = 0;
  // 0 accepted, above 0 not accepted.
  virtual int CheckWord(int Session, const char *Word, char *Replacement, int ReplacementSize) = 0;
  // NUL-separated suggestions into Buffer, a score of 0 to 100 each.
  virtual int Suggest(int Session, const char *Word, int Depth, char *Buffer, int BufferSize, std::int16_t *Scores,
                      int ScoreCount) = 0;
};
// The library of this run; empty or answering nullptr: none is installed.
std::function<std::shared_ptr<TSSCELibrary>()> &SSCELibraryLoader();

// The answer of a call whose library or export is missing.
constexpr int kSSCEMissing = -12345;

// The folders of the lexicons, each with a trailing "/".
struct TSSCEFolders {
  std::u16string ProgramDir;  // main lexicons in its "Speller/"
  std::u16string WorkDir;     // user lexicons in its "Speller/"
};
TSSCEFolders DefaultSSCEFolders();

// The character set of SSCE_SetCharSetEx: 1 to 9 for 28591 to 28599, else -1.
int SSCECharSetOfCodePage(int CodePage);
// The table: the code of an SSCE language number (empty when unknown), the
// number of a code (by its first two letters; 0x7878 when unknown) and its
// ISO 8859 code page (0 when unknown).
std::u16string SSCELanguageCode(int SSCE_LID);
int SSCELanguageNumber(const std::u16string &Code);
int SSCECodePage(const std::u16string &Code);

// One lexicon file as the cache records it.
struct TWMESSCEDicRegRecord {
  std::u16string FName;
  std::int64_t Size = 0;
  std::int64_t Date = 0;
  std::u16string LID;
  int SSCE_LID = 0;
  bool Checked = false;
  // "path|size|date|code|number", the path with its macros put back.
  std::u16string Text() const;
  static TWMESSCEDicRegRecord CreateFromString(const std::u16string &S);
};

class TWMESSCESpellLanguage;
class TWMESSCEUserDictionary;

class TWmeSSCEEngine : public IWMESpellEngine {
public:
  // Lib: the library to use; nullptr asks SSCELibraryLoader at Initialize.
  explicit TWmeSSCEEngine(TSSCEFolders Folders = DefaultSSCEFolders(), std::shared_ptr<TSSCELibrary> Lib = nullptr);
  ~TWmeSSCEEngine() override;

  bool Initialize(const std::u16string &IniPath, const std::vector<std::u16string> &OrfoLngs) override;
  void Finalize() override;
  std::u16string GetID() override { return u"SSCE"; }
  std::u16string GetName() override { return u"SSCE"; }
  int GetLanguageCount() override { return static_cast<int>(fLngs.size()); }
  int GetLanguageID(int Index, char16_t *Buf, int BufSize) override;
  IWMESpellLanguagePtr GetLanguage(const std::u16string &ID) override;
  bool HasLanguage(const std::u16string &ID) override { return FindLng(ID) >= 0; }
  int GetDictionaryCount() override { return static_cast<int>(fUserDics.size()); }
  IWMEUserDictionaryPtr GetDictionary(int Index) override;
  std::uint32_t SupportedOptions() override { return 0x3FFFF; }
  std::uint32_t GetOptions() override { return fOptions; }
  int SetOptions(std::uint32_t AOptions) override;
  int GetDepth() override { return fDepth; }
  int SetDepth(int ADepth) override {
    fDepth = ADepth;
    return 0;
  }

  TSSCELibrary *Library() const { return fLib.get(); }
  // The records of the main and user lexicons, in file-name order.
  std::vector<const TWMESSCEDicRegRecord *> MainRecords() const;
  std::vector<const TWMESSCEDicRegRecord *> UserRecords() const;

private:
  friend class TWMESSCESpellLanguage;
  struct TNoCaseLess {
    bool operator()(const std::u16string &a, const std::u16string &b) const;
  };
  using TRegistry = std::map<std::u16string, std::unique_ptr<TWMESSCEDicRegRecord>, TNoCaseLess>;
  struct TLng {
    std::u16string Code;
    std::shared_ptr<TWMESSCESpellLanguage> Obj;
  };
  void MigrateUserLexicons();
  void ScanLexicons(const std::u16string &Folder, const std::u16string &Ext, TRegistry &Records, class TBigIniFile &Ini,
                    const std::string &Section);
  bool CheckLexiconFile(const std::u16string &Path, std::int64_t Size, std::int64_t Date, TRegistry &Records);
  int FindLng(const std::u16string &Code) const;
  void AddLanguage(const std::u16string &Code);

  TSSCEFolders fFolders;
  std::shared_ptr<TSSCELibrary> fLib;
  TRegistry fDicRegistry, fUserDicRegistry;
  std::vector<TLng> fLngs;  // sorted, letter case ignored
  std::vector<std::shared_ptr<TWMESSCEUserDictionary>> fUserDics;  // parallel to fUserDicRegistry
  std::uint32_t fOptions = 0x30D30;
  int fDepth = 50;
  int fScanSession = -1;
};

// Registers the SSCE engine's factory (the start-up step "InitializeSSCE" does this).
void InitializeSSCE();
