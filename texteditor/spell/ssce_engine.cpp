/*
 * Presents an SSCE lexicon library as a spell engine. Initialize scans the Speller folders for
 * main (.clx) and user (.tlx) lexicons, keeps what it learned about them in an ini file, and
 * derives the language list and the user dictionaries from those records. A language object owns
 * one library session, which the user dictionaries of that language share; words go in and come
 * out in the language's code page. Work on sessions runs under SpellEngineLock. Dictionaries point
 * into the records, so both are built and dropped together, dictionaries first.
 */
#include "texteditor/spell/ssce_engine.h"

#include <algorithm>
#include <filesystem>

#include "config/ini_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kMainSection = "\\Software\\MDX\\SpellCheck\\SSCE\\Dictionaries";
constexpr const char *kUserSection = "\\Software\\MDX\\SpellCheck\\SSCE\\User Dictionaries";
constexpr std::size_t kMaxWordBytes = 512;

// Ties a library language number to a language code and its code page. Several codes may share a
// number: "DU" and "NL" both give 0x6475, while 0x6475 gives back "DU", the earlier row.
struct TSSCELang {
  const char *Letters;  // the two letters of the SSCE number, high byte first
  const char16_t *Code;
  int CodePage;
};
// In search order: the first matching row wins either way.
constexpr TSSCELang kLanguages[] = {
    {"af", u"AF", 28591}, {"sq", u"SQ", 28591}, {"am", u"AM", 28591}, {"ar", u"AR", 28596}, {"eu", u"EU", 28591},
    {"br", u"BR", 28591}, {"bg", u"BG", 28595}, {"be", u"BE", 28595}, {"ca", u"CA", 28591}, {"sc", u"CT", 28591},
    {"sc", u"SC", 28591}, {"hr", u"HR", 28592}, {"cs", u"CS", 28592}, {"da", u"DA", 28591}, {"du", u"DU", 28591},
    {"du", u"NL", 28591}, {"eo", u"EO", 28593}, {"et", u"ET", 28594}, {"fo", u"FO", 28591}, {"fi", u"FI", 28591},
    {"fr", u"FR", 28591}, {"ge", u"GE", 28591}, {"gn", u"GN", 28591}, {"go", u"GO", 28591}, {"el", u"EL", 28597},
    {"kl", u"KL", 28594}, {"iw", u"IW", 28598}, {"hu", u"HU", 28592}, {"is", u"IS", 28591}, {"it", u"IT", 28591},
    {"lv", u"LV", 28594}, {"lt", u"LT", 28594}, {"mk", u"MK", 28595}, {"mt", u"MT", 28593}, {"nb", u"NB", 28591},
    {"nb", u"NO", 28591}, {"nn", u"NN", 28591}, {"pl", u"PL", 28592}, {"pb", u"PB", 28591}, {"po", u"PO", 28591},
    {"po", u"PT", 28591}, {"rm", u"RM", 28591}, {"ro", u"RO", 28592}, {"ru", u"RU", 28595}, {"sr", u"SR", 28595},
    {"sk", u"SK", 28592}, {"sl", u"SL", 28592}, {"sp", u"SP", 28591}, {"si", u"SI", 28591}, {"sw", u"SW", 28591},
    {"tu", u"TU", 28599}, {"uk", u"UK", 28595}, {"ji", u"JI", 28598},
};

// Packs the two letters into 16 bits: "fr" is 0x66 and 0x72, so 0x6672. The unsigned casts keep a
// letter from being sign-extended.
int NumberOf(const TSSCELang &L) { return (static_cast<unsigned char>(L.Letters[0]) << 8) | static_cast<unsigned char>(L.Letters[1]); }

// Only the first two characters count, in any case, so "fr_FR" finds the row of "FR". A shorter
// code finds nothing.
const TSSCELang *RowOfCode(const std::u16string &Code) {
  if (Code.size() < 2) return nullptr;
  for (const auto &row : kLanguages)
    if (CompareTextW(Code.substr(0, 2), row.Code) == 0) return &row;
  return nullptr;
}

// The engine's option bits and the SSCE options they switch.
constexpr std::pair<std::uint32_t, std::uint32_t> kOptionMap[] = {
    {0x1, 0x1},       {0x2, 0x2},       {0x4, 0x4},       {0x8, 0x8},       {0x10, 0x20000}, {0x20, 0x10},
    {0x40, 0x20},     {0x80, 0x40},     {0x100, 0x80},    {0x200, 0x100},   {0x400, 0x200},  {0x800, 0x400},
    {0x1000, 0x800},  {0x2000, 0x1000}, {0x4000, 0x2000}, {0x8000, 0x4000}, {0x10000, 0x8000}, {0x20000, 0x10000},
};

// Zero is what SSCECodePage answers for a code without a row; such languages use the legacy ANSI
// page.
int CodePageOrAnsi(int CP) { return CP ? CP : LegacyAnsiCodePage(); }

// Text in the code page, at most 512 bytes; false when a character has no place in it.
bool Encode(std::u16string_view W, int CP, std::string &Out) {
  const int cp = CodePageOrAnsi(CP);
  Out = UnicodeToCodePage(W, cp);
  // Converting back and comparing catches characters the code page cannot hold, which a conversion
  // may replace silently. Without it a different word would be checked or stored.
  return Out.size() <= kMaxWordBytes && CodePageToUnicode(Out, cp) == W;
}

bool Decode(std::string_view S, int CP, std::u16string &Out) {
  bool invalid = false;
  Out = CodePageToUnicodeChecked(S, CodePageOrAnsi(CP), invalid);
  return !invalid;
}

// Paths reach the library as UTF-8, unlike words, which go in the language's code page.
std::string AnsiPath(const std::u16string &P) { return Utf16ToUtf8(P); }

std::u16string FileNameOf(const std::u16string &Path) { return Utf8ToUtf16(fs::path(Utf16ToUtf8(Path)).filename().string()); }

// Needs room for the terminator as well: "FR" takes a CharCount of 3 or more. On failure the
// buffer is left untouched.
int CopyOut(const std::u16string &S, char16_t *Buf, int CharCount) {
  if (!Buf || static_cast<int>(S.size()) + 1 > CharCount) return -1;
  std::copy(S.begin(), S.end(), Buf);
  Buf[S.size()] = 0;
  return 0;
}

// The tick count's unit and epoch depend on the standard library, so the stamp serves only to be
// compared for equality with an earlier one. An unreadable time gives 0.
std::int64_t FileStamp(const fs::path &P) {
  std::error_code ec;
  const auto t = fs::last_write_time(P, ec);
  return ec ? 0 : static_cast<std::int64_t>(t.time_since_epoch().count());
}

// Anything but an optional sign followed by digits gives 0, so "12x" is 0 and not 12. A damaged
// field then simply fails to match its file and leads to a new examination.
std::int64_t ParseInt64(const std::u16string &S) {
  std::int64_t v = 0;
  bool neg = false;
  std::size_t i = 0;
  if (i < S.size() && (S[i] == u'-' || S[i] == u'+')) neg = S[i++] == u'-';
  if (i == S.size()) return 0;
  for (; i < S.size(); ++i) {
    if (S[i] < u'0' || S[i] > u'9') return 0;
    v = v * 10 + (S[i] - u'0');
  }
  return neg ? -v : v;
}

// At least two digits: 1 gives "#01", 100 gives "#100". Reading and writing of the ini sections
// both rely on this form.
std::string KeyOf(int N) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%2.2d", N);
  return buf;
}

}  // namespace

// Empty until somebody assigns a loader through the returned reference; Initialize calls it only
// while the engine has no library yet.
std::function<std::shared_ptr<TSSCELibrary>()> &SSCELibraryLoader() {
  static std::function<std::shared_ptr<TSSCELibrary>()> loader;
  return loader;
}

// An empty program folder stays empty, since a slash added to it would mean the root.
TSSCEFolders DefaultSSCEFolders() {
  std::u16string program = Utf8ToUtf16(GetProgramDir());
  if (!program.empty() && program.back() != u'/') program += u'/';
  return {program, GetDefaultMailDir()};
}

// Pages 28591 to 28599 give 1 to 9, so 28595 gives 5; every other page, 0 included, gives -1.
int SSCECharSetOfCodePage(int CodePage) { return CodePage >= 28591 && CodePage <= 28599 ? CodePage - 28590 : -1; }

std::u16string SSCELanguageCode(int SSCE_LID) {
  for (const auto &row : kLanguages)
    if (NumberOf(row) == SSCE_LID) return row.Code;
  return {};
}

// The fallback 0x7878 belongs to no row of the table, so SSCELanguageCode turns it into an empty
// code.
int SSCELanguageNumber(const std::u16string &Code) {
  const TSSCELang *row = RowOfCode(Code);
  return row ? NumberOf(*row) : 0x7878;
}

int SSCECodePage(const std::u16string &Code) {
  const TSSCELang *row = RowOfCode(Code);
  return row ? row->CodePage : 0;
}

// ---- Records -------------------------------------------------------------------------------

std::u16string TWMESSCEDicRegRecord::Text() const {
  // One line of five fields split by bars: path, size, date, code and number, ending for French in
  // "|FR|26226" (0x6672). CreateFromString reads the fields by position, so the order here must
  // match it.
  return CollapsePathMacros(FName) + u"|" + Utf8ToUtf16(std::to_string(static_cast<std::int32_t>(Size))) + u"|" +
         Utf8ToUtf16(std::to_string(Date)) + u"|" + LID + u"|" + Utf8ToUtf16(std::to_string(SSCE_LID));
}

TWMESSCEDicRegRecord TWMESSCEDicRegRecord::CreateFromString(const std::u16string &S) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = S.find(u'|', start);
    parts.push_back(S.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  // Pads short lines so that the five reads below stay in range; a missing field then reads as
  // empty text or 0, and extra fields are ignored.
  parts.resize(std::max<std::size_t>(parts.size(), 5));
  TWMESSCEDicRegRecord r;
  r.FName = ExpandPathMacros(parts[0]);
  r.Size = ParseInt64(parts[1]);
  r.Date = ParseInt64(parts[2]);
  r.LID = parts[3];
  r.SSCE_LID = static_cast<int>(ParseInt64(parts[4]));
  return r;
}

// ---- Languages -----------------------------------------------------------------------------

class TWMESSCESpellLanguage : public IWMESpellLanguage {
public:
  // The number and the page are computed from fLngID, not from the parameter, which has been moved
  // from by then. This needs fLngID declared before both members.
  TWMESSCESpellLanguage(TWmeSSCEEngine *AEngine, std::u16string ALngID)
      : fEngine(AEngine), fLngID(std::move(ALngID)), fSSCE_LID(SSCELanguageNumber(fLngID)),
        fCodePage(SSCECodePage(fLngID)) {}
  // Once the engine has finalized this language fSID is -1 and Finalize does not touch fEngine, so
  // an object still held elsewhere can be destroyed after the engine.
  ~TWMESSCESpellLanguage() override { Finalize(); }

  void Initialize() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (!EnsureSession()) return;
    SetOptions(fEngine->fOptions);
    // Must come after SetOptions. 2048 is 0x800, the option switched by bit 0x1000, and that bit
    // is clear in the default 0x30D30, so SetOptions would turn it off again.
    if (fSSCE_LID == 0x6672 || fSSCE_LID == 0x6974) Lib()->SetOption(fSID, 2048, 1);
    for (auto &[name, rec] : fEngine->fDicRegistry)
      if (CompareTextW(rec->LID, fLngID) == 0) Lib()->OpenLex(fSID, AnsiPath(rec->FName), -1);
    // Counts every user record, also those of other languages, because fUserDics is filled in
    // registry order with one slot per record.
    int index = 0;
    for (auto &[name, rec] : fEngine->fUserDicRegistry) {
      if (CompareTextW(rec->LID, fLngID) == 0) {
        const int lex = Lib()->OpenLex(fSID, AnsiPath(rec->FName), -1);
        // Giving the dictionary its lexicon number spares EnsureLexicon from opening the same file
        // again in this session. Slots without a dictionary are nullptr.
        if (auto &dic = fEngine->fUserDics[static_cast<std::size_t>(index)]) SetLexID(*dic, lex);
      }
      ++index;
    }
  }
  void Finalize() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (fSID >= 0 && Lib()) Lib()->CloseSession(fSID);
    fSID = -1;
  }
  std::u16string GetID() override { return fLngID; }
  int SetOptions(std::uint32_t AOptions) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    // Nothing is lost without a session: the engine keeps the options, and Initialize applies them
    // once a session is open.
    if (fSID < 0) return 0;
    // Each mapped option is written, on or off, so bits cleared since the last call take effect
    // too. Bit 0x10, for example, switches option 0x20000.
    for (const auto &[bit, option] : kOptionMap) Lib()->SetOption(fSID, option, (AOptions & bit) ? 1 : 0);
    return 0;
  }
  int IsWordValid(const char16_t *AWord, int ALen) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    std::string w;
    // Tested before the session, so an empty word or one that does not fit the code page gives 1
    // even when no session is open.
    if (!AWord || ALen <= 0 || !Encode(std::u16string_view(AWord, static_cast<std::size_t>(ALen)), fCodePage, w))
      return 1;
    if (fSID < 0) return -1;
    char repl[512] = {};
    // Only the low 16 bits count, read as signed: 0xFFFF becomes -1.
    return static_cast<std::int16_t>(Lib()->CheckWord(fSID, w.c_str(), repl, 512));
  }
  int Suggest(const char16_t *AWord, int Depth, char16_t *Results, int ResultSize, std::uint16_t *Scores,
              int ScoreSize) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    std::string w;
    // With a ResultSize below 2 the byte buffer, half that size, would be empty.
    if (!AWord || !Results || ResultSize < 2 || !Encode(AWord, fCodePage, w) || fSID < 0) return -1;
    const int depth = Depth == -1 ? fEngine->fDepth : Depth;
    std::string buf(static_cast<std::size_t>(ResultSize / 2), '\0');
    std::vector<std::int16_t> scores(static_cast<std::size_t>(std::max(ScoreSize, 0)), 0);
    if (Lib()->Suggest(fSID, w.c_str(), depth, buf.data(), static_cast<int>(buf.size()), scores.data(), ScoreSize) < 0)
      return -1;
    std::u16string text;
    // The whole buffer is decoded, zero bytes included, so zeros between suggestions survive. In a
    // single-byte page a ResultSize of 100 gives 50 bytes and so 50 characters, with terminators
    // put at 50 and at 99.
    if (!Decode(buf, fCodePage, text)) return -1;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(ResultSize));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), Results);
    if (n < static_cast<std::size_t>(ResultSize)) Results[n] = 0;
    Results[ResultSize - 1] = 0;
    // Negative scores become 0 first; cast to unsigned directly, -1 would turn into 65535. A
    // caller may pass no Scores, as the library writes to a scratch vector either way.
    for (int i = 0; i < ScoreSize && Scores; ++i)
      Scores[i] = ScaleToScore(static_cast<std::uint16_t>(std::max<std::int16_t>(scores[static_cast<std::size_t>(i)], 0)), 0, 100);
    return 0;
  }

  // The language's session, opened with its character set when there is none.
  bool EnsureSession() {
    // Call with SpellEngineLock held. This sets up neither options nor lexicons; those are the
    // work of Initialize, which still does them when a user dictionary has opened the session
    // earlier.
    if (fSID >= 0) return true;
    if (!Lib()) return false;
    const int sid = Lib()->OpenSession();
    if (sid < 0) return false;
    fSID = sid;
    Lib()->SetCharSetEx(fSID, SSCECharSetOfCodePage(fCodePage));
    return true;
  }
  int Session() const { return fSID; }
  int CodePage() const { return fCodePage; }
  TSSCELibrary *Lib() const { return fEngine->fLib.get(); }

private:
  static void SetLexID(TWMESSCEUserDictionary &D, int Lex);
  TWmeSSCEEngine *fEngine;
  std::u16string fLngID;
  int fSSCE_LID;
  int fSID = -1;
  int fCodePage;
};

// ---- User dictionaries ---------------------------------------------------------------------

class TWMESSCEUserDictionary : public IWMEUserDictionary {
public:
  TWMESSCEUserDictionary(std::shared_ptr<TWMESSCESpellLanguage> ALng, TWMESSCEDicRegRecord *ARec)
      : fLng(std::move(ALng)), fDicRec(ARec) {}

  std::u16string GetID() override { return DisplayName(); }
  int GetDisplayName(char16_t *AName, int CharCount) override {
    const std::u16string n = DisplayName();
    return n.empty() ? -1 : CopyOut(n, AName, CharCount);
  }
  int GetLanguages(char16_t *ALngList, int CharCount) override { return CopyOut(fDicRec->LID, ALngList, CharCount); }
  int SupportedActions() override { return 63; }
  // The letters are the ones GetWord translates back, so the two switches must be kept in step.
  // Both texts are encoded before the lexicon is opened, so bad input changes nothing.
  int AddWord(const char16_t *AWord, int AAction, const char16_t *AReplace) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    char letter = 0;
    switch (AAction) {
      case udaIgnore: letter = 'i'; break;
      case udaChange: letter = 'a'; break;
      case udaChangeCase: letter = 'A'; break;
      case udaConditional: letter = 'c'; break;
      case udaConditionalCase: letter = 'C'; break;
      case udaExclude: letter = 'e'; break;
      default: return -1;
    }
    std::string w, r;
    if (!AWord || !*AWord || !Encode(AWord, fLng->CodePage(), w)) return -1;
    const bool hasOther = AReplace && *AReplace;
    if (hasOther && !Encode(AReplace, fLng->CodePage(), r)) return -1;
    if (!EnsureLexicon()) return -1;
    if (fLng->Lib()->AddToLex(fLng->Session(), fLexID, w.c_str(), letter, hasOther ? r.c_str() : nullptr) < 0)
      return -1;
    // Drops the cached word list; the next GetWordCount or GetWord reads the lexicon again, and
    // indexes obtained before may then mean other words.
    fLoaded = false;
    return 0;
  }
  int GetWordCount() override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    return LoadWords() ? static_cast<int>(fWordOffs.size()) : 0;
  }
  // The two sizes carry capacities in and lengths out, and no terminator is written. A size is
  // updated only on success.
  int GetWord(int Index, char16_t *AWord, int &AWordSize, int &AAction, char16_t *AReplace,
              int &AReplaceSize) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    if (!LoadWords() || Index < 0 || Index >= static_cast<int>(fWordOffs.size())) return -1;
    const std::size_t at = fWordOffs[static_cast<std::size_t>(Index)];
    const std::size_t end = std::string_view(fBuf.data(), fBuf.size()).find('\0', at);
    if (end == std::string_view::npos) return -1;
    const std::string_view entry(fBuf.data() + at, end - at);
    // An entry is the word, a tab, an action letter and the replacement: "teh", tab, "athe" means
    // udaChange from "teh" to "the". With nothing after the word the action is udaIgnore.
    const std::size_t tab = entry.find('\t');
    const std::string_view word = entry.substr(0, tab);
    std::string_view other;
    int action = udaIgnore;
    if (tab != std::string_view::npos && tab + 1 < entry.size()) {
      switch (entry[tab + 1]) {
        case 'i': action = udaIgnore; break;
        case 'a': action = udaChange; break;
        case 'A': action = udaChangeCase; break;
        case 'c': action = udaConditional; break;
        case 'C': action = udaConditionalCase; break;
        case 'e': action = udaExclude; break;
        default: return -1;
      }
      other = entry.substr(tab + 2);
    }
    if (!AWord || static_cast<int>(word.size()) > AWordSize) return -1;
    if (!other.empty() && (!AReplace || static_cast<int>(other.size()) > AReplaceSize)) return -1;
    std::u16string w, o;
    if (!Decode(word, fLng->CodePage(), w) || !Decode(other, fLng->CodePage(), o)) return -1;
    // Checked again after decoding, because the tests above count bytes of the code page and the
    // copies below write UTF-16 units.
    if (static_cast<int>(w.size()) > AWordSize || static_cast<int>(o.size()) > AReplaceSize) return -1;
    std::copy(w.begin(), w.end(), AWord);
    AWordSize = static_cast<int>(w.size());
    if (AReplace) std::copy(o.begin(), o.end(), AReplace);
    AReplaceSize = static_cast<int>(o.size());
    AAction = action;
    return 0;
  }
  int DeleteWord(const char16_t *AWord) override {
    std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
    std::string w;
    if (!AWord || !Encode(AWord, fLng->CodePage(), w) || !EnsureLexicon()) return -1;
    if (fLng->Lib()->DelFromLex(fLng->Session(), fLexID, w.c_str()) < 0) return -1;
    fLoaded = false;
    return 0;
  }
  int NeedFile() override { return 0; }
  // The argument is ignored; only the cached display name is dropped and later rebuilt from the
  // record.
  int SetFile(const char16_t *) override {
    fDisplayName.clear();
    return 0;
  }
  int GetFile(char16_t *) override { return 0; }

  // A number within the language's session, negative while the lexicon is not open. It is set by
  // the language's Initialize or by EnsureLexicon, whichever comes first.
  int fLexID = -1;

private:
  std::u16string DisplayName() {
    if (fDisplayName.empty())
      fDisplayName = u"SSCE\\" + FileNameOf(fDicRec->FName) + u" (" + fDicRec->LID + u")";
    return fDisplayName;
  }
  // Lets a dictionary work before its language has been initialized, by opening the session and
  // the lexicon on demand.
  bool EnsureLexicon() {
    if (!fLng->EnsureSession()) return false;
    if (fLexID < 0) fLexID = fLng->Lib()->OpenLex(fLng->Session(), AnsiPath(fDicRec->FName), -1);
    return fLexID >= 0;
  }
  bool LoadWords() {
    if (fLoaded) return true;
    if (!EnsureLexicon()) return false;
    int size = 0, format = 0, lang = 0;
    if (fLng->Lib()->GetLexInfo(fLng->Session(), fLexID, size, format, lang) < 0 || size < 0) return false;
    if (fBuf.size() < static_cast<std::size_t>(size)) fBuf.resize(static_cast<std::size_t>(size));
    // The buffer only ever grows, so bytes of a longer earlier list could follow the new one;
    // zeros make sure that they are not taken for entries.
    std::fill(fBuf.begin(), fBuf.end(), '\0');
    if (fLng->Lib()->GetLex(fLng->Session(), fLexID, fBuf.data(), static_cast<int>(fBuf.size())) < 0) return false;
    fWordOffs.clear();
    const std::size_t used = static_cast<std::size_t>(size);
    // Entries end with a zero byte, and an empty entry ends the list. For "ab", tab, "i", zero,
    // "cd", tab, "i", zero, zero the offsets are 0 and 5, and the walk stops at 10.
    for (std::size_t at = 0; at < used && fBuf[at] != '\0';) {
      fWordOffs.push_back(at);
      const std::size_t end = std::string_view(fBuf.data(), used).find('\0', at);
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
    fLoaded = true;
    return true;
  }

  std::shared_ptr<TWMESSCESpellLanguage> fLng;
  // Owned by the engine's fUserDicRegistry; valid until the engine's Finalize clears that
  // registry.
  TWMESSCEDicRegRecord *fDicRec;
  bool fLoaded = false;
  std::vector<char> fBuf;
  std::vector<std::size_t> fWordOffs;
  std::u16string fDisplayName;
};

// Defined here because fLexID can be reached only once the dictionary class is complete, which it
// is not inside the language class.
void TWMESSCESpellLanguage::SetLexID(TWMESSCEUserDictionary &D, int Lex) { D.fLexID = Lex; }

// ---- The engine ----------------------------------------------------------------------------

bool TWmeSSCEEngine::TNoCaseLess::operator()(const std::u16string &a, const std::u16string &b) const {
  return CompareTextW(a, b) < 0;
}

TWmeSSCEEngine::TWmeSSCEEngine(TSSCEFolders Folders, std::shared_ptr<TSSCELibrary> Lib)
    : fFolders(std::move(Folders)), fLib(std::move(Lib)) {}

// Finalize runs while fLib is still held, so open sessions can be closed through it.
TWmeSSCEEngine::~TWmeSSCEEngine() { Finalize(); }

int TWmeSSCEEngine::FindLng(const std::u16string &Code) const {
  for (std::size_t i = 0; i < fLngs.size(); ++i)
    if (CompareTextW(fLngs[i].Code, Code) == 0) return static_cast<int>(i);
  return -1;
}

// An empty code, as an unrecognized lexicon has, adds nothing, and neither does a duplicate. The
// insertion keeps the list sorted but shifts later indexes, so an index must not be kept across
// calls.
void TWmeSSCEEngine::AddLanguage(const std::u16string &Code) {
  if (Code.empty() || FindLng(Code) >= 0) return;
  auto at = std::lower_bound(fLngs.begin(), fLngs.end(), Code,
                             [](const TLng &a, const std::u16string &b) { return CompareTextW(a.Code, b) < 0; });
  fLngs.insert(at, TLng{Code, nullptr});
}

// Answers the length without the terminator, so "FR" gives 2 and needs a buffer of 3. A bad index
// and a buffer too small both give 0.
int TWmeSSCEEngine::GetLanguageID(int Index, char16_t *Buf, int BufSize) {
  if (Index < 0 || Index >= static_cast<int>(fLngs.size())) return 0;
  const std::u16string &code = fLngs[static_cast<std::size_t>(Index)].Code;
  return CopyOut(code, Buf, BufSize) == 0 ? static_cast<int>(code.size()) : 0;
}

IWMESpellLanguagePtr TWmeSSCEEngine::GetLanguage(const std::u16string &ID) {
  const int i = FindLng(ID);
  if (i < 0) return nullptr;
  TLng &l = fLngs[static_cast<std::size_t>(i)];
  // Made on first request and then shared, so that all users of a language work in one session.
  // The object comes without a session until its Initialize is called.
  if (!l.Obj) l.Obj = std::make_shared<TWMESSCESpellLanguage>(this, l.Code);
  return l.Obj;
}

// May be nullptr for a valid index as well, when the record's language is not in the list.
IWMEUserDictionaryPtr TWmeSSCEEngine::GetDictionary(int Index) {
  return Index >= 0 && Index < static_cast<int>(fUserDics.size()) ? fUserDics[static_cast<std::size_t>(Index)]
                                                                   : nullptr;
}

int TWmeSSCEEngine::SetOptions(std::uint32_t AOptions) {
  if (AOptions == fOptions) return 0;
  fOptions = AOptions;
  for (auto &l : fLngs)
    if (l.Obj) l.Obj->SetOptions(AOptions);
  return 0;
}

// The pointers belong to the registry and end with the next Finalize, which Initialize also calls.
std::vector<const TWMESSCEDicRegRecord *> TWmeSSCEEngine::MainRecords() const {
  std::vector<const TWMESSCEDicRegRecord *> out;
  for (const auto &[n, r] : fDicRegistry) out.push_back(r.get());
  return out;
}

std::vector<const TWMESSCEDicRegRecord *> TWmeSSCEEngine::UserRecords() const {
  std::vector<const TWMESSCEDicRegRecord *> out;
  for (const auto &[n, r] : fUserDicRegistry) out.push_back(r.get());
  return out;
}

void TWmeSSCEEngine::MigrateUserLexicons() {
  const fs::path from = fs::path(Utf16ToUtf8(fFolders.ProgramDir)) / "Speller";
  const fs::path to = fs::path(Utf16ToUtf8(fFolders.WorkDir)) / "Speller";
  std::error_code ec;
  // equivalent fails when a folder does not exist, hence the second comparison of the plain paths.
  // Moving files onto themselves is thus ruled out early.
  if (fs::equivalent(from, to, ec) || from.lexically_normal() == to.lexically_normal()) return;
  if (!fs::is_directory(from, ec)) return;
  for (const auto &e : fs::directory_iterator(from, ec)) {
    if (!e.is_regular_file(ec) || CompareTextW(Utf8ToUtf16(e.path().extension().string()), u".tlx") != 0) continue;
    const fs::path target = to / e.path().filename();
    // A lexicon already in the work folder wins; the one in the program folder then stays where it
    // is.
    if (fs::exists(target, ec)) continue;
    fs::create_directories(to, ec);
    fs::rename(e.path(), target, ec);
    // A rename cannot cross file systems; the copy covers that case and leaves the source in
    // place.
    if (ec) fs::copy_file(e.path(), target, fs::copy_options::skip_existing, ec);
  }
}

// Brings the record of one file up to date and answers whether the ini section must be rewritten.
// A file of unchanged size and date is accepted without asking the library, which keeps later
// starts cheap.
bool TWmeSSCEEngine::CheckLexiconFile(const std::u16string &Path, std::int64_t Size, std::int64_t Date,
                                      TRegistry &Records) {
  const std::u16string key = FileNameOf(Path);
  auto it = Records.find(key);
  if (it == Records.end()) {
    auto rec = std::make_unique<TWMESSCEDicRegRecord>();
    rec->FName = Path;
    rec->Size = Size;
    rec->Date = Date;
    it = Records.emplace(key, std::move(rec)).first;
  } else {
    it->second->FName = Path;
    if (it->second->Size == Size && it->second->Date == Date) {
      it->second->Checked = true;
      return false;
    }
  }
  TWMESSCEDicRegRecord &rec = *it->second;
  rec.Checked = true;
  // One session serves the whole scan and is opened only when some file is new or changed;
  // Initialize closes it after both scans.
  if (fScanSession < 0) fScanSession = fLib->OpenSession();
  if (fScanSession < 0) return true;
  const int lex = fLib->OpenLex(fScanSession, AnsiPath(Path), -1);
  if (lex < 0) {
    // Recorded with the data of its file and no language: examined again next time.
    rec.Size = Size;
    rec.Date = Date;
    rec.LID.clear();
    rec.SSCE_LID = 0;
    return true;
  }
  int size = 0, format = 0, lang = 0;
  if (fLib->GetLexInfo(fScanSession, lex, size, format, lang) < 0) {
    fLib->CloseLex(fScanSession, lex);
    // Erasing ends the life of rec, so nothing may use it after this line.
    Records.erase(it);
    return true;
  }
  rec.Size = Size;
  rec.Date = Date;
  rec.SSCE_LID = lang & 0xFFFF;
  rec.LID = SSCELanguageCode(rec.SSCE_LID);
  // A settings file beside the lexicon may name its language.
  fs::path ini = fs::path(Utf16ToUtf8(Path));
  ini.replace_extension(".ini");
  std::error_code ec;
  // For "user.tlx" this is "user.ini". Either key alone may override its value from the lexicon;
  // -1 stands for an absent number.
  if (fs::is_regular_file(ini, ec)) {
    TBigIniFile f(Utf8ToUtf16(ini.string()), false);
    const std::u16string lid = f.ReadStringU("Language", "LID", u"");
    if (!lid.empty()) rec.LID = lid;
    const int number = f.ReadInteger("Language", "SSCE_LID", -1);
    if (number != -1) rec.SSCE_LID = number;
  }
  fLib->CloseLex(fScanSession, lex);
  return true;
}

void TWmeSSCEEngine::ScanLexicons(const std::u16string &Folder, const std::u16string &Ext, TRegistry &Records,
                                  TBigIniFile &Ini, const std::string &Section) {
  bool changed = false;
  std::error_code ec;
  const fs::path dir = fs::path(Utf16ToUtf8(Folder)) / "Speller";
  if (fs::is_directory(dir, ec)) {
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file(ec) && CompareTextW(Utf8ToUtf16(e.path().extension().string()), Ext) == 0)
        files.push_back(e.path());
    // Directory order is unspecified; sorting makes the result repeatable when names differing
    // only in case compete for one record.
    std::sort(files.begin(), files.end());
    for (const auto &f : files) {
      std::error_code sec;
      const auto size = fs::file_size(f, sec);
      if (CheckLexiconFile(Utf8ToUtf16(fs::absolute(f, sec).string()), sec ? 0 : static_cast<std::int64_t>(size),
                           FileStamp(f), Records))
        changed = true;
    }
  }
  // Records whose file the scan did not meet are dropped, all of them if the folder is gone.
  // Languages are added here so that unchanged files contribute theirs too.
  for (auto it = Records.begin(); it != Records.end();) {
    if (it->second->Checked) {
      AddLanguage(it->second->LID);
      ++it;
    } else {
      it = Records.erase(it);
      changed = true;
    }
  }
  if (!changed) return;
  // The section is written anew as a whole, since a shorter list would otherwise leave old
  // numbered keys behind. Two records give Count 2 with "#01" and "#02", the range Initialize
  // reads.
  Ini.EraseSection(Section);
  Ini.WriteInteger(Section, "Count", static_cast<std::int32_t>(Records.size()));
  int n = 1;
  for (const auto &[name, rec] : Records) Ini.WriteStringU(Section, KeyOf(n++), rec->Text());
}

bool TWmeSSCEEngine::Initialize(const std::u16string &IniPath, const std::vector<std::u16string> &OrfoLngs) {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  if (!fLib && SSCELibraryLoader()) fLib = SSCELibraryLoader()();
  if (!fLib) {
    Finalize();
    return false;
  }
  Finalize();
  // Seven bits are set: 0x10, 0x20, 0x100, 0x400, 0x800, 0x10000 and 0x20000. Through kOptionMap
  // they switch on options 0x20000, 0x10, 0x80, 0x200, 0x400, 0x8000 and 0x10000.
  fOptions = 0x30D30;
  fDepth = 50;
  MigrateUserLexicons();
  {
    TBigIniFile ini(IniPath, false);
    auto load = [&](const char *Section, TRegistry &Records, bool Main) {
      const int count = ini.ReadInteger(Section, "Count", 0);
      for (int i = 1; i <= count; ++i) {
        const std::u16string text = ini.ReadStringU(Section, KeyOf(i), u"");
        if (text.empty()) continue;
        auto rec = std::make_unique<TWMESSCEDicRegRecord>(TWMESSCEDicRegRecord::CreateFromString(text));
        // Left out so that the scan finds no record for the file and examines it as new.
        if (Main && rec->SSCE_LID == 0) continue;
        const std::u16string key = FileNameOf(rec->FName);
        Records[key] = std::move(rec);
      }
    };
    load(kMainSection, fDicRegistry, true);
    load(kUserSection, fUserDicRegistry, false);
    fScanSession = -1;
    ScanLexicons(fFolders.ProgramDir, u".clx", fDicRegistry, ini, kMainSection);
    ScanLexicons(fFolders.WorkDir, u".tlx", fUserDicRegistry, ini, kUserSection);
    if (fScanSession >= 0) fLib->CloseSession(fScanSession);
    fScanSession = -1;
    ini.FlushFile();
  }
  // Languages listed by the caller are withdrawn from this engine. This must precede the loop
  // below, which then finds no language for their user lexicons.
  for (const auto &code : OrfoLngs) {
    const int i = FindLng(code);
    if (i < 0) continue;
    if (auto &obj = fLngs[static_cast<std::size_t>(i)].Obj) obj->Finalize();
    fLngs.erase(fLngs.begin() + i);
  }
  for (auto &[name, rec] : fUserDicRegistry) {
    auto lng = std::dynamic_pointer_cast<TWMESSCESpellLanguage>(GetLanguage(rec->LID));
    // The nullptr keeps the slot, so that positions in fUserDics go on matching the registry order
    // that the language's Initialize counts through.
    fUserDics.push_back(lng ? std::make_shared<TWMESSCEUserDictionary>(lng, rec.get()) : nullptr);
  }
  if (fDicRegistry.empty() && fUserDicRegistry.empty()) {
    Finalize();
    return false;
  }
  return true;
}

// Dictionaries go before the records they point into. Closing the sessions explicitly matters
// because a language object may still be held elsewhere. The library itself is kept for another
// Initialize.
void TWmeSSCEEngine::Finalize() {
  std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
  fUserDics.clear();
  for (auto &l : fLngs)
    if (l.Obj) l.Obj->Finalize();
  fLngs.clear();
  fDicRegistry.clear();
  fUserDicRegistry.clear();
}

// ---- The factory ---------------------------------------------------------------------------

namespace {

class TWMESSCEFactory : public TWMESpellEngineFactory {
public:
  void RegisterEngines(TWMESpellCentre &ACentre) override { ACentre.AddEngine(std::make_shared<TWmeSSCEEngine>()); }
};

}  // namespace

// Registers a factory only; the library is not loaded before an engine's Initialize runs.
void InitializeSSCE() {
  RegisterSpellEngineFactory([]() -> std::unique_ptr<TWMESpellEngineFactory> {
    return std::make_unique<TWMESSCEFactory>();
  });
}

namespace {
// Its constructor runs during static initialization and hands InitializeSSCE to the startup
// manager, so no other code here needs to call it.
TStartupRegistration gInitializeSSCE(InitializeSSCE, slmStartImmediately, 231, u"InitializeSSCE");
}  // namespace
